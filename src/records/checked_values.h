#pragma once

// Values a user gives Korvex — on the command line or through the Python API — that more than
// one command reads: a rate, a probability, an amount in USD and a calendar date. Each type holds
// a value within its range, and both front ends read it through the same function, so that they
// accept the same values and refuse the others with the same words. A refusal quotes the value as
// the user wrote it (`shown`: the command-line text, or a Python number in JavaScript layout) and
// says what to write instead.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace korvex {

// The value between double quotes, its control and bidirectional characters shown visibly.
std::string quoted_value(std::string_view shown);

// The finite number the whole text is: optional sign, digits with an optional point and an
// optional exponent ("0.85", ".5", "5.", "-1e-3"), Unicode white space around it ignored. Fails
// with "\"{}\" is not a number; {form}" (or "is out of range" for a literal too large for a
// double).
std::expected<double, std::string> read_whole_number(std::string_view text, std::string_view form);

// What to write instead of a value that is no number, for a plain number (the command line's
// `double` options, such as --cost-margin, and the matching Python arguments).
inline constexpr std::string_view kDecimalNumberForm = "write a decimal number such as 1.5";

// A finite value, or the refusal of a NaN ("is not a number") or an infinity ("is out of range")
// ending with `form`.
std::expected<double, std::string> finite_number(double value, std::string_view shown,
                                                 std::string_view form);

// A number within the range of Self, its `value`: Self says what to write instead of a value
// out of its range (`form`, also given after a value that is no number or not finite) and
// `range_fault(value)`, the words after the quoted value that refuse one outside it ("is more
// than 1; write 0.85 for 85%"), or nullopt within it. Both front ends read it from here: the
// command line from its text (`read`), the Python API from a number (`of`).
template <class Self>
struct NumberInRange {
  double value = 0;

  constexpr operator double() const { return value; }
  bool operator==(const NumberInRange&) const = default;

  // The name help gives a value of this type.
  static constexpr std::string_view value_name = "number";

  // The value, or its refusal quoting `shown`.
  static std::expected<Self, std::string> of(double value, std::string_view shown) {
    auto finite = finite_number(value, shown, Self::form);
    if (!finite) return std::unexpected(std::move(finite.error()));
    if (std::optional<std::string> fault = Self::range_fault(value)) {
      return std::unexpected(quoted_value(shown) + ' ' + *fault);
    }
    return Self{{value}};
  }

  // The number the whole text is, within the range.
  static std::expected<Self, std::string> read(std::string_view text) {
    auto number = read_whole_number(text, Self::form);
    if (!number) return std::unexpected(std::move(number.error()));
    return of(*number, text);
  }
};

// A rate written as a fraction: at most 1 ("0.85" for 85%). A negative rate is accepted.
struct Rate : NumberInRange<Rate> {
  static constexpr std::string_view form = "write 0.85 for 85%";
  // "is more than 1; write 0.85 for 85%".
  static std::optional<std::string> range_fault(double value);
};

// A probability strictly between 0 and 1, such as a false-stop rate (0.05) or a confidence
// level (0.95).
struct Probability : NumberInRange<Probability> {
  static constexpr std::string_view form = "write a fraction such as 0.05 or 0.95";
  // "is not strictly between 0 and 1; write a fraction such as 0.05 or 0.95".
  static std::optional<std::string> range_fault(double value);
};

// A price or a cost in USD: a number of at least 0.
struct Amount : NumberInRange<Amount> {
  static constexpr std::string_view form = "write an amount in USD such as 2.5";
  // "is negative; write an amount in USD of 0 or more, such as 2.5".
  static std::optional<std::string> range_fault(double value);
};

// A calendar date written YYYY-MM-DD, optionally followed by "T" and a time (HH:MM, then
// optionally :SS and a fraction, then optionally "Z" or an offset +HH:MM). Kept as written.
struct Date {
  std::string text;

  operator const std::string&() const { return text; }
  bool operator==(const Date&) const = default;

  // The name help gives a value of this type.
  static constexpr std::string_view value_name = "date";

  // Fails with "\"yesterday\" is not a date; write a calendar date as YYYY-MM-DD, such as
  // 2026-01-31".
  static std::expected<Date, std::string> read(std::string_view text);
};

}  // namespace korvex

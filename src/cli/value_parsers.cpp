/*
 * Parses option texts into typed values. Counts and integers share one digit reader that reports
 * overflow through a flag apart from its result, so each parser can word its own range message.
 * Possible values are matched by exact name, and a miss is rejected with the joined list of names.
 */
#include "cli/value_parsers.h"

#include <limits>
#include <optional>

#include <fmt/format.h>

#include "records/checked_values.h"
#include "records/text_width.h"
#include "records/visible_text.h"

namespace korvex {
namespace {

// Closes every integer rejection, after the quoted value.
constexpr std::string_view kWholeNumberForm = "write a whole number such as 20";

// The integer the whole text is (optional sign, ASCII digits, white space
// around), or nullopt; `overflow` is set when it lies outside the signed
// 64-bit range.
std::optional<std::int64_t> whole_integer(std::string_view text, bool& overflow) {
  overflow = false;
  std::string_view rest = trim_unicode_whitespace(text);
  bool negative = false;
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  // A bare sign or blank text is not an integer.
  if (rest.empty()) return std::nullopt;
  // Accumulated negatively, so that the smallest integer fits as well.
  std::int64_t value = 0;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (const char c : rest) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // The bound keeps value * 10 - digit at or above the minimum: for digit 8 it is
    // -922337203685477580, whose next step lands exactly on the minimum. After an overflow the
    // loop still checks every character, so "99999999999999999999x" is rejected as not an integer
    // rather than as too large.
    if (value < (kMin + digit) / 10) overflow = true;
    if (!overflow) value = value * 10 - digit;
  }
  // On overflow a present 0 comes back, so callers tell a range failure from a form failure by the
  // flag, not by the value.
  if (overflow) return 0;
  if (!negative) {
    // The minimum has no positive counterpart, so "9223372036854775808" overflows only at this
    // point.
    if (value == kMin) {
      overflow = true;
      return 0;
    }
    value = -value;
  }
  return value;
}

std::string not_an_integer(std::string_view text) {
  return fmt::format("{} is not an integer; {}", quoted_value(text), kWholeNumberForm);
}

}  // namespace

// Delegates to read_whole_number, which applies the number rules and ends its failure with the
// decimal-number wording.
std::expected<double, std::string> parse_number_value(std::string_view text) {
  return read_whole_number(text, kDecimalNumberForm);
}

std::expected<std::uint64_t, std::string> parse_count_value(std::string_view text) {
  bool overflow = false;
  const std::optional<std::int64_t> value = whole_integer(text, overflow);
  if (!value) return std::unexpected(not_an_integer(text));
  // The trimmed text is not empty here, since whole_integer accepted it. "-0" gives 0 and passes,
  // while "-5" and a negative overflow both get the non-negative message rather than the too-large
  // one.
  const bool negative = trim_unicode_whitespace(text).front() == '-';
  if (negative && (overflow || *value < 0)) {
    return std::unexpected(fmt::format("{} must be a non-negative integer", quoted_value(text)));
  }
  if (overflow) {
    return std::unexpected(fmt::format("{} is too large; the largest count is {}",
                                       quoted_value(text),
                                       std::numeric_limits<std::int64_t>::max()));
  }
  return static_cast<std::uint64_t>(*value);
}

std::expected<std::int64_t, std::string> parse_integer_value(std::string_view text) {
  bool overflow = false;
  const std::optional<std::int64_t> value = whole_integer(text, overflow);
  if (!value) return std::unexpected(not_an_integer(text));
  if (overflow) {
    return std::unexpected(fmt::format("{} is out of range; write a whole number from {} to {}",
                                       quoted_value(text), std::numeric_limits<std::int64_t>::min(),
                                       std::numeric_limits<std::int64_t>::max()));
  }
  return *value;
}

std::expected<std::size_t, std::string> parse_possible_value(std::span<const PossibleValue> values,
                                                             std::string_view text) {
  for (std::size_t index = 0; index < values.size(); ++index) {
    // The first equal name wins, so a later duplicate name is never chosen.
    if (values[index].name == text) return index;
  }
  return std::unexpected(possible_values_rejection(text, values));
}

std::string joined_value_names(std::span<const PossibleValue> values) {
  std::string names;
  for (const PossibleValue& value : values) {
    if (!names.empty()) names += ',';
    names += value.name;
  }
  return names;
}

std::string possible_values_rejection(std::string_view text,
                                      std::span<const PossibleValue> values) {
  return fmt::format("{} not in {{{}}}", visible_text(text), joined_value_names(values));
}

}  // namespace korvex

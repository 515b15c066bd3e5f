#include "cli/value_parsers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "records/dates.h"
#include "records/number_text.h"
#include "records/text_width.h"
#include "records/visible_text.h"

namespace korvex {
namespace {

constexpr std::string_view kNumberForm = "write a decimal number such as 1.5";
constexpr std::string_view kRateForm = "write 0.85 for 85%";
constexpr std::string_view kAmountForm = "write an amount in USD such as 2.5";
constexpr std::string_view kWholeNumberForm = "write a whole number such as 20";

std::string quoted(std::string_view text) {
  return fmt::format("\"{}\"", visible_text(text));
}

// The finite number the whole text is, or the rejection that ends with `form`.
std::expected<double, std::string> whole_number(std::string_view text, std::string_view form) {
  const std::optional<double> value = parse_decimal_literal(text);
  // parse_decimal_literal also takes inf, infinity and nan, which are no
  // decimal numbers; a literal too large for a double becomes an infinity.
  if (!value || std::isnan(*value)) {
    return std::unexpected(fmt::format("{} is not a number; {}", quoted(text), form));
  }
  if (std::isinf(*value)) {
    const bool spelled =
        trim_unicode_whitespace(text).find_first_of("iI") != std::string_view::npos;
    return std::unexpected(
        fmt::format("{} is {}; {}", quoted(text), spelled ? "not a number" : "out of range", form));
  }
  return *value;
}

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
  if (rest.empty()) return std::nullopt;
  // Accumulated negatively, so that the smallest integer fits as well.
  std::int64_t value = 0;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (const char c : rest) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    if (value < (kMin + digit) / 10) overflow = true;
    if (!overflow) value = value * 10 - digit;
  }
  if (overflow) return 0;
  if (!negative) {
    if (value == kMin) {
      overflow = true;
      return 0;
    }
    value = -value;
  }
  return value;
}

std::string not_an_integer(std::string_view text) {
  return fmt::format("{} is not an integer; {}", quoted(text), kWholeNumberForm);
}

bool is_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

unsigned two_digits(std::string_view text) {
  return static_cast<unsigned>((text[0] - '0') * 10 + (text[1] - '0'));
}

// "YYYY-MM-DD" naming a day of the calendar.
bool is_calendar_date(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  if (!is_digits(text.substr(0, 4)) || !is_digits(text.substr(5, 2)) ||
      !is_digits(text.substr(8, 2))) {
    return false;
  }
  const std::int64_t year = std::stoi(std::string(text.substr(0, 4)));
  const unsigned month = two_digits(text.substr(5, 2));
  const unsigned day = two_digits(text.substr(8, 2));
  if (month < 1 || month > 12 || day < 1) return false;
  const std::int64_t first = days_from_civil(year, month, 1);
  const std::int64_t next =
      month == 12 ? days_from_civil(year + 1, 1, 1) : days_from_civil(year, month + 1, 1);
  return day <= next - first;
}

// "HH:MM" with an hour of 00..23 and a minute of 00..59 at the start of the
// text; the rest after it.
bool take_hours_minutes(std::string_view& text) {
  if (text.size() < 5 || text[2] != ':' || !is_digits(text.substr(0, 2)) ||
      !is_digits(text.substr(3, 2))) {
    return false;
  }
  if (two_digits(text) > 23 || two_digits(text.substr(3, 2)) > 59) return false;
  text.remove_prefix(5);
  return true;
}

// A time of day: HH:MM, optionally :SS (a leap second 60 included) and a
// fraction, then optionally "Z" or an offset +HH:MM / -HH:MM.
bool is_time_part(std::string_view text) {
  if (!take_hours_minutes(text)) return false;
  if (!text.empty() && text.front() == ':') {
    if (text.size() < 3 || !is_digits(text.substr(1, 2)) || two_digits(text.substr(1, 2)) > 60) {
      return false;
    }
    text.remove_prefix(3);
    if (!text.empty() && text.front() == '.') {
      text.remove_prefix(1);
      const std::size_t digits = text.find_first_not_of("0123456789");
      const std::size_t count = digits == std::string_view::npos ? text.size() : digits;
      if (count == 0) return false;
      text.remove_prefix(count);
    }
  }
  if (text.empty() || text == "Z") return true;
  if (text.front() != '+' && text.front() != '-') return false;
  text.remove_prefix(1);
  return take_hours_minutes(text) && text.empty();
}

}  // namespace

std::expected<double, std::string> parse_number_value(std::string_view text) {
  return whole_number(text, kNumberForm);
}

std::expected<double, std::string> parse_rate_value(std::string_view text) {
  auto value = whole_number(text, kRateForm);
  if (value && *value > 1) {
    return std::unexpected(fmt::format("{} is more than 1; {}", quoted(text), kRateForm));
  }
  return value;
}

std::expected<double, std::string> parse_amount_value(std::string_view text) {
  auto value = whole_number(text, kAmountForm);
  if (value && *value < 0) {
    return std::unexpected(fmt::format(
        "{} is negative; write an amount in USD of 0 or more, such as 2.5", quoted(text)));
  }
  return value;
}

std::expected<std::uint64_t, std::string> parse_count_value(std::string_view text) {
  bool overflow = false;
  const std::optional<std::int64_t> value = whole_integer(text, overflow);
  if (!value) return std::unexpected(not_an_integer(text));
  const bool negative = trim_unicode_whitespace(text).front() == '-';
  if (negative && (overflow || *value < 0)) {
    return std::unexpected(fmt::format("{} must be a non-negative integer", quoted(text)));
  }
  if (overflow) {
    return std::unexpected(fmt::format("{} is too large; the largest count is {}", quoted(text),
                                       std::numeric_limits<std::int64_t>::max()));
  }
  return static_cast<std::uint64_t>(*value);
}

std::expected<std::uint64_t, std::string> parse_interval_value(std::string_view text) {
  auto value = parse_count_value(text);
  if (value && *value > kMaximumIntervalMs) {
    return std::unexpected(
        fmt::format("{} is more than {} (one hour); write the polling interval in milliseconds, "
                    "such as 1000",
                    quoted(text), kMaximumIntervalMs));
  }
  return value;
}

std::expected<std::int64_t, std::string> parse_integer_value(std::string_view text) {
  bool overflow = false;
  const std::optional<std::int64_t> value = whole_integer(text, overflow);
  if (!value) return std::unexpected(not_an_integer(text));
  if (overflow) {
    return std::unexpected(fmt::format("{} is out of range; write a whole number from {} to {}",
                                       quoted(text), std::numeric_limits<std::int64_t>::min(),
                                       std::numeric_limits<std::int64_t>::max()));
  }
  return *value;
}

std::expected<std::string, std::string> parse_date_value(std::string_view text) {
  const bool date = is_calendar_date(text.substr(0, 10));
  const bool rest =
      text.size() == 10 || (text.size() > 11 && text[10] == 'T' && is_time_part(text.substr(11)));
  if (date && rest) return std::string(text);
  return std::unexpected(fmt::format(
      "{} is not a date; write a calendar date as YYYY-MM-DD, such as 2026-01-31", quoted(text)));
}

std::expected<std::size_t, std::string> parse_possible_value(std::span<const PossibleValue> values,
                                                             std::string_view text) {
  for (std::size_t index = 0; index < values.size(); ++index) {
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

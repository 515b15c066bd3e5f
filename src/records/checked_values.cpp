/*
 * Implements the checks behind the shared value types. Number reading and the finiteness check
 * build the refusal messages, each range type supplies the words after the quoted value, and
 * Date::read checks a calendar date with an optional time. Digit fields are parsed by hand at
 * fixed positions, and month lengths come from days_from_civil, so leap years come out right.
 */
#include "records/checked_values.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include <fmt/format.h>

#include "records/dates.h"
#include "records/number_text.h"
#include "records/text_width.h"
#include "records/visible_text.h"

namespace korvex {
namespace {

bool is_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Precondition: at least two characters, already checked as digits; "09" gives 9.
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
  // Four checked digits always fit an int, so stoi cannot throw here.
  const std::int64_t year = std::stoi(std::string(text.substr(0, 4)));
  const unsigned month = two_digits(text.substr(5, 2));
  const unsigned day = two_digits(text.substr(8, 2));
  if (month < 1 || month > 12 || day < 1) return false;
  // The month length is the day count from this month's first day to the next month's: for 2024-02
  // it is 29, so 2024-02-29 passes and 2023-02-29 fails.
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
    // The fraction needs at least one digit but has no upper limit, so "08:30:00." is refused.
    if (!text.empty() && text.front() == '.') {
      text.remove_prefix(1);
      const std::size_t digits = text.find_first_not_of("0123456789");
      const std::size_t count = digits == std::string_view::npos ? text.size() : digits;
      if (count == 0) return false;
      text.remove_prefix(count);
    }
  }
  // A fraction without seconds is never reached: in "08:30.5" the '.' fails the sign check below.
  if (text.empty() || text == "Z") return true;
  if (text.front() != '+' && text.front() != '-') return false;
  text.remove_prefix(1);
  // The offset takes the same bounds as the time, so +24:00 is refused, and nothing may follow it.
  return take_hours_minutes(text) && text.empty();
}

}  // namespace

std::string quoted_value(std::string_view shown) {
  return fmt::format("\"{}\"", visible_text(shown));
}

std::expected<double, std::string> read_whole_number(std::string_view text, std::string_view form) {
  const std::optional<double> value = parse_decimal_literal(text);
  // parse_decimal_literal also takes inf, infinity and nan, which are no
  // decimal numbers; a literal too large for a double becomes an infinity.
  if (!value || std::isnan(*value)) {
    return std::unexpected(fmt::format("{} is not a number; {}", quoted_value(text), form));
  }
  if (std::isinf(*value)) {
    // An infinity from a spelled literal such as "inf" is called not a number; one from overflow
    // such as "1e999" is out of range.
    const bool spelled =
        trim_unicode_whitespace(text).find_first_of("iI") != std::string_view::npos;
    return std::unexpected(fmt::format("{} is {}; {}", quoted_value(text),
                                       spelled ? "not a number" : "out of range", form));
  }
  return *value;
}

std::expected<double, std::string> finite_number(double value, std::string_view shown,
                                                 std::string_view form) {
  if (std::isnan(value)) {
    return std::unexpected(fmt::format("{} is not a number; {}", quoted_value(shown), form));
  }
  if (std::isinf(value)) {
    return std::unexpected(fmt::format("{} is out of range; {}", quoted_value(shown), form));
  }
  return value;
}

std::optional<std::string> Rate::range_fault(double value) {
  // NaN and the infinities are refused in finite_number before this is called, so only the upper
  // bound is tested; 1 itself passes.
  if (value > 1) return fmt::format("is more than 1; {}", form);
  return std::nullopt;
}

std::optional<std::string> Probability::range_fault(double value) {
  if (value > 0 && value < 1) return std::nullopt;
  return fmt::format("is not strictly between 0 and 1; {}", form);
}

std::optional<std::string> Amount::range_fault(double value) {
  if (value < 0) return "is negative; write an amount in USD of 0 or more, such as 2.5";
  return std::nullopt;
}

std::expected<Date, std::string> Date::read(std::string_view text) {
  // For text shorter than 10 characters, substr returns it whole and the length check fails it.
  // "2026-01-31T" has 11 characters and is refused, since a time needs a size above 11.
  const bool date = is_calendar_date(text.substr(0, 10));
  const bool rest =
      text.size() == 10 || (text.size() > 11 && text[10] == 'T' && is_time_part(text.substr(11)));
  // The text is kept exactly as written, offset included, with no normalising.
  if (date && rest) return Date{std::string(text)};
  return std::unexpected(
      fmt::format("{} is not a date; write a calendar date as YYYY-MM-DD, such as 2026-01-31",
                  quoted_value(text)));
}

}  // namespace korvex

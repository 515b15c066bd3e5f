#include "records/dates.h"

#include <array>
#include <chrono>
#include <ctime>

#include <fmt/format.h>

#include "records/text_width.h"

namespace korvex {
namespace {

struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// The inverse of days_from_civil.
CivilDate civil_from_days(std::int64_t days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto day_of_era = static_cast<unsigned>(days - era * 146097);
  const unsigned year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const unsigned day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const unsigned shifted_month = (5 * day_of_year + 2) / 153;
  const unsigned day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  const unsigned month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  const std::int64_t year =
      static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

std::int64_t now_milliseconds() {
  const auto now = std::chrono::system_clock::now();
  return std::chrono::floor<std::chrono::milliseconds>(now.time_since_epoch()).count();
}

bool is_leap_year(std::int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned days_in_month(std::int64_t year, unsigned month) {
  static constexpr std::array<unsigned, 12> lengths = {31, 28, 31, 30, 31, 30,
                                                       31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : lengths[month - 1];
}

// The fields read from a date text. A second of 60 (a leap second) is kept
// as it is: it adds one full second to second 59.
struct DateFields {
  std::int64_t year = 0;
  unsigned month = 1;
  unsigned day = 1;
  unsigned hour = 0;
  unsigned minute = 0;
  unsigned second = 0;
  std::int64_t nanoseconds = 0;
  std::optional<std::int64_t> offset_seconds;

  bool valid() const {
    return month >= 1 && month <= 12 && day >= 1 && day <= days_in_month(year, month) &&
           hour <= 23 && minute <= 59 && second <= 60;
  }

  // Seconds from the epoch as if the wall-clock fields were UTC.
  std::int64_t wall_seconds() const {
    return days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  }
};

class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  bool at_end() const { return pos_ == text_.size(); }

  bool peek(char c) const { return pos_ < text_.size() && text_[pos_] == c; }

  bool literal(char c) {
    if (!peek(c)) return false;
    ++pos_;
    return true;
  }

  // Between `min` and `max` ASCII digits, as many as there are.
  template <class Number>
  bool digits(std::size_t min, std::size_t max, Number& out) {
    std::size_t count = 0;
    Number value = 0;
    while (count < max && pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      value = value * 10 + static_cast<Number>(text_[pos_] - '0');
      ++pos_;
      ++count;
    }
    out = value;
    return count >= min;
  }

  // A fraction after its ".": one or more digits, of which the first nine
  // give the nanoseconds.
  bool fraction(std::int64_t& nanoseconds) {
    std::size_t count = 0;
    nanoseconds = 0;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      if (count < 9) nanoseconds = nanoseconds * 10 + (text_[pos_] - '0');
      ++pos_;
      ++count;
    }
    for (std::size_t i = count; i < 9; ++i) nanoseconds *= 10;
    return count > 0;
  }

  // "+HH:MM" or "-HH:MM", or with `permissive` also "Z", "+HH" and "+HHMM";
  // always less than 24 hours.
  bool offset(bool permissive, std::optional<std::int64_t>& seconds) {
    if (permissive && literal('Z')) {
      seconds = 0;
      return true;
    }
    int sign = 1;
    if (literal('-'))
      sign = -1;
    else if (!literal('+'))
      return false;
    unsigned hours = 0;
    unsigned minutes = 0;
    if (!digits(2, 2, hours)) return false;
    if (permissive) {
      if (literal(':')) {
        if (!digits(2, 2, minutes)) return false;
      } else if (pos_ < text_.size() && !digits(2, 2, minutes)) {
        return false;
      }
    } else if (!literal(':') || !digits(2, 2, minutes)) {
      return false;
    }
    if (hours > 23 || minutes > 59) return false;
    seconds = sign * static_cast<std::int64_t>(hours * 3600 + minutes * 60);
    return true;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// RFC 3339 date-time: fixed-width fields, "T", "t" or a blank between date and
// time, seconds required, an optional fraction, "Z", "z" or "+HH:MM".
std::optional<DateFields> read_rfc3339(std::string_view text) {
  Cursor cursor(text);
  DateFields fields;
  if (!cursor.digits(4, 4, fields.year) || !cursor.literal('-') ||
      !cursor.digits(2, 2, fields.month) || !cursor.literal('-') ||
      !cursor.digits(2, 2, fields.day))
    return std::nullopt;
  if (!cursor.literal('T') && !cursor.literal('t') && !cursor.literal(' ')) return std::nullopt;
  if (!cursor.digits(2, 2, fields.hour) || !cursor.literal(':') ||
      !cursor.digits(2, 2, fields.minute) || !cursor.literal(':') ||
      !cursor.digits(2, 2, fields.second))
    return std::nullopt;
  if (cursor.literal('.') && !cursor.fraction(fields.nanoseconds)) return std::nullopt;
  if (cursor.literal('Z') || cursor.literal('z'))
    fields.offset_seconds = 0;
  else if (!cursor.offset(false, fields.offset_seconds))
    return std::nullopt;
  if (!cursor.at_end() || !fields.valid()) return std::nullopt;
  return fields;
}

// A strftime-style pattern over the whole text: %Y four digits; %m, %d, %H,
// %M and %S one or two digits; %.f an optional "." with a fraction; %:z an
// offset "+HH:MM"; %#z a permissive offset; any other character itself.
std::optional<DateFields> read_pattern(std::string_view text, std::string_view pattern) {
  Cursor cursor(text);
  DateFields fields;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      if (!cursor.literal(pattern[i])) return std::nullopt;
      continue;
    }
    bool ok = false;
    switch (pattern[++i]) {
      case 'Y':
        ok = cursor.digits(4, 4, fields.year);
        break;
      case 'm':
        ok = cursor.digits(1, 2, fields.month);
        break;
      case 'd':
        ok = cursor.digits(1, 2, fields.day);
        break;
      case 'H':
        ok = cursor.digits(1, 2, fields.hour);
        break;
      case 'M':
        ok = cursor.digits(1, 2, fields.minute);
        break;
      case 'S':
        ok = cursor.digits(1, 2, fields.second);
        break;
      case '.':
        ++i;  // the "f" of "%.f"
        ok = !cursor.literal('.') || cursor.fraction(fields.nanoseconds);
        break;
      case ':':
        ++i;  // the "z" of "%:z"
        ok = cursor.offset(false, fields.offset_seconds);
        break;
      case '#':
        ++i;  // the "z" of "%#z"
        ok = cursor.offset(true, fields.offset_seconds);
        break;
    }
    if (!ok) return std::nullopt;
  }
  if (!cursor.at_end() || !fields.valid()) return std::nullopt;
  return fields;
}

double instant_of(std::int64_t seconds, std::int64_t nanoseconds) {
  return static_cast<double>(seconds * 1000 + nanoseconds / 1000000);
}

// The instant of fields that carry an offset, or that are taken as UTC.
double utc_instant(const DateFields& fields) {
  return instant_of(fields.wall_seconds() - fields.offset_seconds.value_or(0), fields.nanoseconds);
}

std::optional<std::int64_t> local_offset_at(std::int64_t seconds) {
  const auto time = static_cast<std::time_t>(seconds);
  std::tm broken_down{};
  if (localtime_r(&time, &broken_down) == nullptr) return std::nullopt;
  return broken_down.tm_gmtoff;
}

// The UTC seconds at which the local wall clock reads `wall`, or nothing when
// that reading is skipped or occurs twice. Each offset in force around that
// time (a day either side covers any UTC offset) is tried: an offset fits
// when the zone really has it at the instant it gives.
std::optional<std::int64_t> local_wall_to_utc(std::int64_t wall) {
  tzset();
  std::optional<std::int64_t> found;
  std::array<std::optional<std::int64_t>, 3> tried;
  std::size_t tried_count = 0;
  for (const std::int64_t probe : {wall - 86400, wall, wall + 86400}) {
    const auto offset = local_offset_at(probe);
    if (!offset) return std::nullopt;
    bool seen = false;
    for (std::size_t i = 0; i < tried_count; ++i) seen = seen || tried[i] == offset;
    if (seen) continue;
    tried[tried_count++] = offset;
    const std::int64_t candidate = wall - *offset;
    if (local_offset_at(candidate) != offset) continue;
    if (found && *found != candidate) return std::nullopt;
    found = candidate;
  }
  return found;
}

constexpr std::array<std::string_view, 3> wall_clock_patterns = {
    "%Y-%m-%dT%H:%M", "%Y-%m-%dT%H:%M:%S", "%Y-%m-%dT%H:%M:%S%.f"};

}  // namespace

std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto year_of_era = static_cast<unsigned>(year - era * 400);
  const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

std::string now_iso_text() {
  const std::int64_t ms = now_milliseconds();
  const std::int64_t days = floor_div(ms, 86400000);
  const std::int64_t ms_of_day = ms - days * 86400000;
  const CivilDate date = civil_from_days(days);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", date.year, date.month, date.day,
                     ms_of_day / 3600000, ms_of_day / 60000 % 60, ms_of_day / 1000 % 60,
                     ms_of_day % 1000);
}

std::string today_text() {
  const CivilDate date = civil_from_days(floor_div(now_milliseconds(), 86400000));
  return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
}

std::optional<double> parse_date_text(std::string_view raw) {
  const std::string_view text = trim_unicode_whitespace(raw);

  if (const auto fields = read_rfc3339(text)) return utc_instant(*fields);
  for (const std::string_view pattern : {"%Y-%m-%dT%H:%M%:z", "%Y-%m-%dT%H:%M%#z"}) {
    if (const auto fields = read_pattern(text, pattern)) return utc_instant(*fields);
  }
  if (text.ends_with('Z')) {
    const std::string_view without_z = text.substr(0, text.size() - 1);
    for (const std::string_view pattern : wall_clock_patterns) {
      if (const auto fields = read_pattern(without_z, pattern)) return utc_instant(*fields);
    }
  }
  if (const auto fields = read_pattern(text, "%Y-%m-%d")) return utc_instant(*fields);
  for (const std::string_view pattern : wall_clock_patterns) {
    if (const auto fields = read_pattern(text, pattern)) {
      const auto seconds = local_wall_to_utc(fields->wall_seconds());
      if (!seconds) return std::nullopt;
      return instant_of(*seconds, fields->nanoseconds);
    }
  }
  return std::nullopt;
}

}  // namespace korvex

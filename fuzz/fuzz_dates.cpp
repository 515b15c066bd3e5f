// parse_date_text: every instant it gives is a whole number of milliseconds,
// white space around the text changes nothing, and an instant written back
// in the RFC 3339 form reads as the same instant. The local time zone has
// clock changes so that the local-time forms meet skipped and repeated times.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "fuzz_support.h"
#include "records/dates.h"

using namespace korvex;

namespace {

struct Civil {
  std::int64_t year;
  unsigned month, day;
};

// The calendar date of a day count from 1970-01-01 (proleptic Gregorian).
Civil civil_from_days(std::int64_t days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto doe = static_cast<std::uint64_t>(days - era * 146097);
  const std::uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::uint64_t mp = (5 * doy + 2) / 153;
  const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  const std::int64_t year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2);
  return {year, month, day};
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// The instant as "YYYY-MM-DDTHH:MM:SS.mmmZ", for years 0 to 9999.
std::optional<std::string> iso_text(double instant) {
  const auto ms = static_cast<std::int64_t>(instant);
  const std::int64_t days = floor_div(ms, 86400000);
  const std::int64_t in_day = ms - days * 86400000;
  const Civil date = civil_from_days(days);
  if (date.year < 0 || date.year > 9999) return std::nullopt;
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", date.year, date.month, date.day,
                     in_day / 3600000, in_day / 60000 % 60, in_day / 1000 % 60, in_day % 1000);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  const std::optional<double> instant = parse_date_text(text);

  const std::string padded = fmt::format(" \t{}\n ", text);
  const std::optional<double> padded_instant = parse_date_text(padded);
  fuzz::check(padded_instant == instant, "white space around the text changes nothing", text);

  if (!instant) return 0;
  fuzz::check(std::isfinite(*instant) && std::trunc(*instant) == *instant,
              "an instant is a whole number of milliseconds", text);
  if (std::fabs(*instant) > 8.64e15) return 0;
  const std::optional<std::string> iso = iso_text(*instant);
  if (!iso) return 0;
  fuzz::check(parse_date_text(*iso) == instant, "the instant written back reads the same", *iso);
  return 0;
}

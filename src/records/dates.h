#pragma once

// Dates and instants. Instants are doubles counting milliseconds since
// 1970-01-01T00:00:00Z, as in JavaScript; calendar dates are proleptic
// Gregorian.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvex {

// The current instant in UTC with milliseconds (truncated), like JavaScript's
// toISOString: "2026-10-12T08:05:03.042Z".
std::string now_iso_text();

// The current date in UTC (not the local time zone) as "YYYY-MM-DD".
std::string today_text();

// Reads a date or date-time, surrounding Unicode white space ignored. Accepted,
// in this order: an RFC 3339 date-time (offset or Z required, leap second 60
// allowed); "YYYY-MM-DDTHH:MM" with a "+HH:MM" offset, or with a permissive
// offset ("Z", "+HH", "+HHMM"); a date-time ending in "Z" without seconds or
// with a fraction, taken as UTC; a bare date, taken as UTC midnight; a
// date-time without an offset, taken in the local time zone (TZ first), which
// gives nothing when that local time is skipped or repeated by a clock change.
// Gives the instant in milliseconds (sub-millisecond digits dropped), or
// nothing when no form matches the whole text.
std::optional<double> parse_date_text(std::string_view text);

// The number of days from 1970-01-01 to the given date (negative before it).
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);

}  // namespace korvex

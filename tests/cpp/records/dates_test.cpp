/*
 * Tests turning date texts into milliseconds since the Unix epoch, counting days in the proleptic
 * Gregorian calendar, and the clock texts for now and today. parse_date_text gives an optional
 * double, which is empty when the text is not a valid date or names no single instant.
 * expect_instants compares each case with that result exactly. Texts with Z or an offset are fixed
 * instants and a bare date is UTC midnight. A date-time without a zone is read in the process
 * zone, which the LocalTimeZone fixture sets through TZ and restores afterwards.
 */
#include "records/dates.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace korvex {
namespace {

struct DateCase {
  std::string text;
  // Milliseconds since 1970-01-01T00:00:00Z, or nullopt when the text must be refused.
  std::optional<double> instant;
};

void expect_instants(const std::vector<DateCase>& cases) {
  for (const auto& c : cases)
    EXPECT_EQ(parse_date_text(c.text), c.instant) << "\"" << c.text << "\"";
}

// Sets TZ for one test and puts the previous setting back afterwards.
class LocalTimeZone : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only a TZ that is set is remembered. When it was unset, previous_ stays empty, and TearDown
    // then unsets TZ again instead of setting it to an empty string.
    if (const char* previous = std::getenv("TZ")) previous_ = previous;
  }
  void TearDown() override {
    if (previous_)
      setenv("TZ", previous_->c_str(), 1);
    else
      unsetenv("TZ");
    // tzset makes the C library read TZ again. Without it, later local-time conversions could keep
    // the zone of the test that just ran.
    tzset();
  }
  static void use_zone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }

 private:
  std::optional<std::string> previous_;
};

TEST(ParseDateText, FormsWithAnOffsetOrUtc) {
  // An offset is subtracted to reach UTC: 03:04:05+01:00 is 02:04:05Z, which is 3600000 below
  // 1704164645000, and +0130 takes off 5400000. Fractions are cut to milliseconds, not rounded:
  // .1239 gives 123. The leap second 23:59:60 lands on 2017-01-01T00:00:00Z.
  expect_instants({
      // RFC 3339: "T", "t" or a blank; "Z", "z" or an offset.
      {"2024-01-02T03:04:05Z", 1704164645000},
      {"2024-01-02t03:04:05z", 1704164645000},
      {"2024-01-02 03:04:05Z", 1704164645000},
      {"2024-01-02T03:04:05+01:00", 1704161045000},
      {"2024-01-02T03:04:05-00:30", 1704166445000},
      {"2024-01-02T03:04:05.1239Z", 1704164645123},
      {"2024-01-02T03:04:05.9999999999Z", 1704164645999},
      {"2016-12-31T23:59:60Z", 1483228800000},
      {"1969-12-31T23:59:59.999Z", -1},
      {"1970-01-01T00:00:00Z", 0},
      // Without seconds, with a strict and with a permissive offset.
      {"2024-01-02T03:04+01:00", 1704161040000},
      {"2024-01-02T03:04Z", 1704164640000},
      {"2024-01-02T03:04+01", 1704161040000},
      {"2024-01-02T03:04+0130", 1704159240000},
      {"2024-01-02T03:04-0130", 1704170040000},
      // Ending in "Z" but not RFC 3339: taken as UTC.
      {"2024-1-2T3:04:05Z", 1704164645000},
      {"2024-01-02T03:04:05.5Z", 1704164645500},
      // A bare date is UTC midnight.
      {"2024-01-02", 1704153600000},
      {"2024-02-29", 1709164800000},
      {"0000-01-01", -62167219200000},
      {"  2024-01-02 \n", 1704153600000},
      {"\xC2\xA0"
       "2024-01-02\xE3\x80\x80",
       1704153600000},
  });
}

TEST(ParseDateText, TextsThatGiveNoInstant) {
  // A blank between date and time is accepted only with a zone designator; without one the text is
  // refused. Hour 24, minute 60, second 61, and offsets of 24 hours or 60 minutes give no instant.
  expect_instants({
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"2024-02-30", std::nullopt},
      {"2023-02-29", std::nullopt},
      {"2024-13-01", std::nullopt},
      {"2024-01-02 03:04:05", std::nullopt},
      {"2024-01-02 03:04", std::nullopt},
      {"2024-01-02T24:00:00Z", std::nullopt},
      {"2024-01-02T03:60:00Z", std::nullopt},
      {"2024-01-02T03:04:61Z", std::nullopt},
      {"2024-01-02T03:04:05+24:00", std::nullopt},
      {"2024-01-02T03:04:05+01:60", std::nullopt},
      {"2024-01-02T03:04:05.Z", std::nullopt},
      {"2024-01-02T03:04:05,1Z", std::nullopt},
      {"2024-01-02T03:04:05Zx", std::nullopt},
      {"24-01-02", std::nullopt},
      {"2024/01/02", std::nullopt},
      {"yesterday", std::nullopt},
  });
}

TEST_F(LocalTimeZone, DateTimesWithoutOffsetAreLocal) {
  // UTC0 is a POSIX TZ rule with a zero offset, so local readings here equal the UTC ones.
  use_zone("UTC0");
  expect_instants({
      {"2024-01-02T03:04:05", 1704164645000},
      {"2024-01-02T03:04", 1704164640000},
      {"2024-01-02T03:04:05.250", 1704164645250},
      {"2024-01-02", 1704153600000},
  });

  // Central European rules, spelt out so that no time-zone database is needed.
  use_zone("CET-1CEST,M3.5.0,M10.5.0/3");
  // Under this rule, 03:04:05 on a winter day is 02:04:05Z, giving 1704161045000. July noon under
  // summer time is 10:00Z. A local time in the spring gap or the autumn overlap is refused rather
  // than guessed.
  expect_instants({
      {"2024-01-02T03:04:05", 1704161045000},
      {"2024-07-01T12:00", 1719828000000},
      {"2024-03-31T03:00", 1711846800000},
      {"2024-10-27T03:30", 1729996200000},
      {"2024-03-31T02:30", std::nullopt},  // skipped by the spring change
      {"2024-10-27T02:30", std::nullopt},  // occurs twice in autumn
      {"2024-01-02", 1704153600000},       // a bare date stays UTC
      {"2024-01-02T03:04:05Z", 1704164645000},
  });
}

TEST_F(LocalTimeZone, OffsetChangesWithoutDaylightSavingAreDetected) {
  // The test needs the system time-zone database and is skipped without it.
  if (!std::filesystem::exists("/usr/share/zoneinfo/Europe/Moscow"))
    GTEST_SKIP() << "no time-zone database";
  // Moscow moved from +04 to +03 on 2014-10-26 at 02:00, standard time on
  // both sides, so 01:00 to 02:00 happened twice.
  use_zone("Europe/Moscow");
  // 00:30 is still at +04, so it is 20:30Z the evening before. 02:30 is already at +03, so it is
  // 23:30Z.
  expect_instants({
      {"2014-10-26T00:30", 1414269000000},
      {"2014-10-26T01:30", std::nullopt},
      {"2014-10-26T02:30", 1414279800000},
  });
  // Berlin, taken from the database, must behave like the spelled-out rule on the same gap,
  // overlap and summer case.
  use_zone("Europe/Berlin");
  expect_instants({
      {"2024-03-31T02:30", std::nullopt},
      {"2024-10-27T02:30", std::nullopt},
      {"2024-07-01T12:00", 1719828000000},
  });
}

// Year 0 exists in this count, so 0000-01-01 is 719528 days before the epoch.
TEST(DaysFromCivil, CountsFromTheEpoch) {
  struct Case {
    std::int64_t year;
    unsigned month, day;
    std::int64_t days;
  };
  const std::vector<Case> cases = {
      {1970, 1, 1, 0},      {1970, 1, 2, 1},      {1969, 12, 31, -1}, {2000, 3, 1, 11017},
      {2024, 2, 29, 19782}, {1900, 3, 1, -25508}, {0, 1, 1, -719528}, {9999, 12, 31, 2932896},
  };
  for (const auto& c : cases)
    EXPECT_EQ(days_from_civil(c.year, c.month, c.day), c.days)
        << c.year << "-" << c.month << "-" << c.day;
}

TEST(Clock, NowAndTodayAreUtcTexts) {
  // today_text is taken before and after now_iso_text, so the check still holds when the run
  // crosses UTC midnight.
  const std::string before = today_text();
  const std::string now = now_iso_text();
  const std::string after = today_text();
  EXPECT_TRUE(std::regex_match(now, std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z)")))
      << now;
  EXPECT_TRUE(std::regex_match(before, std::regex(R"(\d{4}-\d{2}-\d{2})"))) << before;
  EXPECT_TRUE(now.starts_with(before) || now.starts_with(after)) << now << " " << before;

  const auto instant = parse_date_text(now);
  ASSERT_TRUE(instant.has_value());
  // std::time has whole seconds only, so the parsed now is compared within five seconds.
  const double system_ms = static_cast<double>(std::time(nullptr)) * 1000;
  EXPECT_NEAR(*instant, system_ms, 5000);
}

}  // namespace
}  // namespace korvex

/*
 * Checks the three number types and the date type: each reads text and either gives a value or
 * refuses with one exact message. The number types can also be built from a double that is already
 * parsed, together with the caller's spelling of it. A shared helper runs a read function over
 * accepted texts and checks the value, then over refused texts and checks the whole error text.
 * Each message quotes the input, names the fault and ends with a hint that is fixed for each type.
 */
#include "records/checked_values.h"

#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace korvex {
namespace {

// The value of each accepted text, and the exact rejection of every other:
// values are read whole, within the range of their type.
struct Accepted {
  std::string text;
  double value;
};

struct Rejected {
  std::string text;
  std::string message;
};

// Read is any callable that takes a string and returns a result with has_value(), error() and a
// value member. An ASSERT here returns from this helper only, so a failed case skips the rest of
// its list instead of reading the value of a refused result.
template <class Read>
void expect_readings(Read read, std::initializer_list<Accepted> accepted,
                     std::initializer_list<Rejected> rejected) {
  for (const auto& c : accepted) {
    const auto result = read(c.text);
    ASSERT_TRUE(result.has_value()) << c.text << ": " << result.error();
    // The comparison is exact, so "1e-2" must give the same double as the literal 0.01.
    EXPECT_EQ(result->value, c.value) << c.text;
  }
  for (const auto& c : rejected) {
    const auto result = read(c.text);
    ASSERT_FALSE(result.has_value()) << c.text;
    EXPECT_EQ(result.error(), c.message) << c.text;
  }
}

TEST(Rate, RefusesRatesAboveOne) {
  // Only values above 1 are refused: 1, 0 and -0.5 pass, while 1.0001 already fails.
  expect_readings(Rate::read, {{"0.85", 0.85}, {"1", 1}, {"0", 0}, {"-0.5", -0.5}, {"1e-2", 0.01}},
                  {{"90", "\"90\" is more than 1; write 0.85 for 85%"},
                   {"1.0001", "\"1.0001\" is more than 1; write 0.85 for 85%"},
                   {"90%", "\"90%\" is not a number; write 0.85 for 85%"},
                   {"0,9", "\"0,9\" is not a number; write 0.85 for 85%"}});
}

TEST(Probability, LiesStrictlyBetweenZeroAndOne) {
  const std::string range =
      "\" is not strictly between 0 and 1; write a fraction such as 0.05 or 0.95";
  // Both ends are excluded. "95" gets the range message, not the more-than-1 wording that Rate
  // uses.
  expect_readings(Probability::read, {{"0.05", 0.05}, {"0.95", 0.95}, {"1e-9", 1e-9}},
                  {{"0", "\"0" + range},
                   {"1", "\"1" + range},
                   {"-0.05", "\"-0.05" + range},
                   {"95", "\"95" + range},
                   {"5%", "\"5%\" is not a number; write a fraction such as 0.05 or 0.95"}});
}

TEST(Amount, RefusesNegativePricesAndCosts) {
  // "-0" passes because it compares equal to 0. "1e999" is beyond the largest double and gets the
  // out-of-range message, not the not-a-number one.
  expect_readings(Amount::read, {{"0", 0}, {"2.5", 2.5}, {"1e-3", 0.001}, {"-0", 0}},
                  {{"-1", "\"-1\" is negative; write an amount in USD of 0 or more, such as 2.5"},
                   {"$2.50", "\"$2.50\" is not a number; write an amount in USD such as 2.5"},
                   {"1e999", "\"1e999\" is out of range; write an amount in USD such as 2.5"}});
}

// The Python API checks numbers, not texts: the same ranges and words, the value shown as the
// caller's number.
TEST(CheckedValues, NumbersGivenAsNumbersMeetTheSameRanges) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // An accepted result becomes an empty string, so accepted and refused cases share one
  // comparison.
  const auto refusal = [](const auto& result) {
    return result.has_value() ? std::string() : result.error();
  };
  // NaN counts as not a number, and either infinity counts as out of range, even -Infinity for
  // Rate, which accepts negative values such as -0.5.
  const struct {
    std::string refusal;
    std::string message;  // empty when accepted
  } cases[] = {
      {refusal(Rate::of(85, "85")), "\"85\" is more than 1; write 0.85 for 85%"},
      {refusal(Rate::of(nan, "NaN")), "\"NaN\" is not a number; write 0.85 for 85%"},
      {refusal(Rate::of(-inf, "-Infinity")), "\"-Infinity\" is out of range; write 0.85 for 85%"},
      {refusal(Rate::of(0.85, "0.85")), ""},
      {refusal(Probability::of(1, "1")),
       "\"1\" is not strictly between 0 and 1; write a fraction such as 0.05 or 0.95"},
      {refusal(Probability::of(0.95, "0.95")), ""},
      {refusal(Amount::of(-0.5, "-0.5")),
       "\"-0.5\" is negative; write an amount in USD of 0 or more, such as 2.5"},
      {refusal(Amount::of(inf, "Infinity")),
       "\"Infinity\" is out of range; write an amount in USD such as 2.5"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.refusal, c.message);
}

TEST(Date, TakesCalendarDatesWrittenYearMonthDay) {
  const std::string form =
      "\" is not a date; write a calendar date as YYYY-MM-DD, such as 2026-01-31";
  // A time part may follow the date, and the stored text is the input unchanged. 2000-02-29 is
  // valid because 2000 is divisible by 400.
  for (const std::string text : {"2026-01-31", "2024-02-29", "2000-02-29", "2026-12-31T23:59",
                                 "2026-03-01T09:30:00Z", "2026-03-01T09:30:00.250+02:00"}) {
    const auto date = Date::read(text);
    ASSERT_TRUE(date.has_value()) << text << ": " << date.error();
    EXPECT_EQ(date->text, text);
  }
  // 1900-02-29 fails because a century year is a leap year only when divisible by 400. A trailing
  // blank, a lone T, hour 25 and a one-digit offset all get the same not-a-date message.
  for (const std::string text :
       {"2026-13-45", "2026-02-29", "1900-02-29", "2026-04-31", "2026-00-10", "yesterday",
        "2026-1-5", "20260105", "2026-01-05 ", "2026-01-05T", "2026-01-05T25:00", "2026-01-05Tnoon",
        "2026-01-05T10:00+5", "01/02/2027", "garbage", ""}) {
    const auto date = Date::read(text);
    ASSERT_FALSE(date.has_value()) << text;
    EXPECT_EQ(date.error(), "\"" + text + form);
  }
}

}  // namespace
}  // namespace korvex

/*
 * Tests the option value parsers, each of which returns either the parsed value or an error
 * message. expect_readings drives one parser over a list of accepted texts with their values and a
 * list of rejected texts with their exact messages. The number, count and integer parsers allow
 * surrounding whitespace but reject any other leftover character, non-finite values and values
 * outside their type's range. Lists of possible values match whole words by case, and an
 * ArgumentDefinition's own check decides through value_rejection.
 */
#include "cli/value_parsers.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "cli/command_definitions.h"
#include "cli/field_reader.h"

namespace korvex {
namespace {

// The value of each accepted text, and the exact rejection of every other:
// option values are read whole, within the range of their kind.
template <class Value>
struct Accepted {
  // The input exactly as typed on the command line.
  std::string text;
  // The value the parser must return for that text, compared with ==.
  Value value;
};

// A text the parser must refuse, with the whole message it must give.
struct Rejected {
  std::string text;
  std::string message;
};

// ASSERT in this void helper returns from it, so the first wrong verdict skips the remaining
// cases. The streamed error() is only evaluated when the assertion fails, that is, when there is
// no value.
template <class Parse, class Value>
void expect_readings(Parse parse, std::initializer_list<Accepted<Value>> accepted,
                     std::initializer_list<Rejected> rejected) {
  for (const auto& c : accepted) {
    const auto result = parse(c.text);
    ASSERT_TRUE(result.has_value()) << c.text << ": " << result.error();
    // Exact equality on doubles holds because the parser must give the same nearest double as the
    // literal, e.g. "0.9" and 0.9.
    EXPECT_EQ(*result, c.value) << c.text;
  }
  for (const auto& c : rejected) {
    const auto result = parse(c.text);
    ASSERT_FALSE(result.has_value()) << c.text;
    EXPECT_EQ(result.error(), c.message) << c.text;
  }
}

// The shared tail of the not-a-number message; each case puts a quote and the text as typed before
// it.
const std::string kNotANumber = "\" is not a number; write a decimal number such as 1.5";

TEST(ParseNumberValue, TakesAWholeDecimalNumberOnly) {
  // decltype names the function-pointer type for Parse. Value is given explicitly because a braced
  // list cannot deduce it. Whitespace around the number is accepted, but "Infinity", "-inf" and
  // "nan" are rejected as not a number. "1e400" overflows and gets its own out-of-range message.
  // Control characters in a rejected text are escaped in the message, so a newline shows as
  // backslash-n.
  expect_readings<decltype(&parse_number_value), double>(
      parse_number_value,
      {{"0.9", 0.9},
       {"   0.9", 0.9},
       {"0.9 ", 0.9},
       {"\t\n7", 7},
       {".5", 0.5},
       {"5.", 5},
       {"1e-3", 0.001},
       {"-0.5", -0.5},
       {"+2", 2},
       {"1E3", 1000},
       {"-1e+2", -100}},
      {// Prefix-only: the value the lenient reading took was not the one typed.
       {"0,9", "\"0,9" + kNotANumber},
       {"90%", "\"90%" + kNotANumber},
       {"0.9abc", "\"0.9abc" + kNotANumber},
       {"1e", "\"1e" + kNotANumber},
       {"1.5.3", "\"1.5.3" + kNotANumber},
       {"abc", "\"abc" + kNotANumber},
       {"", "\"" + kNotANumber},
       {"-", "\"-" + kNotANumber},
       {".", "\"." + kNotANumber},
       {"e5", "\"e5" + kNotANumber},
       {"nan", "\"nan" + kNotANumber},
       {"Infinity", "\"Infinity\" is not a number; write a decimal number such as 1.5"},
       {"-inf", "\"-inf\" is not a number; write a decimal number such as 1.5"},
       // Out of range: no finite double.
       {"1e400", "\"1e400\" is out of range; write a decimal number such as 1.5"},
       // The value as typed, its controls shown visibly.
       {"0.9\n::error::x", "\"0.9\\n::error::x" + kNotANumber},
       {"1\x1b[31m", "\"1\\x1b[31m" + kNotANumber}});
}

TEST(ParseCountValue, TakesAWholeNonNegativeInteger) {
  // "-0" is accepted as 0, while "-1" and even a negative beyond 64 bits are refused as negative.
  // The largest count is the int64 maximum, so 9223372036854775808 is too large although it fits
  // in uint64_t.
  expect_readings<decltype(&parse_count_value), std::uint64_t>(
      parse_count_value,
      {{"12", 12},
       {"+7", 7},
       {"-0", 0},
       {"  3 ", 3},
       {"9223372036854775807", 9223372036854775807ULL}},
      {{"1e3", "\"1e3\" is not an integer; write a whole number such as 20"},
       {"12.9", "\"12.9\" is not an integer; write a whole number such as 20"},
       {"12abc", "\"12abc\" is not an integer; write a whole number such as 20"},
       {".5", "\".5\" is not an integer; write a whole number such as 20"},
       {"abc", "\"abc\" is not an integer; write a whole number such as 20"},
       {"", "\"\" is not an integer; write a whole number such as 20"},
       {"-", "\"-\" is not an integer; write a whole number such as 20"},
       {"-1", "\"-1\" must be a non-negative integer"},
       {"-99999999999999999999", "\"-99999999999999999999\" must be a non-negative integer"},
       {"9223372036854775808",
        "\"9223372036854775808\" is too large; the largest count is 9223372036854775807"},
       {"99999999999999999999",
        "\"99999999999999999999\" is too large; the largest count is 9223372036854775807"}});
}

TEST(ParseIntegerValue, AcceptsNegativeValuesWithinSixtyFourBits) {
  // Both ends of the int64 range are accepted. One past either end gets a message quoting both
  // bounds, and a unit suffix such as "128k" is not an integer.
  expect_readings<decltype(&parse_integer_value), std::int64_t>(
      parse_integer_value,
      {{"-5", -5},
       {"128000", 128000},
       {"-1", -1},
       {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
       {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()}},
      {{"x", "\"x\" is not an integer; write a whole number such as 20"},
       {"128k", "\"128k\" is not an integer; write a whole number such as 20"},
       {"9223372036854775808",
        "\"9223372036854775808\" is out of range; write a whole number from "
        "-9223372036854775808 to 9223372036854775807"},
       {"-99999999999999999999",
        "\"-99999999999999999999\" is out of range; write a whole number from "
        "-9223372036854775808 to 9223372036854775807"}});
}

// The check of a value of a type the framework does not know.
std::optional<std::string> rejects_odd_numbers(std::string_view text) {
  // Only the last character is checked: for "7" it gives 7 % 2 == 1 and the message is returned;
  // for "8" it gives 0, and nullopt accepts. Empty text is accepted.
  if (text.empty() || (text.back() - '0') % 2 == 0) return std::nullopt;
  return "\"" + std::string(text) + "\" is odd";
}

TEST(PossibleValues, MatchExactlyAndListTheValuesInOrder) {
  // Each PossibleValue pairs a word with its help text. Parsing returns the word's index in the
  // list, so "mid-high" gives 1.
  constexpr PossibleValue kLevels[] = {{"low", ""}, {"mid-high", "help"}, {"max", ""}};
  EXPECT_EQ(parse_possible_value(kLevels, "low"), 0u);
  EXPECT_EQ(parse_possible_value(kLevels, "mid-high"), 1u);
  EXPECT_EQ(parse_possible_value(kLevels, "max"), 2u);

  // The message lists the words in their declared order, inside braces and joined by commas. The
  // rejected text comes first, unquoted and with controls escaped: "max\r" prints as max\r with a
  // visible backslash.
  const struct {
    std::span<const PossibleValue> values;
    std::string text;
    std::string message;
  } rejected[] = {
      {kLevels, "Low", "Low not in {low,mid-high,max}"},
      {kLevels, "mid_high", "mid_high not in {low,mid-high,max}"},
      {kLevels, "", " not in {low,mid-high,max}"},
      {kLevels, "max\r", "max\\r not in {low,mid-high,max}"},
      {kBooleanValues, "yes", "yes not in {true,false}"},
      {kBooleanValues, "TRUE", "TRUE not in {true,false}"},
  };
  for (const auto& c : rejected) {
    EXPECT_EQ(parse_possible_value(c.values, c.text).error(), c.message) << c.text;
  }
  // parse gives an object whose value member holds the bool. A refused word gets the same message
  // as the kBooleanValues list.
  EXPECT_FALSE(OptionValue<TrueOrFalse>::parse("false")->value);
  EXPECT_TRUE(OptionValue<TrueOrFalse>::parse("true")->value);
  EXPECT_EQ(OptionValue<TrueOrFalse>::parse("yes").error(), "yes not in {true,false}");
  // Text without a check takes any word.
  EXPECT_EQ(value_rejection({.id = "t", .long_name = "--t"}, "anything"), std::nullopt);
}

TEST(ValueRejection, AnArgumentsOwnCheckDecides) {
  // check holds the function; value_rejection returns whatever it returns for the text.
  const ArgumentDefinition even{.id = "even", .long_name = "--even", .check = rejects_odd_numbers};
  EXPECT_EQ(value_rejection(even, "7"), "\"7\" is odd");
  EXPECT_EQ(value_rejection(even, "8"), std::nullopt);
}

}  // namespace
}  // namespace korvex

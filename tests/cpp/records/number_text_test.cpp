/*
 * Tests the number and text conversions that follow JavaScript. number_to_text gives
 * Number-to-String layout, and to_fixed gives toFixed rounding on the exact binary value.
 * value_to_text and json_truthy give String() and truthiness for JSON values. Three parsers of
 * differing strictness are checked, along with round_half_up and stable_merge_sort with
 * DoubleAscending. same_double is the comparison used throughout, so NaN results and the sign of
 * zero are checked exactly; its failure message reuses number_to_text.
 */
#include "records/number_text.h"

#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include "records/stable_sort.h"

namespace korvex {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Same double, bit for bit except that every NaN matches every NaN; tells
// +0 from -0.
::testing::AssertionResult same_double(double expected, double actual) {
  // NaN is checked first because NaN == NaN is false. For other values == alone would treat -0 and
  // +0 as equal, so the sign bit is compared as well.
  const bool same = (std::isnan(expected) && std::isnan(actual)) ||
                    (expected == actual && std::signbit(expected) == std::signbit(actual));
  if (same) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "expected " << number_to_text(expected) << (std::signbit(expected) ? " (negative)" : "")
         << ", got " << number_to_text(actual) << (std::signbit(actual) ? " (negative)" : "");
}

TEST(NumberToText, FollowsJavaScriptLayout) {
  // Integers up to 1e20 print in full, and from 1e21 they switch to exponent form. Small values
  // stay in plain decimal down to 0.000001 and switch at 1e-7. The last case shows the shortest
  // round-trip digits padded with zeros: the double nearest 12345678901234567890 prints as
  // 12345678901234567000.
  const std::vector<std::pair<double, std::string>> cases = {
      {kNaN, "NaN"},
      {0.0, "0"},
      {-0.0, "0"},
      {kInf, "Infinity"},
      {-kInf, "-Infinity"},
      {1, "1"},
      {100, "100"},
      {1.5, "1.5"},
      {123.456, "123.456"},
      {0.1 + 0.2, "0.30000000000000004"},
      {9007199254740992.0, "9007199254740992"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {1.5e21, "1.5e+21"},
      {123456789012345680000.0, "123456789012345680000"},
      {0.5, "0.5"},
      {0.000001, "0.000001"},
      {0.0000012345, "0.0000012345"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {-1.5e-7, "-1.5e-7"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {-42.25, "-42.25"},
      {12345678901234567890.0, "12345678901234567000"},
  };
  for (const auto& [value, expected] : cases)
    EXPECT_EQ(number_to_text(value), expected) << expected;
}

TEST(ToFixed, RoundsHalfUpOnTheExactValue) {
  struct Case {
    double value;
    int decimals;
    const char* expected;
  };
  // Rounding uses the double's exact binary value. So 1.005 and 9.995, stored slightly below their
  // decimal text, round down, while 0.125, stored exactly, rounds up to 0.13. Magnitudes of 1e21
  // and above fall back to number_to_text; just below that the full exact integer is printed, as
  // in 999999999999999868928.0. A negative value that rounds to zero keeps its minus sign (-0.004
  // gives -0.00), but -0.0 itself gives 0.00.
  const std::vector<Case> cases = {
      {kNaN, 2, "NaN"},
      {kInf, 2, "Infinity"},
      {-kInf, 0, "-Infinity"},
      {1e21, 2, "1e+21"},
      {-1e21, 2, "-1e+21"},
      {999999999999999900000.0, 1, "999999999999999868928.0"},
      {0, 2, "0.00"},
      {-0.0, 2, "0.00"},
      {-0.004, 2, "-0.00"},
      {0.5, 0, "1"},
      {1.5, 0, "2"},
      {2.5, 0, "3"},
      {1.45, 0, "1"},
      {99.5, 0, "100"},
      {9.5, 0, "10"},
      {0.05, 1, "0.1"},
      {0.125, 2, "0.13"},
      {1.005, 2, "1.00"},
      {9.995, 2, "9.99"},
      {0.0078125, 6, "0.007813"},
      {999.9999999, 6, "1000.000000"},
      {-2.5, 0, "-3"},
      {-1.005, 2, "-1.00"},
      {123.456, 1, "123.5"},
      {1234.5678, 4, "1234.5678"},
      {0.1, 20, "0.10000000000000000555"},
      {5e-324, 3, "0.000"},
      {1e20, 2, "100000000000000000000.00"},
      {3, 6, "3.000000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_fixed(c.value, c.decimals), c.expected) << c.expected;
  }
}

TEST(ToFixed, ExactExpansionReachesTheSmallestDenormal) {
  // 2^-1074 has 1074 fraction digits; its digit at position 100 is not yet
  // significant, so the result is all zeros, and halves deep in the
  // expansion are found exactly.
  EXPECT_EQ(to_fixed(5e-324, 100), "0." + std::string(100, '0'));
  // 2^-60 above one half stays above the half in the exact expansion, so it rounds up to 1.
  EXPECT_EQ(to_fixed(std::ldexp(1.0, -60) + 0.5, 0), "1");
  // 2^-54 below one half must not be mistaken for an exact half, so the result is 0.
  EXPECT_EQ(to_fixed(0.5 - std::ldexp(1.0, -54), 0), "0");
}

TEST(ValueToText, FollowsJavaScriptString) {
  // null gives no text (nullopt), and other values follow String(). Arrays join their elements
  // with commas, with null elements and empty arrays becoming empty. Any object becomes [object
  // Object]. The big integer shows that numbers go through number_to_text and lose the digits
  // beyond double precision.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"null", std::nullopt},
      {"true", "true"},
      {"false", "false"},
      {"1.0", "1"},
      {"-0.0", "0"},
      {"1e21", "1e+21"},
      {"-7", "-7"},
      {"12345678901234567890", "12345678901234567000"},
      {"\"\"", ""},
      {"\"a b\"", "a b"},
      {"[1,null,[2,3],\"a\"]", "1,,2,3,a"},
      {"[]", ""},
      {"[null]", ""},
      {"[[]]", ""},
      {"[{}]", "[object Object]"},
      {"[true,1.5]", "true,1.5"},
      {"{}", "[object Object]"},
      {"{\"a\":1}", "[object Object]"},
  };
  for (const auto& [json, expected] : cases) {
    const boost::json::value value = boost::json::parse(json);
    EXPECT_EQ(value_to_text(&value), expected) << json;
  }
  EXPECT_EQ(value_to_text(nullptr), std::nullopt);
}

TEST(JsonTruthy, FollowsJavaScriptTruthiness) {
  // Zero of either sign, the empty string, null and false are falsy. Texts such as "false" and "0"
  // are truthy, and so are empty containers.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"null", false}, {"false", false},
      {"true", true},  {"0", false},
      {"-0.0", false}, {"0.0", false},
      {"1", true},     {"-1", true},
      {"0.5", true},   {"18446744073709551615", true},
      {"\"\"", false}, {"\"false\"", true},
      {"\"0\"", true}, {"[]", true},
      {"{}", true},
  };
  for (const auto& [json, expected] : cases) {
    const boost::json::value value = boost::json::parse(json);
    EXPECT_EQ(json_truthy(&value), expected) << json;
  }
  EXPECT_FALSE(json_truthy(nullptr));
  // A NaN double is falsy, like zero.
  EXPECT_FALSE(json_truthy(boost::json::value(kNaN)));
}

TEST(ParseFloatPrefix, ReadsTheLongestNumericPrefix) {
  // The cases follow JavaScript parseFloat. Leading White_Space is skipped, then the longest
  // prefix that forms a decimal number is read, and an incomplete exponent is dropped rather than
  // failing. There is no hex, and only the case-sensitive word Infinity is accepted. Overflow
  // gives infinity, and underflow gives a zero that keeps its sign. Exponents too large for any
  // integer still resolve by the mantissa: 0 stays 0 and anything nonzero overflows.
  const std::vector<std::pair<std::string, double>> cases = {
      {"  -12.5e3xyz", -12500},
      {"0x10", 0},
      {"1e", 1},
      {"1e+", 1},
      {"1E-2", 0.01},
      {"1e-x", 1},
      {"1.5.3", 1.5},
      {"5.", 5},
      {".5", 0.5},
      {"+.5", 0.5},
      {"-.5e1", -5},
      {"-0", -0.0},
      {"007", 7},
      {"\t\n\xC2\xA0\xE3\x80\x80"
       "3",
       3},  // tab, line feed, U+00A0, U+3000
      {"\xEF\xBB\xBF"
       "3",
       kNaN},  // U+FEFF is not White_Space
      {"Infinity", kInf},
      {"+Infinity", kInf},
      {"-Infinityx", -kInf},
      {"infinity", kNaN},
      {"inf", kNaN},
      {"NaN", kNaN},
      {"", kNaN},
      {"-", kNaN},
      {".", kNaN},
      {"e5", kNaN},
      {".e1", kNaN},
      {"+-1", kNaN},
      {"1e1000", kInf},
      {"-1e1000", -kInf},
      {"1e-1000", 0},
      {"-1e-1000", -0.0},
      {"4.9406564584124654e-324", 5e-324},
      {"2.2250738585072011e-308", 2.2250738585072011e-308},
      {"0.1000000000000000055511151231257827", 0.1},
      {"0e99999999999999999999", 0},
      {"0.0000000001e99999999999999999999", kInf},
      {"123456789012345678901234567890e-330", 1.2345678901234567e-301},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_TRUE(same_double(expected, parse_float_prefix(text))) << '"' << text << '"';
  }
}

TEST(ParseIntPrefix, ReadsSignAndLeadingDigits) {
  // Reads an optional sign, then base-10 digits up to the first non-digit: 12.9 gives 12, 1e3
  // gives 1 and 0x1A gives 0. No digits at all gives NaN. The digit run is converted as a whole,
  // so 9007199254740993 rounds to the nearest double and 400 nines overflow to infinity.
  const std::vector<std::pair<std::string, double>> cases = {
      {"", kNaN},
      {"+", kNaN},
      {"-", kNaN},
      {"  -7x", -7},
      {" 42abc", 42},
      {"12.9", 12},
      {"1e3", 1},
      {"0x1A", 0},
      {"-0", -0.0},
      {"+15", 15},
      {"abc", kNaN},
      {"\xE2\x80\xA8"
       "9",
       9},  // U+2028
      {"9007199254740993", 9007199254740992.0},
      {"12345678901234567890123", 1.2345678901234568e22},
      {std::string(400, '9'), kInf},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_TRUE(same_double(expected, parse_int_prefix(text))) << '"' << text << '"';
  }
}

TEST(ParseDecimalLiteral, AcceptsWholeLiteralsOnly) {
  // Unlike the prefix parsers, the whole text must be a literal once White_Space is trimmed from
  // both ends. The words inf, infinity and nan are accepted in any letter case, with or without a
  // sign. Out-of-range exponents saturate to infinity or underflow to zero.
  const std::vector<std::pair<std::string, double>> accepted = {
      {"1", 1},
      {" 0.25 ", 0.25},
      {"\xC2\xA0"
       "1.5\xE2\x80\x83",
       1.5},  // U+00A0 and U+2003 around it
      {"+2", 2},
      {"-2", -2},
      {"5.", 5},
      {".5", 0.5},
      {"1e-3", 0.001},
      {"1E+3", 1000},
      {"inf", kInf},
      {"-Infinity", -kInf},
      {"INFINITY", kInf},
      {"+iNf", kInf},
      {"NaN", kNaN},
      {"-nan", kNaN},
      {"1e999", kInf},
      {"-1e999", -kInf},
      {"1e-999", 0},
  };
  for (const auto& [text, expected] : accepted) {
    const auto parsed = parse_decimal_literal(text);
    ASSERT_TRUE(parsed.has_value()) << '"' << text << '"';
    EXPECT_TRUE(same_double(expected, *parsed)) << '"' << text << '"';
  }
  // The text is rejected for trailing characters, an inner space, hex, a digit separator, a
  // partial word, or a leading code point that is not White_Space.
  const std::vector<std::string> rejected = {
      "",
      " ",
      ".",
      "+",
      "-",
      "1e",
      "1e+",
      "e1",
      "1.5.3",
      "1 2",
      "12abc",
      "0x10",
      "infin",
      "nanx",
      "++1",
      "1_000",
      "\xEF\xBB\xBF"
      "1",
  };
  for (const auto& text : rejected)
    EXPECT_EQ(parse_decimal_literal(text), std::nullopt) << '"' << text << '"';
}

TEST(RoundHalfUp, RoundsHalvesUpward) {
  // Halves always go toward positive infinity, so -2.5 gives -2. 0.49999999999999994 must give 0;
  // adding 0.5 and flooring would give 1, because that sum rounds to 1.0. 4503599627370495.5 sits
  // just below 2^52, where a half is still representable.
  const std::vector<std::pair<double, double>> cases = {
      {2.5, 3},
      {2.4999, 2},
      {-2.5, -2},
      {-2.6, -3},
      {0.5, 1},
      {0.49999999999999994, 0},
      {4503599627370495.5, 4503599627370496.0},
      {kInf, kInf},
      {-kInf, -kInf},
      {kNaN, kNaN},
      {7, 7},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_TRUE(same_double(expected, round_half_up(value))) << number_to_text(value);
  }
}

TEST(StableMergeSort, KeepsInputOrderOfEqualAndIncomparableElements) {
  // Sort (key, position) pairs by key only and check positions of equal keys.
  std::vector<std::pair<int, int>> records = {{3, 0}, {1, 1}, {3, 2}, {2, 3},
                                              {1, 4}, {3, 5}, {2, 6}};
  // Records are compared by first only, so equal keys must keep their original second positions.
  stable_merge_sort(records, [](const auto& a, const auto& b) { return a.first < b.first; });
  const std::vector<std::pair<int, int>> expected = {{1, 1}, {1, 4}, {2, 3}, {2, 6},
                                                     {3, 0}, {3, 2}, {3, 5}};
  EXPECT_EQ(records, expected);

  // A single element, even NaN, and an empty vector must pass through unchanged.
  std::vector<double> one = {kNaN};
  stable_merge_sort(one, DoubleAscending{});
  EXPECT_TRUE(std::isnan(one[0]));

  std::vector<double> empty;
  stable_merge_sort(empty, DoubleAscending{});
  EXPECT_TRUE(empty.empty());
}

TEST(StableMergeSort, DoublesWithNaNFollowTheFixedMergePattern) {
  // Expected orders stepped through the split-and-merge by hand: a NaN never
  // compares less and nothing compares less than it, so a merge takes the
  // left run's element whenever either side is NaN. -0 and +0 are equal.
  const std::vector<std::pair<std::vector<double>, std::vector<double>>> cases = {
      {{3, kNaN, 1, 2}, {1, 2, 3, kNaN}},
      {{kNaN, 3, 2, 1}, {kNaN, 1, 2, 3}},
      {{kNaN, 2, 1, kNaN, 0, 3}, {kNaN, 1, 2, kNaN, 0, 3}},
      {{2, 1, kNaN}, {1, 2, kNaN}},
      {{3, 2, 1, kNaN, 0}, {1, 2, 3, kNaN, 0}},
      {{5, -0.0, 0.0, -1}, {-1, -0.0, 0.0, 5}},
  };
  // input is taken by value, so each case sorts its own copy in place. The span overload is given
  // a scratch buffer sized to match the input.
  for (auto [input, expected] : cases) {
    std::vector<double> scratch(input.size());
    stable_merge_sort(std::span<double>(input), std::span<double>(scratch), DoubleAscending{});
    ASSERT_EQ(input.size(), expected.size());
    for (std::size_t i = 0; i < input.size(); ++i)
      EXPECT_TRUE(same_double(expected[i], input[i])) << i;
  }
}

}  // namespace
}  // namespace korvex

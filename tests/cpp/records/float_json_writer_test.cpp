/*
 * Tests the text form of doubles and the writer for whole documents. A double's text keeps a
 * decimal point or an exponent. Documents are written in an indented layout that keeps integers
 * and doubles apart. Each finite number's text is read back to check that it gives the same double
 * and still reads as a double.
 */
#include "records/float_json_writer.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "records/json_text.h"

namespace korvex {
namespace {

TEST(FloatJsonNumberText, KeepsTheDecimalPointAndSwitchesToExponentsAtTheEnds) {
  struct Case {
    double value;
    const char* text;
  };
  // Plain notation holds from 1e-5 up to just below 1e16. Outside that range the text switches to
  // an exponent without a plus sign or leading zeros. NaN and infinities have no JSON number and
  // become null.
  const Case cases[] = {
      {3.0, "3.0"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {0.1 + 0.2, "0.30000000000000004"},
      {-12.5, "-12.5"},
      {1234e7, "12340000000.0"},
      {1e15, "1000000000000000.0"},
      {1234567890123456.0, "1234567890123456.0"},
      {1e16, "1e16"},
      {1.5e17, "1.5e17"},
      {1e-5, "0.00001"},
      {1.25e-5, "0.0000125"},
      {1e-6, "1e-6"},
      {-2.5e-7, "-2.5e-7"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {std::nan(""), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const Case& c : cases) {
    const std::string text = float_json_number_text(c.value);
    EXPECT_EQ(text, c.text);
    // NaN and infinity are skipped because their text, null, cannot read back as a double.
    if (std::isfinite(c.value)) {
      // Every text reads back as the same double, kept a double.
      const auto read = read_json_document(text);
      ASSERT_TRUE(read.has_value()) << text;
      ASSERT_TRUE(read->is_double()) << text;
      EXPECT_EQ(read->get_double(), c.value) << text;
    }
  }
}

TEST(ToFloatJsonText, PrettyLayoutWithIntegersAndDoublesApart) {
  const auto document = read_json_document(
      R"({"n": 3, "d": 3.0, "big": 18446744073709551615, "neg": -4, "s": "é\"\n",)"
      R"( "a": [], "o": {}, "list": [1, 2.5, null, true, {"k": [false]}]})");
  ASSERT_TRUE(document.has_value());
  // Each level is indented two spaces and each element sits on its own line, while empty arrays
  // and objects stay [] and {}. 3 stays an integer and 3.0 a double. 18446744073709551615, the
  // largest 64-bit unsigned value, is written exactly.
  EXPECT_EQ(to_float_json_text(*document),
            "{\n"
            "  \"n\": 3,\n"
            "  \"d\": 3.0,\n"
            "  \"big\": 18446744073709551615,\n"
            "  \"neg\": -4,\n"
            "  \"s\": \"é\\\"\\n\",\n"
            "  \"a\": [],\n"
            "  \"o\": {},\n"
            "  \"list\": [\n"
            "    1,\n"
            "    2.5,\n"
            "    null,\n"
            "    true,\n"
            "    {\n"
            "      \"k\": [\n"
            "        false\n"
            "      ]\n"
            "    }\n"
            "  ]\n"
            "}");
}

}  // namespace
}  // namespace korvex

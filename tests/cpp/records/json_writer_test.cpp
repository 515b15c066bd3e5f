/*
 * Tests the JSON text writer. to_json_text renders scalars with JavaScript-style number layout and
 * writes non-finite doubles as null. write_json_string appends an escaped, quoted string.
 * Containers come out either compact or indented by two spaces. write_json_text and
 * write_json_indent take a starting depth so nested output lines up. The object helpers replace an
 * existing key in place and append a new one. The container cases are built with
 * read_json_document, so they also rely on that reader accepting the given texts.
 */
#include "records/json_writer.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/json_text.h"

namespace korvex {
namespace {

namespace json = boost::json;

// Non-finite doubles, used to check that the writer outputs null rather than a number token.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(WriteJsonText, ScalarsFollowJavaScript) {
  struct Case {
    json::value value;
    std::string text;
  };
  // Each scalar must render the same in compact and pretty mode, since indentation only affects
  // containers. -0.0 loses its sign, and 1e21 is the first power of ten written in exponent form.
  // The unsigned 64-bit maximum and the signed minimum print exactly, without going through
  // double.
  const std::vector<Case> cases = {
      {nullptr, "null"},
      {true, "true"},
      {false, "false"},
      {json::value(std::uint64_t{18446744073709551615ULL}), "18446744073709551615"},
      {json::value(std::int64_t{INT64_MIN}), "-9223372036854775808"},
      {json::value(std::int64_t{0}), "0"},
      {1.0, "1"},
      {-0.0, "0"},
      {1e21, "1e+21"},
      {1e20, "100000000000000000000"},
      {0.1 + 0.2, "0.30000000000000004"},
      {-1.5e-7, "-1.5e-7"},
      {kNaN, "null"},
      {kInf, "null"},
      {-kInf, "null"},
      {"", "\"\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_json_text(c.value, false), c.text);
    EXPECT_EQ(to_json_text(c.value, true), c.text);
  }
}

TEST(WriteJsonText, EscapesOnlyQuoteBackslashAndControls) {
  struct Case {
    std::string text;
    std::string written;
  };
  const std::vector<Case> cases = {
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\t\x01\xC3\xA9", "\"\\t\\u0001\xC3\xA9\""},
      {"/\x7F\xE2\x80\xA8\xE2\x80\xA9\xF0\x9F\x98\x80",
       "\"/\x7F\xE2\x80\xA8\xE2\x80\xA9\xF0\x9F\x98\x80\""},
      {"plain text", "\"plain text\""},
  };
  for (const auto& c : cases) {
    // Starting from "x" checks that write_json_string appends to the buffer rather than replacing
    // it.
    std::string out = "x";
    write_json_string(out, c.text);
    EXPECT_EQ(out, "x" + c.written);
  }
}

TEST(WriteJsonText, ContainersCompactAndPretty) {
  struct Case {
    std::string document;
    std::string compact;
    std::string pretty;
  };
  // The last case checks that key order is kept as read, not sorted: z stays before a.
  const std::vector<Case> cases = {
      {"[]", "[]", "[]"},
      {"{}", "{}", "{}"},
      {R"({"a":[1,{}]})", R"({"a":[1,{}]})", "{\n  \"a\": [\n    1,\n    {}\n  ]\n}"},
      {R"([[],{"k":"v","n":null}])", R"([[],{"k":"v","n":null}])",
       "[\n  [],\n  {\n    \"k\": \"v\",\n    \"n\": null\n  }\n]"},
      {R"({"z":1,"a":2.5})", R"({"z":1,"a":2.5})", "{\n  \"z\": 1,\n  \"a\": 2.5\n}"},
  };
  for (const auto& c : cases) {
    const auto value = read_json_document(c.document);
    ASSERT_TRUE(value.has_value()) << c.document;
    EXPECT_EQ(to_json_text(*value, false), c.compact);
    EXPECT_EQ(to_json_text(*value, true), c.pretty);
  }
}

TEST(WriteJsonText, NestedDepthIndentsFromTheGivenLevel) {
  std::string out;
  // At depth 2 the array's element sits three levels in (6 spaces) and the closing bracket two
  // levels in (4 spaces).
  write_json_text(out, json::array{1}, true, 2);
  EXPECT_EQ(out, "[\n      1\n    ]");

  std::string indent;
  // With pretty on, write_json_indent adds a newline plus two spaces per level, so 3 levels gives
  // 6 spaces. With pretty off it adds nothing, so the second call leaves the text unchanged.
  write_json_indent(indent, true, 3);
  write_json_indent(indent, false, 3);
  EXPECT_EQ(indent, "\n      ");
}

TEST(ObjectBuilder, SetsInPlaceAppendsNewAndNullsNonFinite) {
  json::object object;
  add_number_field(object, "a", 1.5);
  add_optional_text_field(object, "b", std::string("text"));
  // A nullopt text adds no member at all, so "missing" never appears in the output.
  add_optional_text_field(object, "missing", std::nullopt);
  add_number_field(object, "c", kNaN);
  add_number_field(object, "d", -kInf);
  // Setting an existing key replaces its value where it stands, so a stays first in the output
  // instead of moving after d.
  add_number_field(object, "a", 2.0);
  add_optional_text_field(object, "b", std::string(""));
  EXPECT_EQ(to_json_text(object, false), R"({"a":2,"b":"","c":null,"d":null})");
  // The replacement 2.0 stays a double even though it prints as 2.
  EXPECT_TRUE(object.at("a").is_double());
}

}  // namespace
}  // namespace korvex

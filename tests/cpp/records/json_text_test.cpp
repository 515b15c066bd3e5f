/*
 * Checks read_json_document's number handling and errors against exact expectations. Integers keep
 * int64 or uint64 kind where they fit. Decimal texts, both fixed and thousands of random ones,
 * must give the same double bits as glibc's strtod. Further tests pin down signed zeros from
 * underflow, member order with duplicates, UTF-8 and escapes, the 127-level nesting limit, and
 * zeros or values with exponents beyond the int range. Error texts are checked word for word, with
 * their 1-based line and column, and parse_json_text is checked for adding its prefix to them.
 */
#include "records/json_text.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace korvex {
namespace {

namespace json = boost::json;

// Copies the double's bytes so that tests compare exact bit patterns; this tells 0.0 from -0.0 and
// catches a result that is one unit off.
std::uint64_t bits_of(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// glibc's strtod is correctly rounded in the C locale, which tests run in.
double reference_double(const std::string& text) {
  return std::strtod(text.c_str(), nullptr);
}

// On failure the EXPECT records the first 200 characters of the text and the reader's error, and a
// null value is returned so the test can go on; error() is read only when there is no value.
json::value parse_ok(const std::string& text) {
  auto result = read_json_document(text);
  EXPECT_TRUE(result.has_value()) << text.substr(0, 200) << ": " << (result ? "" : result.error());
  return result ? std::move(*result) : json::value();
}

// Non-negative integers above the int64 maximum, up to the uint64 maximum, become uint64. Anything
// beyond either end becomes a double, and so does any fraction or exponent, even "0e0".
TEST(ReadJsonDocument, IntegersKeepTheirKind) {
  struct Case {
    std::string text;
    json::kind kind;
  };
  const std::vector<Case> cases = {
      {"0", json::kind::int64},
      {"-0", json::kind::int64},
      {"42", json::kind::int64},
      {"-9223372036854775808", json::kind::int64},
      {"9223372036854775807", json::kind::int64},
      {"9223372036854775808", json::kind::uint64},
      {"18446744073709551615", json::kind::uint64},
      {"9007199254740993", json::kind::int64},
      {"18446744073709551616", json::kind::double_},
      {"-9223372036854775809", json::kind::double_},
      {"1.0", json::kind::double_},
      {"1e2", json::kind::double_},
      {"0e0", json::kind::double_},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_ok(c.text).kind(), c.kind) << c.text;

  // The kinds alone could hide a wrong value at the edges, so the exact values are checked too.
  EXPECT_EQ(parse_ok("18446744073709551615").get_uint64(), 18446744073709551615ULL);
  EXPECT_EQ(parse_ok("-9223372036854775808").get_int64(), INT64_MIN);
  EXPECT_EQ(parse_ok("9007199254740993").get_int64(), 9007199254740993LL);
  EXPECT_EQ(parse_ok("18446744073709551616").get_double(), 18446744073709551616.0);
}

TEST(ReadJsonDocument, DoublesAreCorrectlyRounded) {
  const std::vector<std::string> cases = {
      "2.2250738585072011e-308",  // read one unit off by Boost's own conversion
      "2.2250738585072012e-308",
      "0.1",
      "0.30000000000000004",
      "1.7976931348623157e308",
      "4.9406564584124654e-324",
      "5e-324",
      "3.141592653589793238462643383279502884197",
      "123456789012345678901234567890.5",
      "9007199254740993.0",
      "0.000000000000000000000000000000000000000000001",
      "7.038531e-26",
      "1.00000000000000011102230246251565404236316680908203125",
      "-2.5e-310",
  };
  // Each text is read twice: on its own, where it ends the input, and as the first element of a
  // two-element array.
  for (const auto& text : cases) {
    // Each also stands inside an array, where the text does not end the input.
    for (const auto& document : {text, "[" + text + ", 1]"}) {
      const json::value value = parse_ok(document);
      // In the array form the number is element 0; the plain form is the number itself.
      const json::value& number = value.is_array() ? value.get_array()[0] : value;
      ASSERT_TRUE(number.is_double()) << document;
      // strtod on the bare text is the reference, so both forms must give exactly the same bits.
      EXPECT_EQ(bits_of(number.get_double()), bits_of(reference_double(text))) << document;
    }
  }
}

// Random decimals of 1 to 24 significant digits, with exponents from -340 to 310, are joined into
// one array and read in a single pass. Each element is then compared by bits with strtod.
TEST(ReadJsonDocument, RandomDecimalsMatchCorrectRounding) {
  std::mt19937_64 random(20240601);
  std::uniform_int_distribution<int> digit(0, 9);
  std::uniform_int_distribution<int> length(1, 24);
  std::uniform_int_distribution<int> exponent(-340, 310);
  std::string document = "[";
  std::vector<std::string> texts;
  for (int i = 0; i < 20000; ++i) {
    // The first digit is 1 to 9, so no text starts with a zero that would make it "01"-style
    // invalid.
    std::string text = std::to_string(1 + digit(random) % 9);
    const int digits = length(random);
    for (int d = 1; d < digits; ++d) text += static_cast<char>('0' + digit(random));
    // Every third text with more than one digit gets a point after its first digit: "3141e5"
    // becomes "3.141e5".
    if (digits > 1 && i % 3 == 0) text.insert(1, ".");
    text += fmt::format("e{}", exponent(random));
    const double reference = reference_double(text);
    // Texts that strtod makes infinite are left out of both texts and the document, so document
    // element i always matches texts[i]. Underflow to zero or to subnormals stays in.
    if (std::isinf(reference)) continue;
    texts.push_back(text);
    // A comma goes before every text but the first that was kept.
    document += (texts.size() > 1 ? "," : "") + text;
  }
  document += "]";
  const json::value value = parse_ok(document);
  const json::array& numbers = value.get_array();
  ASSERT_EQ(numbers.size(), texts.size());
  int mismatches = 0;
  // Every mismatch is counted, but only the first five are reported, to keep the output short; the
  // count is checked below.
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (bits_of(numbers[i].get_double()) != bits_of(reference_double(texts[i])) &&
        ++mismatches <= 5)
      ADD_FAILURE() << texts[i];
  }
  EXPECT_EQ(mismatches, 0);
}

// All four values equal 0.0 under ==, so signbit is what shows that -1e-400 and -0.0 keep their
// minus sign.
TEST(ReadJsonDocument, UnderflowGivesSignedZero) {
  const json::value value = parse_ok("[1e-400, -1e-400, 0.0, -0.0]");
  const json::array& numbers = value.get_array();
  const std::vector<bool> negative = {false, true, false, true};
  for (std::size_t i = 0; i < negative.size(); ++i) {
    ASSERT_TRUE(numbers[i].is_double());
    EXPECT_EQ(numbers[i].get_double(), 0.0);
    EXPECT_EQ(std::signbit(numbers[i].get_double()), negative[i]) << i;
  }
}

// "b" stays in its first place but takes the 3 from its later duplicate, so the keys read b, a, c
// and the object holds three members.
TEST(ReadJsonDocument, ObjectsKeepOrderAndLastDuplicateWinsInPlace) {
  const json::value value = parse_ok(R"({"b":1,"a":2,"b":3,"c":{"z":null,"y":[true,false]}})");
  const json::object& object = value.get_object();
  std::vector<std::string> keys;
  for (const auto& member : object) keys.emplace_back(member.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(object.at("b").as_int64(), 3);
  EXPECT_EQ(object.at("c").at("y").at(0).as_bool(), true);
}

// The raw UTF-8 and the escaped form of each character decode to the same bytes, so the expected
// string holds each byte sequence twice and ends in a newline.
TEST(ReadJsonDocument, AcceptsSurroundingWhitespaceAndUtf8) {
  const json::value value =
      parse_ok(" \t\r\n [\"\xC3\xA9\\u00e9\xF0\x9F\x98\x80\\ud83d\\ude00\\n\"] \n ");
  EXPECT_EQ(value.at(0).as_string(), "\xC3\xA9\xC3\xA9\xF0\x9F\x98\x80\xF0\x9F\x98\x80\n");
}

// 127 nested arrays and 127 nested objects are both accepted.
TEST(ReadJsonDocument, NestingUpTo127Levels) {
  const std::string deepest = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(read_json_document(deepest).has_value());
  const std::string objects = [] {
    std::string text;
    for (int i = 0; i < 127; ++i) text += "{\"a\":";
    return text + "1" + std::string(127, '}');
  }();
  EXPECT_TRUE(read_json_document(objects).has_value());

  const std::string too_deep = std::string(128, '[') + std::string(128, ']');
  // At 128 levels reading stops at the 128th '[', which is column 128.
  EXPECT_EQ(read_json_document(too_deep).error(), "recursion limit exceeded at line 1 column 128");
}

TEST(ReadJsonDocument, ErrorsNameReasonLineAndColumn) {
  struct Case {
    std::string text;
    std::string error;
  };
  // Columns are 1-based and point where the reader stopped. "   " fails at column 4, just past the
  // spaces; "[1,]" fails at the ']' in column 4; "1e400" is reported at column 6, one past its
  // last character.
  const std::vector<Case> cases = {
      {"", "EOF while parsing a value at line 1 column 1"},
      {"   ", "EOF while parsing a value at line 1 column 4"},
      {"NaN", "expected value at line 1 column 1"},
      {"Infinity", "expected value at line 1 column 1"},
      {"-Infinity", "invalid number at line 1 column 2"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[1.]", "invalid number at line 1 column 4"},
      {"[01]", "invalid number at line 1 column 3"},
      {"[truex]", "invalid literal at line 1 column 6"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"[1]//comment", "trailing characters at line 1 column 4"},
      {"[1,/*c*/2]", "expected value at line 1 column 4"},
      {"1e400", "number out of range at line 1 column 6"},
      {"[-1e400]", "number out of range at line 1 column 8"},
      // An exponent counts by its value however long it is, and a number out of range is
      // reported at its end; a zero's exponent changes no place of a later fault.
      {"[1e99999999999]", "number out of range at line 1 column 15"},
      {"[-1e2147483648]", "number out of range at line 1 column 15"},
      {"[0.01e311]", "number out of range at line 1 column 10"},
      {"[0.0000001e+00000000000000000400]", "number out of range at line 1 column 33"},
      {"[1e99999999999.5]", "number out of range at line 1 column 15"},
      {"[1e99999999999", "number out of range at line 1 column 15"},
      {"[0e99999999999, 1e99999999999]", "number out of range at line 1 column 30"},
      {"[0e99999999999 1]", "expected `,` or `]` at line 1 column 16"},
      {"[0e99999999999.5]", "invalid number at line 1 column 15"},
      {"[0e9.5]", "invalid number at line 1 column 5"},
      {"\"abc", "EOF while parsing a string at line 1 column 5"},
      {"[1,", "EOF while parsing a list at line 1 column 4"},
      {"{\"a\":", "EOF while parsing an object at line 1 column 6"},
      {"\"\\q\"", "invalid escape at line 1 column 3"},
      {"\"a\x01\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"[\"a\xFF\"]", "invalid UTF-8 in string at line 1 column 4"},
      {"\xEF\xBB\xBF[]", "expected value at line 1 column 1"},
      {"{\n  \"a\": [\n    1,\n    x\n  ]\n}", "expected value at line 4 column 5"},
      // The column counts characters: the two-byte é counts once.
      {"[\"\xC3\xA9\", x]", "expected value at line 1 column 7"},
  };
  // ASSERT_FALSE ends the test before error() is called on a result that holds a value.
  for (const auto& c : cases) {
    const auto result = read_json_document(c.text);
    ASSERT_FALSE(result.has_value()) << c.text;
    EXPECT_EQ(result.error(), c.error) << c.text;
  }
}

// A zero is zero whatever its exponent, as the streamed reader and std::from_chars read it:
// a double 0 with the sign of the text, also when the exponent is beyond the int range. Texts in
// strings that look like such numbers stay as they are.
TEST(ReadJsonDocument, ZeroWithAnyExponentIsZero) {
  // Zeros with huge exponents of either sign must read as zeros. The string and the key hold the
  // same text but must stay untouched; the key includes an escaped quote.
  const auto document = read_json_document(
      "[0E+9001042867201, -0e-04999999999999, 0.000e99999999999, 0e400, "
      "\"0e99999999999\", {\"k\\\"0e99999999999\": -0.0E+12345678901234567890}]");
  ASSERT_TRUE(document.has_value()) << document.error();
  const json::array& values = document->as_array();
  // A zero must be a double, equal to 0, and have the expected sign bit; == alone would accept
  // either sign.
  const auto is_zero = [](const json::value& value, bool negative) {
    return value.is_double() && value.get_double() == 0 &&
           std::signbit(value.get_double()) == negative;
  };
  EXPECT_TRUE(is_zero(values[0], false));
  EXPECT_TRUE(is_zero(values[1], true));
  EXPECT_TRUE(is_zero(values[2], false));
  EXPECT_TRUE(is_zero(values[3], false));
  // Inside a string the number-like text is kept as plain characters.
  EXPECT_EQ(values[4], json::value("0e99999999999"));
  EXPECT_TRUE(is_zero(values[5].as_object().at("k\"0e99999999999"), true));
}

// An exponent beyond the int range is read by its value like any other: a number of 1 or more
// is out of range (see above), a smaller one rounds to a zero of its sign, and leading zeros
// count for nothing.
TEST(ReadJsonDocument, LongExponentsCountByTheirValue) {
  struct Case {
    std::string text;
    double value;
  };
  // Each long exponent counts by its value. "0.0000000001e…309" is 1e-10 times 1e309, which gives
  // 1e299. "100e-326" is 1e-324, which rounds to 0 because it lies below half of the smallest
  // subnormal. A string of 300 zeros after the 1 cancels e-300 and gives exactly 1.
  const std::vector<Case> cases = {
      {"1e00000000001", 10},
      {"-25e-0000000000000000000001", -2.5},
      {"0.0000000001e0000000000000000000309", 1e299},
      {"1" + std::string(300, '0') + "e-0000000000300", 1},
      {"1e-0000000000000000400", 0},
      {"0.1e-99999999999", 0},
      {"-0.1e-99999999999", -0.0},
      {"123.456e-2147483649", 0},
      {"100e-326", 0},
  };
  for (const auto& c : cases) {
    const json::value value = parse_ok("[" + c.text + "]");
    ASSERT_TRUE(value.at(0).is_double()) << c.text;
    // Bits are compared so that the expected -0.0 for "-0.1e-99999999999" is checked for its sign,
    // which EXPECT_EQ on doubles would miss.
    EXPECT_EQ(bits_of(value.at(0).get_double()), bits_of(c.value)) << c.text;
  }
}

// parse_json_text puts "Invalid JSON: " before the reader's message and, on success, returns the
// parsed value.
TEST(ParseJsonText, PrefixesTheReaderError) {
  EXPECT_EQ(parse_json_text("{").error(),
            "Invalid JSON: EOF while parsing an object at line 1 column 2");
  const auto value = parse_json_text("[1]");
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->at(0).as_int64(), 1);
}

}  // namespace
}  // namespace korvex

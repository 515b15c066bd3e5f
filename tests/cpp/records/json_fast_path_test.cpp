// read_json_document skips Boost's own UTF-8 check when a separate pass finds
// the text well-formed, and may build the
// document in an arena. These tests compare it with the plain reading, where
// Boost checks every string itself, on the fixtures and on many random and
// mutated documents: same outcome, same values with the same number kinds
// (bit for bit for doubles), same error texts.

#include <bit>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/json/monotonic_resource.hpp>

#include "records/file_io.h"
#include "records/json_text.h"
#include "records/text_width.h"

namespace korvex {
namespace {

namespace json = boost::json;

// Equal values of equal kinds; doubles compared by their bits, so that -0.0
// and 0.0 differ, and objects compared in member order.
::testing::AssertionResult same_value(const json::value& a, const json::value& b,
                                      const std::string& where = "$") {
  if (a.kind() != b.kind()) {
    return ::testing::AssertionFailure() << where << ": kinds " << json::to_string(a.kind())
                                         << " and " << json::to_string(b.kind());
  }
  switch (a.kind()) {
    case json::kind::null:
      return ::testing::AssertionSuccess();
    case json::kind::bool_:
      if (a.get_bool() == b.get_bool()) return ::testing::AssertionSuccess();
      break;
    case json::kind::int64:
      if (a.get_int64() == b.get_int64()) return ::testing::AssertionSuccess();
      break;
    case json::kind::uint64:
      if (a.get_uint64() == b.get_uint64()) return ::testing::AssertionSuccess();
      break;
    case json::kind::double_:
      if (std::bit_cast<std::uint64_t>(a.get_double()) ==
          std::bit_cast<std::uint64_t>(b.get_double())) {
        return ::testing::AssertionSuccess();
      }
      break;
    case json::kind::string:
      if (a.get_string() == b.get_string()) return ::testing::AssertionSuccess();
      break;
    case json::kind::array: {
      const auto& x = a.get_array();
      const auto& y = b.get_array();
      if (x.size() != y.size()) break;
      for (std::size_t i = 0; i < x.size(); ++i) {
        auto r = same_value(x[i], y[i], where + "[" + std::to_string(i) + "]");
        if (!r) return r;
      }
      return ::testing::AssertionSuccess();
    }
    case json::kind::object: {
      const auto& x = a.get_object();
      const auto& y = b.get_object();
      if (x.size() != y.size()) break;
      for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
        if (i->key() != j->key()) return ::testing::AssertionFailure() << where << ": keys differ";
        auto r = same_value(i->value(), j->value(), where + "." + std::string(i->key()));
        if (!r) return r;
      }
      return ::testing::AssertionSuccess();
    }
  }
  return ::testing::AssertionFailure() << where << ": values differ";
}

// The fast reading, on the heap and in an arena, gives what the plain one gives.
::testing::AssertionResult same_as_reference(std::string_view text) {
  const auto expected = detail::read_json_document_reference(text);
  json::monotonic_resource arena;
  for (const bool in_arena : {false, true}) {
    const auto actual = in_arena ? read_json_document(text, json::storage_ptr(&arena))
                                 : read_json_document(text);
    const char* how = in_arena ? " (arena)" : " (heap)";
    if (expected.has_value() != actual.has_value()) {
      return ::testing::AssertionFailure()
             << how << " outcome differs: " << (expected ? "ok" : expected.error()) << " vs "
             << (actual ? "ok" : actual.error());
    }
    if (!expected) {
      if (expected.error() != actual.error()) {
        return ::testing::AssertionFailure()
               << how << " error " << actual.error() << " instead of " << expected.error();
      }
      continue;
    }
    auto r = same_value(*expected, *actual);
    if (!r) return r << how;
  }
  return ::testing::AssertionSuccess();
}

TEST(JsonFastPath, FixturesReadAsBefore) {
  std::size_t files = 0;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(std::string(KORVEX_FIXTURES_DIR))) {
    if (!entry.is_regular_file()) continue;
    const std::string text = read_file_bytes(entry.path().string()).value();
    EXPECT_TRUE(same_as_reference(text)) << entry.path();
    ++files;
  }
  EXPECT_GT(files, 0u);
}

// Pieces that random documents are made of: every kind of number text the
// reader treats specially, and strings with escapes, non-ASCII characters
// and the UTF-8 faults the check must catch.
const std::vector<std::string> kNumbers = {
    "0", "-0", "1", "-1", "1.0", "-0.0", "0.1", "1e2", "1E+2", "-1e-2", "1e-400", "-1e-400",
    "1e400", "-1e400", "1.7976931348623157e308", "2.2250738585072014e-308", "4.9e-324",
    "9223372036854775807", "9223372036854775808", "-9223372036854775808",
    "-9223372036854775809", "18446744073709551615", "18446744073709551616",
    "123456789012345678901234567890", "0.30000000000000004", "01", "1.", ".5", "-", "1e",
    "2.5e-3", "100000000000000000000e-5"};

const std::vector<std::string> kStrings = {
    R"("")", R"("plain")", R"("caf\u00e9 \"q\" \\ \/ \b\f\n\r\t")", "\"café 東京 😀\"",
    R"("\ud83d\ude00")", R"("\ud800")", R"("\udc00x")", R"("\ud800\u0041")", R"("\u00")",
    R"("\x")", "\"tab\tinside\"", "\"\xC3\"", "\"\xC0\x80\"", "\"\xED\xA0\x80\"",
    "\"\xF4\x90\x80\x80\"", "\"\xE2\x82\"", "\"\xFF\"", "\"\xF0\x9F\x98\x80\"", "\"\x80\""};

class DocumentMaker {
 public:
  explicit DocumentMaker(std::uint32_t seed) : random_(seed) {}

  std::string value(int depth) {
    const int choice = pick(depth > 6 ? 6 : 9);
    switch (choice) {
      case 0:
      case 1:
        return kNumbers[pick(kNumbers.size())];
      case 2:
      case 3:
        return kStrings[pick(kStrings.size())];
      case 4:
        return std::vector<std::string>{"true", "false", "null"}[pick(3)];
      case 5:
        return random_number();
      case 6:
      case 7: {
        std::string out = "[";
        const int n = pick(5);
        for (int i = 0; i < n; ++i) out += (i ? ", " : "") + value(depth + 1);
        return out + "]";
      }
      default: {
        std::string out = "{\n";
        const int n = pick(5);
        for (int i = 0; i < n; ++i) {
          out += i ? ",\n  " : "  ";
          out += kStrings[pick(4)] + ": " + value(depth + 1);
        }
        return out + "}";
      }
    }
  }

  // A text changed in one of the ways that real damage takes.
  std::string mutate(std::string text) {
    if (text.empty()) return text;
    const std::size_t at = pick(text.size());
    switch (pick(5)) {
      case 0:
        text[at] = static_cast<char>(pick(256));
        break;
      case 1:
        text.erase(at, 1 + pick(3));
        break;
      case 2:
        text.insert(at, std::string(1, "{}[],:\"\\0-e.\x80\xC3\xED "[pick(16)]));
        break;
      case 3:
        text.resize(at);
        break;
      default:
        text.insert(at, kStrings[pick(kStrings.size())]);
        break;
    }
    return text;
  }

  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

 private:
  std::string random_number() {
    std::string out = pick(2) ? "-" : "";
    out += std::to_string(pick(2) ? pick(10) : pick(1000000000));
    if (pick(2)) out += "." + std::to_string(pick(100000));
    if (pick(2)) out += std::string("eE").substr(pick(2), 1) + (pick(2) ? "-" : "") + std::to_string(pick(400));
    return out;
  }

  std::mt19937 random_;
};

TEST(JsonFastPath, RandomAndMutatedDocumentsReadAsBefore) {
  DocumentMaker maker(20240611);
  for (int i = 0; i < 3000; ++i) {
    const std::string document = maker.value(0);
    ASSERT_TRUE(same_as_reference(document)) << document;
    const std::string damaged = maker.mutate(document);
    ASSERT_TRUE(same_as_reference(damaged)) << damaged;
  }
}

TEST(JsonFastPath, DepthLimitAsBefore) {
  for (const std::size_t depth : {126, 127, 128, 200}) {
    for (const char* inner : {"1", "\"\xC3\xA9\"", "\"\xC3\""}) {
      const std::string text = std::string(depth, '[') + inner + std::string(depth, ']');
      EXPECT_TRUE(same_as_reference(text)) << depth << " " << inner;
    }
  }
}

// In large texts too, a fault anywhere, before or after a syntax error, must
// give the error that the plain reading gives.
TEST(JsonFastPath, LargeTextsReadAsBefore) {
  DocumentMaker maker(7);
  std::string body;
  while (body.size() < (std::size_t{3} << 20)) {
    std::string element = maker.value(0);
    if (!detail::read_json_document_reference(element)) continue;
    body += (body.empty() ? "[\n" : ",\n") + element;
  }
  const std::string valid = body + "\n]\n";
  ASSERT_TRUE(detail::read_json_document_reference(valid).has_value());
  EXPECT_TRUE(same_as_reference(valid));

  const std::size_t middle = valid.size() / 2;
  const std::size_t in_string = valid.find("\"plain\"", middle) + 1;
  ASSERT_NE(in_string, std::string::npos + 1);
  struct Case {
    const char* name;
    std::string text;
  };
  std::string bad_late = valid;
  bad_late.replace(in_string, 1, "\xC3");
  std::string bad_early_syntax_late = bad_late;
  bad_early_syntax_late.insert(10, "}");
  std::string syntax_early_bad_late = valid;
  syntax_early_bad_late.replace(in_string, 1, "\xFF");
  syntax_early_bad_late.insert(2, ",");
  std::string truncated = valid.substr(0, valid.size() - 3);
  for (const Case& c : std::vector<Case>{{"invalid UTF-8 in a late string", bad_late},
                                         {"syntax error before invalid UTF-8", bad_early_syntax_late},
                                         {"trailing comma then invalid UTF-8", syntax_early_bad_late},
                                         {"truncated", truncated}}) {
    EXPECT_TRUE(same_as_reference(c.text)) << c.name;
  }
}

TEST(JsonFastPath, WellFormedUtf8AgreesWithTheDecoder) {
  std::mt19937 random(99);
  const std::string pieces[] = {"a",        "\xC3\xA9",         "\xE6\x9D\xB1", "\xF0\x9F\x98\x80",
                                "\xC0\x80", "\xED\xA0\x80",     "\xED\x9F\xBF", "\xF4\x8F\xBF\xBF",
                                "\xF4\x90", "\xE0\x9F\xBF",     "\xE0\xA0\x80", "\xF0\x8F\xBF\xBF",
                                "\x80",     "\xFE",             "\xC2",         "0123456789abcdef"};
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    const int n = static_cast<int>(random() % 40);
    for (int k = 0; k < n; ++k) text += pieces[random() % std::size(pieces)];
    // Mostly runs of ASCII long enough for the block skipping, with faults
    // at every offset within a block.
    if (random() % 2) text = std::string(random() % 40, 'x') + text;
    ASSERT_EQ(detail::is_well_formed_utf8(text), is_valid_utf8(text)) << i;
  }
}

}  // namespace
}  // namespace korvex

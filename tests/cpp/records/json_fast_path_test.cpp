// read_json_document skips Boost's own UTF-8 check when a separate pass finds
// the text well-formed, and may build the
// document in an arena. These tests compare it with the plain reading, where
// Boost checks every string itself, on the fixtures and on many random and
// mutated documents: same outcome, same values with the same number kinds
// (bit for bit for doubles), same error texts.

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/json/monotonic_resource.hpp>

#include "json_test_documents.h"
#include "records/json_text.h"
#include "records/text_width.h"
#include "system/file_io.h"

namespace korvex {
namespace {

namespace json = boost::json;
using testing_json::DocumentMaker;
using testing_json::same_value;

// The fast reading, on the heap and in an arena, gives what the plain one gives.
::testing::AssertionResult same_as_reference(std::string_view text) {
  const auto expected = detail::read_json_document_reference(text);
  json::monotonic_resource arena;
  for (const bool in_arena : {false, true}) {
    const auto actual =
        in_arena ? read_json_document(text, json::storage_ptr(&arena)) : read_json_document(text);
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
  for (const Case& c :
       std::vector<Case>{{"invalid UTF-8 in a late string", bad_late},
                         {"syntax error before invalid UTF-8", bad_early_syntax_late},
                         {"trailing comma then invalid UTF-8", syntax_early_bad_late},
                         {"truncated", truncated}}) {
    EXPECT_TRUE(same_as_reference(c.text)) << c.name;
  }
}

TEST(JsonFastPath, WellFormedUtf8AgreesWithTheDecoder) {
  std::mt19937 random(99);
  const std::string pieces[] = {"a",        "\xC3\xA9",     "\xE6\x9D\xB1", "\xF0\x9F\x98\x80",
                                "\xC0\x80", "\xED\xA0\x80", "\xED\x9F\xBF", "\xF4\x8F\xBF\xBF",
                                "\xF4\x90", "\xE0\x9F\xBF", "\xE0\xA0\x80", "\xF0\x8F\xBF\xBF",
                                "\x80",     "\xFE",         "\xC2",         "0123456789abcdef"};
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

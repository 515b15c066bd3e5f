// StreamedJsonDocument against read_json_document: whatever the streamed
// reading accepts, the outline with its lists put back element by element is
// the document read_json_document gives (same number kinds, doubles bit for
// bit, member order and duplicate keys as it keeps them), and it accepts
// nothing that read_json_document refuses. Checked on the fixtures, on
// edge cases, and on thousands of random and damaged documents.

#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/json/monotonic_resource.hpp>

#include "json_test_documents.h"
#include "records/json_stream.h"
#include "records/json_text.h"
#include "system/file_io.h"

namespace korvex {
namespace {

namespace json = boost::json;
using testing_json::DocumentMaker;
using testing_json::same_value;

const std::vector<JsonListPath> kLists = {{"results"}, {"results", "results"}};

// The text followed by the padding the streamed reader needs.
std::string padded(std::string_view text) {
  std::string copy;
  copy.reserve(text.size() + json_stream_padding);
  copy.assign(text);
  copy.append(json_stream_padding, ' ');
  copy.resize(text.size());
  return copy;
}

// The array at `path` in `value`, if there is one.
json::array* array_at(json::value& value, const JsonListPath& path) {
  json::value* current = &value;
  for (std::string_view key : path) {
    json::object* object = current->if_object();
    if (object == nullptr) return nullptr;
    current = object->if_contains(key);
    if (current == nullptr) return nullptr;
  }
  return current->if_array();
}

// Members that random documents and exports have, two levels deep.
const JsonFieldTree kKeep({{"a", {}, true},
                           {"results", {}},
                           {"plain", {{"a", {}}, {"caf\u00e9", {}}}},
                           {"config", {{"x", {}}}}});

// The element as the fields `tree` takes from it show it.
json::value pruned(json::value element, const JsonFieldTree* tree) {
  if (tree == nullptr) return element;
  std::vector<JsonField> fields(tree->size());
  tree->view(element, fields);
  return tree->pruned(fields);
}

// The document as the streamed reader gives it: the outline with its lists
// put back from the elements streamed, each pruned to the fields of `tree`;
// nothing when it declines.
std::optional<json::value> read_streamed(std::string_view text,
                                         const JsonFieldTree* tree = nullptr) {
  const std::string buffer = padded(text);
  auto document = StreamedJsonDocument::open(buffer);
  if (!document) return std::nullopt;
  std::vector<json::array> lists(kLists.size());
  bool in_order = true;
  std::optional<json::value> outline;
  if (tree == nullptr) {
    outline = document->read(kLists, [&](json::value& element, std::size_t list, std::size_t at) {
      in_order = in_order && at == lists[list].size();
      lists[list].push_back(json::value(element, json::storage_ptr()));
    });
  } else {
    const json::storage_ptr lasting = json::make_shared_resource<json::monotonic_resource>();
    bool lasting_storage = true;
    outline = document->read_fields(
        kLists, *tree, lasting, [&](std::span<JsonField> fields, std::size_t list, std::size_t at) {
          in_order = in_order && at == lists[list].size();
          for (std::size_t i = 0; i < fields.size(); ++i) {
            if (tree->lasting(i) && fields[i].value != nullptr) {
              lasting_storage = lasting_storage && fields[i].value->storage() == lasting;
            }
          }
          lists[list].push_back(tree->pruned(fields));
        });
    EXPECT_TRUE(lasting_storage);
  }
  if (!outline) return std::nullopt;
  EXPECT_TRUE(in_order);
  for (std::size_t i = 0; i < kLists.size(); ++i) {
    json::array* list = array_at(*outline, kLists[i]);
    if (list == nullptr) {
      EXPECT_TRUE(lists[i].empty());
      continue;
    }
    EXPECT_TRUE(list->empty());
    *list = std::move(lists[i]);
  }
  return outline;
}

// The expected document with the elements of its lists pruned.
json::value with_elements_pruned(json::value document, const JsonFieldTree* tree) {
  for (const JsonListPath& path : kLists) {
    json::array* list = array_at(document, path);
    if (list == nullptr) continue;
    for (json::value& element : *list) element = pruned(std::move(element), tree);
  }
  return document;
}

::testing::AssertionResult streamed_as_document(std::string_view text, bool must_accept = false,
                                                const JsonFieldTree* tree = nullptr) {
  auto expected = read_json_document(text);
  const auto streamed = read_streamed(text, tree);
  if (!streamed) {
    if (must_accept) return ::testing::AssertionFailure() << "declined a text it should read";
    return ::testing::AssertionSuccess();
  }
  if (!expected) {
    return ::testing::AssertionFailure()
           << "accepted a text read_json_document refuses: " << expected.error();
  }
  return same_value(with_elements_pruned(std::move(*expected), tree), *streamed);
}

TEST(JsonStream, EdgeCases) {
  struct Case {
    const char* text;
    bool accepted;  // the streamed reader reads it itself
  };
  const Case cases[] = {
      {R"({"results": [1, {"a": [true, false, null]}, "x", -0, 1.5e3]})", true},
      {R"({"results": {"results": [{"k": 1}, {"k": 2}], "stats": {}}, "config": []})", true},
      {R"({"results": []})", true},
      {R"({"results": {"results": []}})", true},
      {R"({"results": "none", "other": [1, 2]})", true},
      {R"({})", true},
      {" \n\t{\"results\": [1]} \r\n", true},
      // Escapes, non-ASCII text and keys that need unescaping.
      {R"({"results": [{"caf\u00e9 \"k\"": "\ud83d\ude00 \\ \/ \b\f\n\r\t \u0000", "東京": "😀"}]})",
       true},
      // Integers keep their kind at every edge; beyond uint64 they become doubles.
      {R"({"results": [0, -0, 9223372036854775807, 9223372036854775808, -9223372036854775808,
          -9223372036854775809, 18446744073709551615, 18446744073709551616, 1e2, -0.0,
          0.30000000000000004, 2.2250738585072014e-308, 4.9e-324, 1.7976931348623157e308]})",
       true},
      // Duplicate keys inside elements are kept as the document builder keeps them.
      {R"({"results": [{"a": 1, "a": 2, "b": {"c": 1, "c": [2]}}]})", true},
      // Declined, left to read_json_document: duplicates on a list's path,
      // numbers beyond the double range, lone surrogates, deep nesting.
      {R"({"results": [1], "results": [2]})", false},
      {R"({"results": {"results": [1], "results": [2]}})", false},
      // A zero is zero however large its exponent, in both readers.
      {R"({"results": [0E+9001042867201, -0e-04999999999999, {"a": 0.0e99999999999}]})", true},
      {R"({"results": [1e400]})", false},
      {R"({"results": [1e99999999999]})", false},
      {R"({"results": [1e-400]})", false},
      {R"({"results": ["\ud800"]})", false},
      {R"({"results": ["\udc00x"]})", false},
      {R"([{"results": [1]}])", false},
      {R"("text")", false},
      // Invalid: every one declined.
      {R"({"results": [1, 2,]})", false},
      {R"({"results": [1 2]})", false},
      {R"({"results": [1], })", false},
      {R"({"results" [1]})", false},
      {R"({"results": [tru]})", false},
      {R"({"results": [nulls]})", false},
      {R"({"results": [01]})", false},
      {R"({"results": [1.]})", false},
      {R"({"results": [-]})", false},
      {R"({"results": ["\x"]})", false},
      {"{\"results\": [\"tab\tinside\"]}", false},
      {"{\"results\": [\"\xC3\"]}", false},
      {R"({"results": [1]} {})", false},
      {R"({"results": [1]} x)", false},
      {R"({"results": [1])", false},
      {R"({"results": [1, {"a": 1]}])", false},
      {R"({"results": [1, "a": 2}]})", false},
      {R"({"results": [1}]})", false},
      {R"({"results": [{"a": "b" "c"}]})", false},
      {R"({"results": [{"a": 1]]})", false},
      {R"({"results": [true false]})", false},
      {"", false},
      // A byte-order mark is no JSON, wherever it stands and whatever simdjson makes of it.
      {"\xEF\xBB\xBF{\"results\": [1]}", false},
      {"\xEF\xBB\xBF\xEF\xBB\xBF{\"results\": [1]}", false},
      {" \xEF\xBB\xBF{\"results\": [1]}", false},
      {"{\"results\": [1]}\xEF\xBB\xBF", false},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(streamed_as_document(c.text, c.accepted)) << c.text;
    if (!c.accepted) {
      EXPECT_FALSE(read_streamed(c.text).has_value()) << c.text;
    }
  }
}

TEST(JsonStream, FieldsAreOnlyTheNamedMembers) {
  const JsonFieldTree tree({{"id", {}}, {"usage", {{"prompt", {}}}, true}, {"flag", {}}});
  struct Case {
    const char* text;
    bool accepted;
  };
  const Case cases[] = {
      {R"({"results": [{"id": 1, "text": "long", "usage": {"prompt": 3, "other": [1]}}, 7, []]})",
       true},
      {R"({"results": [{"usage": 5, "id": {"deep": {"er": null}}, "id": 2}]})", true},
      {R"({"results": [{"flag": true, "skipped": {"a": [1, 2, {"b": "\u00e9\n"}]}}]})", true},
      // A member seen twice counts as its last value, whatever the first was.
      {R"({"results": [{"usage": {"prompt": 1}, "usage": {"other": 2}, "flag": 1, "flag": {}}]})",
       true},
      {R"({"results": [{"usage": [1], "usage": {"prompt": 4, "prompt": "5"}}]})", true},
      // What is left out is still checked, so damage there is noticed.
      {R"({"results": [{"id": 1, "text": tru}]})", false},
      {R"({"results": [{"id": 1, "text": ["\x"]}]})", false},
      {R"({"results": [{"id": 1, "usage": {"other": 1e400}}]})", false},
      {R"({"results": [{"id": 1, "text": [1, 2,]}]})", false},
      {R"({"results": [{"id": 1, "text": {"a" 1}}]})", false},
      {R"({"results": [{"id": 1, "text": 12 13}]})", false},
      {R"({"results": [{"id": 1, "text": nulls}]})", false},
      {R"({"results": [{"id": 01}]})", false},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(streamed_as_document(c.text, c.accepted, &tree)) << c.text;
    if (!c.accepted) {
      EXPECT_FALSE(read_streamed(c.text, &tree).has_value()) << c.text;
    }
  }
}

TEST(JsonStream, FieldTreeFindsEveryMemberByItsKey) {
  // Keys that share lengths and first and last letters, and keys that are absent.
  std::vector<JsonKeep> members;
  std::vector<std::string> keys;
  for (const char* key : {"a",          "b",
                          "ab",         "ba",
                          "aab",        "abb",
                          "prompt",     "promptTokens",
                          "cached",     "cachedTokens",
                          "completion", "tokenUsage",
                          "",           "caf\u00e9",
                          "id",         "ie",
                          "score",      "scores",
                          "s",          "sc",
                          "scxre",      "sxore"}) {
    keys.emplace_back(key);
  }
  for (const std::string& key : keys) members.push_back({key, {}});
  const JsonFieldTree tree(members);
  ASSERT_EQ(tree.size(), keys.size() + 1);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(tree.member(0, keys[i]), i + 1) << keys[i];
    EXPECT_EQ(tree.index({keys[i]}), i + 1) << keys[i];
  }
  for (const char* absent : {"c", "abc", "Prompt", "tokens", "scor", "scoree", "i"}) {
    EXPECT_EQ(tree.member(0, absent), std::nullopt) << absent;
  }
  EXPECT_EQ(tree.member(1, "a"), std::nullopt);
}

TEST(JsonStream, NestingBeyondItsLimitIsLeftToTheDocumentReader) {
  for (const std::size_t depth : {50, 98, 99, 100, 127, 128}) {
    const std::string list = std::string(depth, '[') + "1" + std::string(depth, ']');
    const std::string text = "{\"results\": [" + list + "]}";
    EXPECT_TRUE(streamed_as_document(text, depth < 98)) << depth;
  }
}

TEST(JsonStream, FixturesReadAsDocuments) {
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(std::string(KORVEX_FIXTURES_DIR))) {
    if (!entry.is_regular_file()) continue;
    const std::string text = read_file_bytes(entry.path().string()).value();
    EXPECT_TRUE(streamed_as_document(text)) << entry.path();
  }
}

// Documents shaped like exports: a top-level object whose "results" is a list
// or an object holding one, among other members, some keys repeated.
std::string export_like(DocumentMaker& maker) {
  const char* keys[] = {"\"results\"", "\"config\"", "\"stats\"", "\"r\\u0065sults\""};
  const auto list = [&] {
    std::string out = "[";
    const std::size_t n = maker.pick(6);
    for (std::size_t i = 0; i < n; ++i) out += (i ? ",\n " : "\n ") + maker.value(1);
    return out + "]";
  };
  std::string out = "{";
  const std::size_t members = 1 + maker.pick(3);
  for (std::size_t i = 0; i < members; ++i) {
    const char* key = keys[maker.pick(std::size(keys))];
    std::string value;
    switch (maker.pick(3)) {
      case 0:
        value = list();
        break;
      case 1:
        value = "{\"results\": " + list() + ", \"version\": 3}";
        break;
      default:
        value = maker.value(1);
        break;
    }
    out += std::string(i ? ",\n" : "\n") + key + ": " + value;
  }
  return out + "\n}";
}

TEST(JsonStream, RandomAndDamagedDocumentsReadAsDocuments) {
  DocumentMaker maker(1907);
  int valid = 0;
  int read_itself = 0;
  for (int i = 0; i < 4000; ++i) {
    const std::string document = export_like(maker);
    ASSERT_TRUE(streamed_as_document(document)) << document;
    if (read_json_document(document)) ++valid;
    if (read_streamed(document)) ++read_itself;
    const std::string damaged = maker.mutate(document);
    ASSERT_TRUE(streamed_as_document(damaged)) << damaged;
    const std::string damaged_twice = maker.mutate(maker.mutate(document));
    ASSERT_TRUE(streamed_as_document(damaged_twice)) << damaged_twice;
    // Members left out are still read and checked.
    ASSERT_TRUE(streamed_as_document(document, false, &kKeep)) << document;
    ASSERT_TRUE(streamed_as_document(damaged, false, &kKeep)) << damaged;
  }
  // Some valid documents hold pieces it declines (lone surrogates, numbers
  // out of range), but most must be its own.
  EXPECT_GT(read_itself, valid / 2) << valid << " valid";
}

TEST(JsonStream, ElementsLiveInScratchUntilTheNextOne) {
  // Elements larger than the scratch block still read whole.
  std::string text = "{\"results\": [";
  for (int i = 0; i < 3; ++i) {
    text += (i ? ", " : "") + std::string("{\"text\": \"") + std::string(400000, 'a' + i) + "\"}";
  }
  text += "]}";
  EXPECT_TRUE(streamed_as_document(text, true));
}

// A handler that throws leaves the element's fields, built in a scratch arena that is gone once
// the exception has left the reader, released before it: destroying the reader afterwards hands
// no memory back to the gone arena.
TEST(JsonStream, AHandlerThatThrowsLeavesNoFieldInAGoneArena) {
  const JsonFieldTree tree({{"s", {}}, {"o", {{"t", {}}}}});
  const std::string long_text(200, 'x');
  const std::string buffer = padded(R"({"results": [{"s": ")" + long_text + R"(", "o": {"t": ")" +
                                    long_text + R"("}}, {"s": "next"}]})");
  auto document = StreamedJsonDocument::open(buffer);
  ASSERT_NE(document, nullptr);
  std::size_t calls = 0;
  EXPECT_THROW(document->read_fields(kLists, tree, json::storage_ptr(),
                                     [&](std::span<JsonField> fields, std::size_t, std::size_t) {
                                       ++calls;
                                       ASSERT_NE(fields[tree.index({"s"})].value, nullptr);
                                       throw std::runtime_error("handler failed");
                                     }),
               std::runtime_error);
  EXPECT_EQ(calls, 1u);
  document.reset();
}

TEST(JsonStream, HandingBackPassedInputChangesNothingRead) {
  // A text of many megabytes, so that pages are handed back along the way.
  std::string text = "{\"results\": {\"results\": [";
  std::size_t elements = 0;
  while (text.size() < (std::size_t{10} << 20)) {
    text += (elements ? ",\n" : "\n") + std::string(R"({"i": )") + std::to_string(elements) +
            R"(, "s": "caf\u00e9 \"q\" \ud83d\ude00", "a": [1.5e-3, -0, true, null, {}]})";
    ++elements;
  }
  text += "], \"after\": [1, {\"a\": \"b\"}]}, \"config\": {}}";
  const auto expected = read_json_document(text);
  ASSERT_TRUE(expected.has_value());

  std::string buffer = padded(text);
  auto document = StreamedJsonDocument::open(buffer, true);
  ASSERT_NE(document, nullptr);
  json::array list;
  auto outline = document->read(kLists, [&](json::value& element, std::size_t, std::size_t) {
    list.push_back(json::value(element, json::storage_ptr()));
  });
  ASSERT_TRUE(outline.has_value());
  EXPECT_EQ(list.size(), elements);
  *array_at(*outline, kLists[1]) = std::move(list);
  EXPECT_TRUE(same_value(*expected, *outline));
  // The first megabytes were handed back: the kernel gives zero pages for them.
  EXPECT_EQ(buffer[std::size_t{1} << 20], '\0');
}

}  // namespace
}  // namespace korvex

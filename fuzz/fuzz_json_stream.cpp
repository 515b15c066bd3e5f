// StreamedJsonDocument against read_json_document: a text the streamed
// reader accepts is valid, and the outline with its list put back element by
// element is the same document, number kinds, double bits and member order
// included. Reading only some fields of each element accepts the same texts
// and gives the fields of the elements read whole.

#include <bit>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <boost/json/monotonic_resource.hpp>

#include "fuzz_support.h"
#include "records/json_stream.h"
#include "records/json_text.h"

using namespace korvex;

namespace {

namespace json = boost::json;

// Stricter than ==: kinds must match, so an integer 1 and a double 1.0 differ; doubles compare by
// bit pattern, so 0.0 and -0.0 differ; and objects must list the same keys in the same order.
bool identical(const json::value& a, const json::value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case json::kind::double_:
      return std::bit_cast<std::uint64_t>(a.get_double()) ==
             std::bit_cast<std::uint64_t>(b.get_double());
    case json::kind::array: {
      const auto& x = a.get_array();
      const auto& y = b.get_array();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (!identical(x[i], y[i])) return false;
      }
      return true;
    }
    case json::kind::object: {
      const auto& x = a.get_object();
      const auto& y = b.get_object();
      if (x.size() != y.size()) return false;
      // The sizes are equal, so j reaches y.end() exactly when i reaches x.end().
      for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
        if (i->key() != j->key() || !identical(i->value(), j->value())) return false;
      }
      return true;
    }
    default:
      // Strings, integers, booleans and null, whose kinds were already found equal.
      return a == b;
  }
}

// Follows the path's keys through nested objects. The result is null if a step is not an object or
// lacks the key, or if the last value is not an array. For {"results", "results"}, this finds
// outline["results"]["results"].
json::array* array_at(json::value& value, const JsonListPath& path) {
  json::value* current = &value;
  for (std::string_view key : path) {
    json::object* object = current->if_object();
    if (object == nullptr || (current = object->if_contains(key)) == nullptr) return nullptr;
  }
  return current->if_array();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  std::string buffer;
  // Leaves json_stream_padding bytes of spare capacity after the text for the streamed reader.
  buffer.reserve(text.size() + json_stream_padding);
  buffer.assign(text);

  static const std::vector<JsonListPath> lists = {{"results"}, {"results", "results"}};
  auto document = StreamedJsonDocument::open(buffer);
  // A refused text proves nothing here: only texts the reader accepts must be valid JSON.
  if (!document) return 0;
  std::vector<json::array> elements(lists.size());
  auto outline = document->read(lists, [&](json::value& element, std::size_t list, std::size_t) {
    // Copied into default storage, so the copy does not depend on the memory the element was
    // handed in.
    elements[list].push_back(json::value(element, json::storage_ptr()));
  });
  if (!outline) return 0;
  for (std::size_t i = 0; i < lists.size(); ++i) {
    // Puts each list back in place of its entry in the outline. A path the outline lacks is
    // skipped, and its collected elements are dropped.
    if (json::array* list = array_at(*outline, lists[i])) *list = std::move(elements[i]);
  }
  const auto expected = read_json_document(text);
  fuzz::check(expected.has_value(), "accepted only valid JSON",
              expected ? std::string_view() : std::string_view(expected.error()));
  // Compared with identical rather than ==, so number kinds, double bits and member order all
  // count.
  fuzz::check(identical(*expected, *outline), "streamed document is the document");

  // Members at two levels, one of them kept in storage of the caller's.
  static const JsonFieldTree tree({{"a", {}, true},
                                   {"results", {{"a", {}}, {"b", {{"c", {}}}}}},
                                   {"b", {{"a", {}}, {"b", {}}}}});
  std::vector<json::array> pruned(lists.size());
  auto fields_document = StreamedJsonDocument::open(buffer);
  // The same padded buffer is opened a second time.
  fuzz::check(fields_document != nullptr, "a text opened once opens again");
  auto fields_outline = fields_document->read_fields(
      lists, tree, json::make_shared_resource<json::monotonic_resource>(),
      [&](std::span<JsonField> fields, std::size_t list, std::size_t) {
        pruned[list].push_back(tree.pruned(fields));
      });
  fuzz::check(fields_outline.has_value(), "reading fields accepts what reading elements does");
  for (std::size_t i = 0; i < lists.size(); ++i) {
    json::array* list = array_at(*outline, lists[i]);
    if (list == nullptr) continue;
    for (std::size_t j = 0; j < list->size(); ++j) {
      // The fields are taken from the whole element, which already sits in the outline, so they
      // can be compared with what read_fields gave.
      std::vector<JsonField> fields(tree.size());
      tree.view((*list)[j], fields);
      // Checks j against pruned[i].size() before indexing, so that a shorter pruned list fails the
      // check instead of reading past its end.
      fuzz::check(j < pruned[i].size() && identical(tree.pruned(fields), pruned[i][j]),
                  "the fields read are the fields of the element");
    }
    // Also fails when read_fields gave more elements than the list holds.
    fuzz::check(pruned[i].size() == list->size(), "fields of every element");
  }
  return 0;
}

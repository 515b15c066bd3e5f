// StreamedJsonDocument against read_json_document: a text the streamed
// reader accepts is valid, and the outline with its list put back element by
// element is the same document, number kinds, double bits and member order
// included.

#include <bit>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "records/json_stream.h"
#include "records/json_text.h"

using namespace korvex;

namespace {

namespace json = boost::json;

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
      for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
        if (i->key() != j->key() || !identical(i->value(), j->value())) return false;
      }
      return true;
    }
    default:
      return a == b;
  }
}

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
  buffer.reserve(text.size() + json_stream_padding);
  buffer.assign(text);

  static const std::vector<JsonListPath> lists = {{"results"}, {"results", "results"}};
  auto document = StreamedJsonDocument::open(buffer);
  if (!document) return 0;
  std::vector<json::array> elements(lists.size());
  auto outline = document->read(lists, [&](json::value& element, std::size_t list, std::size_t) {
    elements[list].push_back(json::value(element, json::storage_ptr()));
  });
  if (!outline) return 0;
  for (std::size_t i = 0; i < lists.size(); ++i) {
    if (json::array* list = array_at(*outline, lists[i])) *list = std::move(elements[i]);
  }
  const auto expected = read_json_document(text);
  fuzz::check(expected.has_value(), "accepted only valid JSON",
              expected ? std::string_view() : std::string_view(expected.error()));
  fuzz::check(identical(*expected, *outline), "streamed document is the document");
  return 0;
}

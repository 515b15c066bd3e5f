// The parse-only limit for the import benchmark: reads a JSON file and
// parses it into simdjson's document, nothing else; with --many, reads a
// JSON Lines file and parses its documents one after another (parse_many).
//
//     bench_simdjson_parse [--many] FILE
//
// Prints the file's size and the number of elements of the document's
// largest array, or the number of documents (so the parse cannot be
// optimised away); exits 1 when the file cannot be read or parsed.

#include <cstdio>
#include <string_view>

#include <simdjson.h>

namespace {

std::size_t largest_array(simdjson::dom::element element) {
  std::size_t largest = 0;
  if (auto array = element.get_array(); !array.error()) {
    largest = array.value().size();
    for (simdjson::dom::element child : array.value()) {
      const std::size_t inner = largest_array(child);
      if (inner > largest) largest = inner;
    }
  } else if (auto object = element.get_object(); !object.error()) {
    for (simdjson::dom::key_value_pair field : object.value()) {
      const std::size_t inner = largest_array(field.value);
      if (inner > largest) largest = inner;
    }
  }
  return largest;
}

int parse_many(const char* path, const simdjson::padded_string& text) {
  simdjson::dom::parser parser;
  simdjson::dom::document_stream documents;
  if (auto error = parser.parse_many(text).get(documents)) {
    std::fprintf(stderr, "%s: %s\n", path, simdjson::error_message(error));
    return 1;
  }
  std::size_t count = 0;
  for (auto document : documents) {
    if (auto error = document.error()) {
      std::fprintf(stderr, "%s: %s\n", path, simdjson::error_message(error));
      return 1;
    }
    ++count;
  }
  std::printf("bytes=%zu documents=%zu\n", text.size(), count);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool many = argc == 3 && std::string_view(argv[1]) == "--many";
  if (argc != 2 && !many) {
    std::fprintf(stderr, "usage: bench_simdjson_parse [--many] FILE\n");
    return 2;
  }
  const char* path = argv[argc - 1];
  simdjson::padded_string text;
  if (auto error = simdjson::padded_string::load(path).get(text)) {
    std::fprintf(stderr, "%s: %s\n", path, simdjson::error_message(error));
    return 1;
  }
  if (many) return parse_many(path, text);
  simdjson::dom::parser parser;
  simdjson::dom::element document;
  if (auto error = parser.parse(text).get(document)) {
    std::fprintf(stderr, "%s: %s\n", path, simdjson::error_message(error));
    return 1;
  }
  std::printf("bytes=%zu largest_array=%zu\n", text.size(), largest_array(document));
  return 0;
}

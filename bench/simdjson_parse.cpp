// The parse-only limit for the import benchmark: reads a JSON file and
// parses it into simdjson's document, nothing else.
//
//     bench_simdjson_parse FILE
//
// Prints the file's size and the number of elements of the document's
// largest array (so the parse cannot be optimised away); exits 1 when the
// file cannot be read or parsed.

#include <cstdio>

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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_simdjson_parse FILE\n");
    return 2;
  }
  simdjson::padded_string text;
  if (auto error = simdjson::padded_string::load(argv[1]).get(text)) {
    std::fprintf(stderr, "%s: %s\n", argv[1], simdjson::error_message(error));
    return 1;
  }
  simdjson::dom::parser parser;
  simdjson::dom::element document;
  if (auto error = parser.parse(text).get(document)) {
    std::fprintf(stderr, "%s: %s\n", argv[1], simdjson::error_message(error));
    return 1;
  }
  std::printf("bytes=%zu largest_array=%zu\n", text.size(), largest_array(document));
  return 0;
}

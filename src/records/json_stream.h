#pragma once

// Reading a large JSON document list element by list element, with
// simdjson's on-demand parser as the tokenizer.
//
// read_json_document builds the whole document; a results export of a
// gigabyte then needs several times its size in memory. This reader builds
// the document without its large lists (the outline) and hands the elements
// of those lists over one at a time as it meets them, each built in a small
// scratch arena that the next element reuses. Every value it builds is the value
// read_json_document gives for the same text (numbers converted the same
// way, strings unescaped the same way, duplicate keys kept the same way).
//
// It reads only what it can read exactly: a text read_json_document refuses,
// and a text where the two could differ or that this reader leaves alone
// (top level other than an object, nesting deeper than 100 levels, a
// duplicate key in an object on a list's path, a number beyond the double
// range, a lone surrogate escape), gives nothing, and the caller reads it
// with read_json_document, which gives its result or its error message.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

namespace korvex {

// How many readable bytes must follow a text this reader reads (simdjson
// looks at up to this many bytes past the end).
inline constexpr std::size_t json_stream_padding = 64;

// A list's place in a document: the keys of the objects leading to it from
// the top-level object.
using JsonListPath = std::vector<std::string_view>;

// Which members of an object to build: each named member, with the members
// of its own value to build (all of it when none are named). Members not
// named are read and checked like the rest of the document, but left out.
struct JsonKeep {
  std::string_view key;
  std::vector<JsonKeep> members;
};

class StreamedJsonDocument {
 public:
  // Prepares to read `text`, followed in memory by at least
  // json_stream_padding readable bytes of any value. Nothing when simdjson
  // refuses the text (invalid UTF-8, an unclosed string, an unbalanced
  // bracket, a text beyond 4 GB, ...).
  //
  // With `release_input`, the whole pages of the text that reading has
  // passed are handed back to the kernel while the lists are read, so that a
  // large text and what is made of it are not both held at once. The text
  // must then live in memory of its own (a heap buffer, not part of a larger
  // object), and its bytes are unspecified after read(): a caller keeps the
  // means to read it again in case this reader declines it.
  static std::unique_ptr<StreamedJsonDocument> open(std::string_view text,
                                                    bool release_input = false);

  ~StreamedJsonDocument();
  StreamedJsonDocument(const StreamedJsonDocument&) = delete;
  StreamedJsonDocument& operator=(const StreamedJsonDocument&) = delete;

  // Called with every element of a list, the index of the list's path and
  // the element's position in the list. The element lives in a scratch arena
  // only until the call returns, so whatever is kept must be copied or moved
  // into other storage (moving into a value of other storage copies).
  using ElementHandler = std::function<void(boost::json::value&, std::size_t, std::size_t)>;

  // Reads the whole document once, checking all of it: builds its outline,
  // where every array at one of `lists` is left empty, in the default heap,
  // and hands the elements of those arrays to `each` as they come. With
  // `keep`, an element that is an object has only the members it names.
  // Nothing when the document is not an object or cannot be read exactly
  // (see above); `each` may then have seen some elements.
  std::optional<boost::json::value> read(std::span<const JsonListPath> lists,
                                         const ElementHandler& each,
                                         const std::vector<JsonKeep>* keep = nullptr);

  // How far reading has come: the offset in the text of the next token (in
  // `each`, the one after the element), or the text's size at its end.
  std::size_t offset() const;

 private:
  StreamedJsonDocument();
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace korvex

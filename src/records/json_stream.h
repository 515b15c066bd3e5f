#pragma once

// Reading a large JSON document list element by list element, with
// simdjson's on-demand parser as the tokenizer.
//
// read_json_document builds the whole document; a results export of a
// gigabyte then needs several times its size in memory. This reader builds
// the document without its large lists (the outline) and hands the elements
// of those lists over one at a time as it meets them, each built in a small
// scratch arena that the next element reuses; or, for a reader that needs
// only some members of each element, just those members (JsonFieldTree).
// Every value it builds is the value read_json_document gives for the same
// text (numbers converted the same way, strings unescaped the same way,
// duplicate keys kept the same way).
//
// It reads only what it can read exactly: a text read_json_document refuses,
// and a text where the two could differ or that this reader leaves alone
// (top level other than an object, nesting deeper than 100 levels, a
// duplicate key in an object on a list's path, a number beyond the double
// range, a lone surrogate escape), gives nothing, and the caller reads it
// with read_json_document, which gives its result or its error message.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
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

// Which members of a list element to take: each named member, with the
// members of its own value to take when that value is an object (all of it
// when none are named, or when it is not an object). A `lasting` member is
// built in the storage the caller gives, to be kept past its element; the
// rest live in scratch space only while the element is handled.
struct JsonKeep {
  std::string_view key;
  std::vector<JsonKeep> members;
  bool lasting = false;
};

// What an element holds at one field of a JsonFieldTree. Absent: no value,
// no object.
struct JsonField {
  // The whole value: of a field that names no members, or whose value is not
  // an object.
  boost::json::value* value = nullptr;
  // An object whose named members are the fields that follow.
  bool object = false;

  bool present() const { return object || value != nullptr; }
  // JavaScript truthiness (an object is always truthy).
  bool truthy() const;
};

// The fields a reader takes from every element of a list: field 0 is the
// element itself, followed by the JsonKeep tree depth first, each field's
// members right after it. A member that an object holds twice counts as its
// last one, as read_json_document keeps it.
class JsonFieldTree {
 public:
  explicit JsonFieldTree(const std::vector<JsonKeep>& members);

  std::size_t size() const { return nodes_.size(); }

  // The index of the field the keys lead to from the element (the element
  // itself for none); a programming error when the tree has no such field.
  std::size_t index(std::initializer_list<std::string_view> path) const;

  // The fields of an element that was built whole; the values point into it.
  void view(boost::json::value& element, std::span<JsonField> fields) const;

  // The element as its fields show it, in the default heap: objects hold
  // only the members taken, in the tree's order.
  boost::json::value pruned(std::span<const JsonField> fields) const;

  // For the readers: the member `key` of field `node`, if the tree takes it.
  std::optional<std::size_t> member(std::size_t node, std::string_view key) const;
  // One past the last field inside field `node`.
  std::size_t end(std::size_t node) const { return nodes_[node].end; }
  bool takes_members(std::size_t node) const { return nodes_[node].end > node + 1; }
  bool lasting(std::size_t node) const { return nodes_[node].lasting; }

 private:
  struct Node {
    std::string_view key;
    std::size_t end = 0;
    bool lasting = false;
    // Open addressing over the members' keys: field indexes, 0 for a free slot.
    std::vector<std::uint16_t> slots;
  };

  void add(const std::vector<JsonKeep>& members);
  void view_at(std::size_t node, boost::json::value& value, std::span<JsonField> fields) const;
  boost::json::value pruned_at(std::size_t node, std::span<const JsonField> fields) const;

  std::vector<Node> nodes_;
};

class StreamedJsonDocument {
 public:
  // Prepares to read `text`, followed in memory by at least
  // json_stream_padding readable bytes of any value. Nothing when simdjson
  // refuses the text (invalid UTF-8, an unclosed string, an unbalanced
  // bracket, a text beyond 4 GB, ...) and when it begins with a byte-order
  // mark, whatever simdjson makes of one.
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
  // and hands the elements of those arrays to `each` as they come. Nothing
  // when the document is not an object or cannot be read exactly (see
  // above); `each` may then have seen some elements.
  std::optional<boost::json::value> read(std::span<const JsonListPath> lists,
                                         const ElementHandler& each);

  // Called with the fields of every element (as JsonFieldTree::view gives
  // them for the element built whole), the list's index and the element's
  // position. The values of lasting fields are in the storage given to
  // read_fields and may be moved out; the rest live only until the call
  // returns.
  using FieldsHandler = std::function<void(std::span<JsonField>, std::size_t, std::size_t)>;

  // read, building of each element only the fields of `tree`: the members
  // left out are read and checked like the rest of the document, but not
  // built.
  std::optional<boost::json::value> read_fields(std::span<const JsonListPath> lists,
                                                const JsonFieldTree& tree,
                                                boost::json::storage_ptr lasting,
                                                const FieldsHandler& each);

  // How far reading has come: the offset in the text of the next token (in
  // `each`, the one after the element), or the text's size at its end.
  std::size_t offset() const;

 private:
  StreamedJsonDocument();
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace korvex

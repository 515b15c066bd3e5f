#include "records/json_stream.h"

#include <cassert>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <unordered_set>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <simdjson.h>
#include <boost/json/monotonic_resource.hpp>
#include <boost/json/value_stack.hpp>

#include "records/json_text.h"
#include "records/memory_pages.h"
#include "records/number_text.h"

namespace korvex {

namespace {

namespace json = boost::json;
namespace od = simdjson::ondemand;

static_assert(json_stream_padding >= simdjson::SIMDJSON_PADDING);

// Deeper documents go to read_json_document, which allows 127 levels and
// names the place where a deeper one fails.
constexpr int kMaxDepth = 100;

std::string_view trim_trailing_whitespace(std::string_view token) {
  while (!token.empty() && is_json_whitespace(token.back())) token.remove_suffix(1);
  return token;
}

// The first byte at or after `p` that is a quote, a backslash or a control
// character. The text is known to close every string it opens, and simdjson's
// padding makes reading up to 15 bytes past such a byte safe.
const char* next_special(const char* p) {
#ifdef __SSE2__
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i control_max = _mm_set1_epi8(0x1F);
  while (true) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i special =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                     _mm_cmpeq_epi8(_mm_max_epu8(bytes, control_max), control_max));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(special));
    if (mask != 0) return p + __builtin_ctz(mask);
    p += 16;
  }
#else
  while (*p != '"' && *p != '\\' && static_cast<unsigned char>(*p) > 0x1F) ++p;
  return p;
#endif
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hex digits at `p` as a number; -1 when they are not four hex digits.
long hex4(const char* p, const char* end) {
  if (end - p < 4) return -1;
  long value = 0;
  for (int k = 0; k < 4; ++k) {
    const int digit = hex_digit(p[k]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

void append_utf8(std::string& out, std::uint32_t code_point) {
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

// Unescapes the body of a string [p, end), which holds at least one
// backslash, into `out`. False for an escape JSON does not have and for a
// \u escape of a lone surrogate (left to read_json_document to report).
bool unescape(const char* p, const char* end, std::string& out) {
  out.clear();
  while (p < end) {
    const char* backslash = static_cast<const char*>(std::memchr(p, '\\', end - p));
    if (backslash == nullptr) {
      out.append(p, end);
      return true;
    }
    out.append(p, backslash);
    p = backslash + 1;
    if (p == end) return false;
    const char kind = *p++;
    switch (kind) {
      case '"':
      case '\\':
      case '/':
        out.push_back(kind);
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'u': {
        const long unit = hex4(p, end);
        if (unit < 0) return false;
        p += 4;
        std::uint32_t code_point = static_cast<std::uint32_t>(unit);
        if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          if (end - p < 6 || p[0] != '\\' || p[1] != 'u') return false;
          const long low = hex4(p + 2, end);
          if (low < 0xDC00 || low > 0xDFFF) return false;
          p += 6;
          code_point = 0x10000 + ((static_cast<std::uint32_t>(unit) - 0xD800) << 10) +
                       (static_cast<std::uint32_t>(low) - 0xDC00);
        }
        append_utf8(out, code_point);
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

// What is_json_number finds in a number token.
struct NumberShape {
  // Without a fraction or an exponent.
  bool integer = true;
  bool exponent = false;
};

// Whether the token is a JSON number, and its shape.
bool is_json_number(std::string_view token, NumberShape& shape) {
  std::size_t i = 0;
  const std::size_t n = token.size();
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < n && token[i] >= '0' && token[i] <= '9') ++i;
    return i > start;
  };
  if (i < n && token[i] == '-') ++i;
  if (i < n && token[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  shape = NumberShape();
  if (i < n && token[i] == '.') {
    ++i;
    if (!digits()) return false;
    shape.integer = false;
  }
  if (i < n && (token[i] == 'e' || token[i] == 'E')) {
    ++i;
    if (i < n && (token[i] == '+' || token[i] == '-')) ++i;
    if (!digits()) return false;
    shape.integer = false;
    shape.exponent = true;
  }
  return i == n;
}

// Spreads keys of different lengths and ends over a member table.
std::size_t key_hash(std::string_view key) {
  if (key.empty()) return 0;
  return key.size() * 0x9E37u + static_cast<unsigned char>(key.front()) * 0x3Bu +
         static_cast<unsigned char>(key.back());
}

// Where an element's fields are read to: the fields, the values they point
// to, and the storage of those values.
struct FieldSlots {
  std::vector<JsonField> fields;
  std::vector<std::optional<json::value>> owned;
  json::storage_ptr scratch;
  json::storage_ptr lasting;

  // Forgets the fields [first, last).
  void clear(std::size_t first, std::size_t last) {
    for (std::size_t i = first; i < last; ++i) {
      fields[i] = JsonField();
      owned[i].reset();
    }
  }
};

// An element's fields for as long as its scratch arena lives: the values
// built in the arena go before it, however reading or handling the element
// ends (an allocation that fails halfway included), for a value destroyed
// after its arena would hand its memory back to an object that is gone.
class ElementFields {
 public:
  ElementFields(FieldSlots& fields, std::size_t count, json::monotonic_resource& arena)
      : fields_(fields), count_(count) {
    fields_.scratch = json::storage_ptr(&arena);
  }
  ElementFields(const ElementFields&) = delete;
  ElementFields& operator=(const ElementFields&) = delete;
  ~ElementFields() {
    fields_.clear(0, count_);
    fields_.scratch = json::storage_ptr();
  }

 private:
  FieldSlots& fields_;
  std::size_t count_;
};

// Builds values on a value_stack from simdjson's tokens, the way
// read_json_document's handler builds them from Boost's.
class ValueBuilder {
 public:
  ValueBuilder() : stack_(json::storage_ptr(), temp_, sizeof temp_) {}

  json::value_stack& stack() { return stack_; }

  // Pushes the value and everything in it.
  bool build(od::value& value, int depth) {
    od::json_type type;
    if (value.type().get(type)) return false;
    switch (type) {
      case od::json_type::object: {
        od::object object;
        if (value.get_object().get(object)) return false;
        return build_object(object, depth + 1);
      }
      case od::json_type::array: {
        od::array array;
        if (value.get_array().get(array)) return false;
        return build_array(array, depth + 1);
      }
      // A scalar is read from its token by our own rules and left to the
      // iterator, which steps over it and then checks what follows it.
      case od::json_type::string: {
        od::raw_json_string raw;
        if (value.get_raw_json_string().get(raw)) return false;
        std::string_view text;
        if (!string_text(raw.raw(), text)) return false;
        if (!checking_) stack_.push_string(text);
        return true;
      }
      case od::json_type::number:
        return read_number(scalar_token(value), [&](auto number) { push(number); });
      case od::json_type::boolean:
      case od::json_type::null:
        return read_literal(scalar_token(value), [&](auto literal) { push(literal); });
    }
    return false;
  }

  // The whole value into `out`, made in `storage`.
  bool build_whole(od::value& value, int depth, const json::storage_ptr& storage,
                   std::optional<json::value>& out) {
    od::json_type type;
    if (value.type().get(type)) return false;
    switch (type) {
      case od::json_type::object:
      case od::json_type::array:
        stack_.reset(storage);
        if (!build(value, depth)) return false;
        out.emplace(stack_.release());
        return true;
      case od::json_type::string: {
        od::raw_json_string raw;
        if (value.get_raw_json_string().get(raw)) return false;
        std::string_view text;
        if (!string_text(raw.raw(), text)) return false;
        out.emplace(json::string_view(text.data(), text.size()), storage);
        return true;
      }
      case od::json_type::number:
        return read_number(scalar_token(value), [&](auto number) { out.emplace(number, storage); });
      case od::json_type::boolean:
      case od::json_type::null:
        return read_literal(scalar_token(value),
                            [&](auto literal) { out.emplace(literal, storage); });
    }
    return false;
  }

  // Reads `value` as field `node` of `tree` into `fields`: an object whose
  // members the tree names member by member, anything else whole.
  bool read_field(od::value& value, int depth, const JsonFieldTree& tree, std::size_t node,
                  FieldSlots& fields) {
    if (tree.takes_members(node)) {
      od::json_type type;
      if (value.type().get(type)) return false;
      if (type == od::json_type::object) {
        od::object object;
        if (value.get_object().get(object)) return false;
        return read_field_members(object, depth + 1, tree, node, fields);
      }
    }
    std::optional<json::value>& slot = fields.owned[node];
    if (!build_whole(value, depth, tree.lasting(node) ? fields.lasting : fields.scratch, slot)) {
      return false;
    }
    fields.fields[node].value = &*slot;
    return true;
  }

  bool read_field_members(od::object& object, int depth, const JsonFieldTree& tree,
                          std::size_t node, FieldSlots& fields) {
    if (depth > kMaxDepth) return false;
    fields.fields[node].object = true;
    for (auto member : object) {
      od::field field;
      if (std::move(member).get(field)) return false;
      std::string_view key;
      if (!string_text(field.key().raw(), key)) return false;
      const std::optional<std::size_t> taken = tree.member(node, key);
      if (!taken) {
        // Read and checked, but not built.
        checking_ = true;
        const bool checked = build(field.value(), depth);
        checking_ = false;
        if (!checked) return false;
        continue;
      }
      // A key seen again: its last value counts.
      fields.clear(*taken, tree.end(*taken));
      if (!read_field(field.value(), depth, tree, *taken, fields)) return false;
    }
    return true;
  }

  bool build_object(od::object& object, int depth) {
    if (depth > kMaxDepth) return false;
    std::size_t size = 0;
    for (auto member : object) {
      od::field field;
      if (std::move(member).get(field)) return false;
      std::string_view key;
      if (!string_text(field.key().raw(), key)) return false;
      if (!checking_) stack_.push_key(key);
      if (!build(field.value(), depth)) return false;
      ++size;
    }
    if (!checking_) stack_.push_object(size);
    return true;
  }

  bool build_array(od::array& array, int depth) {
    if (depth > kMaxDepth) return false;
    std::size_t size = 0;
    for (auto element : array) {
      od::value value;
      if (element.get(value)) return false;
      if (!build(value, depth)) return false;
      ++size;
    }
    if (!checking_) stack_.push_array(size);
    return true;
  }

  // The unescaped text of the string whose body starts at `body` (just after
  // its opening quote); in scratch space that the next string reuses.
  bool string_text(const char* body, std::string_view& text) {
    const char* p = next_special(body);
    if (*p == '"') {
      text = std::string_view(body, static_cast<std::size_t>(p - body));
      return true;
    }
    // A backslash or a control character: find the closing quote, escapes
    // skipped, then unescape.
    while (*p != '"') {
      if (*p != '\\') return false;  // a raw control character
      p = next_special(p + 2);
    }
    if (!unescape(body, p, scratch_)) return false;
    text = scratch_;
    return true;
  }

 private:
  // A scalar's token: from its first byte to the next structural character,
  // white space after it dropped.
  static std::string_view scalar_token(od::value& value) {
    return trim_trailing_whitespace(value.raw_json_token());
  }

  void push(std::int64_t number) { stack_.push_int64(number); }
  void push(std::uint64_t number) { stack_.push_uint64(number); }
  void push(double number) { stack_.push_double(number); }
  void push(bool literal) { stack_.push_bool(literal); }
  void push(std::nullptr_t) { stack_.push_null(); }

  // Converts a number token and hands it to `take`, unless only checking.
  // Integers keep their kind: int64, else uint64, else (beyond both) a
  // double like any other number, converted correctly rounded.
  template <class Take>
  bool read_number(std::string_view token, Take&& take) {
    // Shorter than this and without an exponent, a number is within the double range whatever
    // its digits (at least 1e-298 unless zero, below 1e299).
    constexpr std::size_t kAlwaysInRange = 300;
    NumberShape shape;
    if (!is_json_number(token, shape)) return false;
    // A number left out is only checked: converting it would only prove it in range.
    if (checking_ && token.size() < kAlwaysInRange && !shape.exponent) return true;
    const char* first = token.data();
    const char* last = first + token.size();
    if (shape.integer) {
      std::int64_t signed_value = 0;
      if (const auto result = std::from_chars(first, last, signed_value);
          result.ec == std::errc() && result.ptr == last) {
        if (!checking_) take(signed_value);
        return true;
      }
      std::uint64_t unsigned_value = 0;
      if (token.front() != '-') {
        if (const auto result = std::from_chars(first, last, unsigned_value);
            result.ec == std::errc() && result.ptr == last) {
          if (!checking_) take(unsigned_value);
          return true;
        }
      }
    }
    double number = 0;
    const auto result = std::from_chars(first, last, number);
    // Out of range (overflow, or underflow to zero) is left to read_json_document.
    if (result.ec != std::errc() || result.ptr != last) return false;
    if (!checking_) take(number);
    return true;
  }

  template <class Take>
  bool read_literal(std::string_view token, Take&& take) {
    if (token == "null") {
      if (!checking_) take(nullptr);
      return true;
    }
    if (token != "true" && token != "false") return false;
    if (!checking_) take(token == "true");
    return true;
  }

  unsigned char temp_[4096];
  json::value_stack stack_;
  std::string scratch_;
  // Set while reading a member that is left out: values are checked, not pushed.
  bool checking_ = false;
};

// The index in `lists` of the path that is exactly `level` keys long (this
// value is that list), if any.
std::optional<std::size_t> list_ending_here(const std::vector<std::size_t>& lists,
                                            std::span<const JsonListPath> paths,
                                            std::size_t level) {
  for (const std::size_t index : lists) {
    if (paths[index].size() == level) return index;
  }
  return std::nullopt;
}

// The indexes of the paths in `lists` that go deeper through `key`.
std::vector<std::size_t> paths_through(const std::vector<std::size_t>& lists,
                                       std::span<const JsonListPath> paths, std::size_t level,
                                       std::string_view key) {
  std::vector<std::size_t> through;
  for (const std::size_t index : lists) {
    if (paths[index].size() > level && paths[index][level] == key) through.push_back(index);
  }
  return through;
}

}  // namespace

bool JsonField::truthy() const {
  return object || json_truthy(value);
}

JsonFieldTree::JsonFieldTree(const std::vector<JsonKeep>& members) {
  nodes_.push_back(Node{});
  add(members);
  nodes_[0].end = nodes_.size();
}

void JsonFieldTree::add(const std::vector<JsonKeep>& members) {
  const std::size_t parent = nodes_.size() - 1;
  // At most half full, so that a probe ends soon at a free slot.
  std::size_t slot_count = 4;
  while (slot_count < 2 * members.size()) slot_count *= 2;
  std::vector<std::uint16_t> slots(members.empty() ? 0 : slot_count, 0);
  for (const JsonKeep& member : members) {
    const std::size_t index = nodes_.size();
    assert(index < 0xFFFF);
    std::size_t slot = key_hash(member.key) & (slot_count - 1);
    while (slots[slot] != 0) slot = (slot + 1) & (slot_count - 1);
    slots[slot] = static_cast<std::uint16_t>(index);
    nodes_.push_back(Node{member.key, 0, member.lasting, {}});
    add(member.members);
    nodes_[index].end = nodes_.size();
  }
  nodes_[parent].slots = std::move(slots);
}

std::optional<std::size_t> JsonFieldTree::member(std::size_t node, std::string_view key) const {
  const std::vector<std::uint16_t>& slots = nodes_[node].slots;
  if (slots.empty()) return std::nullopt;
  const std::size_t mask = slots.size() - 1;
  for (std::size_t slot = key_hash(key) & mask; slots[slot] != 0; slot = (slot + 1) & mask) {
    if (nodes_[slots[slot]].key == key) return slots[slot];
  }
  return std::nullopt;
}

std::size_t JsonFieldTree::index(std::initializer_list<std::string_view> path) const {
  std::size_t node = 0;
  for (std::string_view key : path) {
    node = member(node, key).value();
  }
  return node;
}

void JsonFieldTree::view(json::value& element, std::span<JsonField> fields) const {
  for (JsonField& field : fields) field = JsonField();
  view_at(0, element, fields);
}

void JsonFieldTree::view_at(std::size_t node, json::value& value,
                            std::span<JsonField> fields) const {
  json::object* object = value.if_object();
  if (!takes_members(node) || object == nullptr) {
    fields[node].value = &value;
    return;
  }
  fields[node].object = true;
  for (std::size_t child = node + 1; child < end(node); child = end(child)) {
    if (json::value* member = object->if_contains(nodes_[child].key)) {
      view_at(child, *member, fields);
    }
  }
}

json::value JsonFieldTree::pruned(std::span<const JsonField> fields) const {
  return pruned_at(0, fields);
}

json::value JsonFieldTree::pruned_at(std::size_t node, std::span<const JsonField> fields) const {
  if (!fields[node].object) return json::value(*fields[node].value, json::storage_ptr());
  json::object object;
  for (std::size_t child = node + 1; child < end(node); child = end(child)) {
    if (fields[child].present()) object[nodes_[child].key] = pruned_at(child, fields);
  }
  return object;
}

struct StreamedJsonDocument::State {
  static constexpr std::size_t kScratchSize = 256 * 1024;

  od::parser parser;
  od::document document;
  std::string_view text;
  PageRelease release;
  std::span<const JsonListPath> paths;
  const JsonFieldTree* tree = nullptr;
  const FieldsHandler* each = nullptr;
  // The outline is built on one stack, the elements' fields on another, each
  // element's in turn in a scratch arena whose first block every element
  // reuses.
  ValueBuilder outline;
  ValueBuilder elements;
  FieldSlots fields;
  std::unique_ptr<unsigned char[]> scratch = std::make_unique<unsigned char[]>(kScratchSize);

  // Whether reading stopped at the end of the text (nothing after the
  // top-level value).
  bool at_end() {
    const char* location = nullptr;
    return document.current_location().get(location) == simdjson::OUT_OF_BOUNDS;
  }

  // An object on the way to a list. Its keys must be unique: which of two
  // equal keys counts is the document builder's business.
  bool read_object(od::object& object, int depth, const std::vector<std::size_t>& lists,
                   std::size_t level) {
    if (depth > kMaxDepth) return false;
    std::unordered_set<std::string> keys;
    std::size_t size = 0;
    json::value_stack& stack = outline.stack();
    for (auto member : object) {
      od::field field;
      if (std::move(member).get(field)) return false;
      std::string_view key;
      if (!outline.string_text(field.key().raw(), key)) return false;
      if (!keys.emplace(key).second) return false;
      const std::vector<std::size_t> through = paths_through(lists, paths, level, key);
      stack.push_key(key);
      if (!(through.empty() ? outline.build(field.value(), depth)
                            : read_value(field.value(), depth, through, level + 1))) {
        return false;
      }
      ++size;
    }
    stack.push_object(size);
    return true;
  }

  bool read_value(od::value& value, int depth, const std::vector<std::size_t>& lists,
                  std::size_t level) {
    od::json_type type;
    if (value.type().get(type)) return false;
    if (type == od::json_type::array) {
      if (const auto list = list_ending_here(lists, paths, level)) {
        od::array array;
        if (value.get_array().get(array)) return false;
        if (!read_list(array, depth + 1, *list)) return false;
        outline.stack().push_array(0);
        return true;
      }
    }
    if (type == od::json_type::object) {
      od::object object;
      if (value.get_object().get(object)) return false;
      return read_object(object, depth + 1, lists, level);
    }
    return outline.build(value, depth);
  }

  // Hands the fields of every element of the list over, each element's
  // built in the scratch arena.
  bool read_list(od::array& array, int depth, std::size_t list) {
    if (depth > kMaxDepth) return false;
    std::size_t position = 0;
    for (auto element : array) {
      od::value value;
      if (element.get(value)) return false;
      json::monotonic_resource arena(scratch.get(), kScratchSize);
      const ElementFields element_fields(fields, tree->size(), arena);
      if (!elements.read_field(value, depth, *tree, 0, fields)) return false;
      (*each)(fields.fields, list, position++);
      if (release.enabled()) release_passed_input();
    }
    return true;
  }

  // Hands the whole pages of the text before the current token back to the
  // kernel, a few megabytes at a time. Nothing before that token is read
  // again: values are copied out of the text as they are built.
  void release_passed_input() {
    const char* location = nullptr;
    if (document.current_location().get(location)) return;
    release.passed(location);
  }
};

StreamedJsonDocument::StreamedJsonDocument() : state_(std::make_unique<State>()) {}

StreamedJsonDocument::~StreamedJsonDocument() = default;

std::unique_ptr<StreamedJsonDocument> StreamedJsonDocument::open(std::string_view text,
                                                                 bool release_input) {
  // JSON has no byte-order mark and read_json_document refuses one, but newer
  // simdjson releases skip one at the start: such a text is left to it.
  if (text.starts_with("\xEF\xBB\xBF")) return nullptr;
  std::unique_ptr<StreamedJsonDocument> reader(new StreamedJsonDocument());
  State& state = *reader->state_;
  state.release = PageRelease(text, release_input);
  state.text = text;
  if (state.parser.iterate(text.data(), text.size(), text.size() + json_stream_padding)
          .get(state.document)) {
    return nullptr;
  }
  return reader;
}

std::size_t StreamedJsonDocument::offset() const {
  // const_cast: asking for the location moves nothing.
  const char* location = nullptr;
  if (const_cast<od::document&>(state_->document).current_location().get(location)) {
    return state_->text.size();
  }
  return static_cast<std::size_t>(location - state_->text.data());
}

std::optional<json::value> StreamedJsonDocument::read(std::span<const JsonListPath> lists,
                                                      const ElementHandler& each) {
  static const JsonFieldTree whole(std::vector<JsonKeep>{});
  return read_fields(lists, whole, json::storage_ptr(),
                     [&](std::span<JsonField> fields, std::size_t list, std::size_t position) {
                       each(*fields[0].value, list, position);
                     });
}

std::optional<json::value> StreamedJsonDocument::read_fields(std::span<const JsonListPath> lists,
                                                             const JsonFieldTree& tree,
                                                             json::storage_ptr lasting,
                                                             const FieldsHandler& each) {
  State& state = *state_;
  state.paths = lists;
  state.tree = &tree;
  state.each = &each;
  state.fields.fields.assign(tree.size(), JsonField());
  state.fields.owned.clear();
  state.fields.owned.resize(tree.size());
  state.fields.lasting = std::move(lasting);
  std::vector<std::size_t> indexes;
  for (std::size_t i = 0; i < lists.size(); ++i) {
    if (!lists[i].empty()) indexes.push_back(i);
  }
  state.document.rewind();
  od::object root;
  if (state.document.get_object().get(root)) return std::nullopt;
  json::value_stack& stack = state.outline.stack();
  stack.reset(json::storage_ptr());
  const bool read = state.read_object(root, 1, indexes, 0) && state.at_end();
  state.fields.lasting = json::storage_ptr();
  if (!read) return std::nullopt;
  return stack.release();
}

}  // namespace korvex

#pragma once

// Reading JSON text into boost::json::value.
//
// Every JSON document the system reads goes through these functions rather
// than boost::json::parse, because they differ from it where it matters to
// us: numbers with a fraction or an exponent are converted correctly rounded,
// integers keep their kind (int64, or uint64 above the int64 range; integers
// beyond uint64 become doubles), numbers beyond the double range are errors,
// nesting is allowed up to 127 levels, and an error message names the line
// and column where reading stopped. Comments and trailing commas are not
// accepted; strings must be valid UTF-8.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/json/storage_ptr.hpp>
#include <boost/json/value.hpp>

namespace korvex {

// The deepest nesting of arrays and objects that a document may have.
inline constexpr std::size_t max_json_depth = 127;

// Parses the whole text as one JSON document; white space may surround it,
// anything else after it is an error. The error text is "<reason> at line L
// column C": L counts lines from 1, C counts characters (not bytes) from 1
// within that line, at the place where reading stopped.
//
// The document's memory comes from `storage` (the default heap when none is
// given). A large document that is read once and then dropped is cheaper to
// build in a boost::json::monotonic_resource; its values must then not
// outlive it by being moved into long-lived records (moving a value keeps
// its storage).
std::expected<boost::json::value, std::string> read_json_document(
    std::string_view text, boost::json::storage_ptr storage = {});

// read_json_document with the error text prefixed by "Invalid JSON: ", the
// form every importer reports.
std::expected<boost::json::value, std::string> parse_json_text(
    std::string_view text, boost::json::storage_ptr storage = {});

// Reads the JSON value at the start of `text`, which must be well-formed
// UTF-8, exactly as read_json_document reads it where it lies `depth`
// levels deep in a document (an element of the top-level array lies one
// deep): the value and the number of bytes read, which end with the value or
// with white space after it. Nothing when no value is read so, an error of
// the document at this place included.
std::optional<std::pair<boost::json::value, std::size_t>> read_json_value_prefix(
    std::string_view text, boost::json::storage_ptr storage, std::size_t depth);

// The white space JSON allows around its tokens: space, tab, line feed and
// carriage return.
inline bool is_json_whitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Whether the text holds nothing but JSON white space (true when empty).
inline bool only_json_whitespace(std::string_view text) {
  for (char c : text) {
    if (!is_json_whitespace(c)) return false;
  }
  return true;
}

namespace detail {

// The plain reading that read_json_document speeds up: Boost checks the
// UTF-8 of every string itself. Gives exactly what read_json_document gives;
// kept so that tests can compare the two.
std::expected<boost::json::value, std::string> read_json_document_reference(std::string_view text);

// Whether the whole text is well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool is_well_formed_utf8(std::string_view text);

// The offset of the first byte where the text stops being well-formed UTF-8,
// or nothing when all of it is.
std::optional<std::size_t> first_ill_formed_utf8(std::string_view text);

}  // namespace detail

}  // namespace korvex

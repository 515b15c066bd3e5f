#pragma once

// Writing boost::json::value as JSON text the way JavaScript's JSON.stringify
// does: doubles in their JavaScript number text (1.0 as 1, 1e21 as 1e+21),
// NaN and infinities as null, integers as plain digits, non-ASCII characters
// unescaped, and two-space indentation in the pretty form. Also the two steps
// from which every to-JSON function builds its objects.

#include <optional>
#include <string>
#include <string_view>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

namespace korvex {

// How write_json_value lays out a document: the text a double becomes (finite
// or not), and the form. Compact output adds no white space; pretty output puts
// each element and member on its own line, indented two spaces per level, with
// ": " after each key. Integers are plain digits, strings as write_json_string
// writes them, empty arrays and objects [] and {} in both forms.
struct JsonLayout {
  std::string (*number_text)(double);
  bool pretty = false;
};

// Appends the value in the layout, nested `depth` levels deep (pretty output
// indents from there). No final line break.
void write_json_value(std::string& out, const boost::json::value& value, const JsonLayout& layout,
                      int depth = 0);

// Appends the value as JSON text with doubles in their JavaScript number text
// and NaN and infinities as null, compact or pretty as write_json_value lays
// them out.
void write_json_text(std::string& out, const boost::json::value& value, bool pretty, int depth = 0);

// Appends the text as a quoted JSON string: quote, backslash and the control
// characters below U+0020 escaped, everything else written as it is.
void write_json_string(std::string& out, std::string_view text);

// Appends a line feed and two spaces per depth level when pretty; nothing
// otherwise.
void write_json_indent(std::string& out, bool pretty, int depth);

// The value as a whole JSON document.
std::string to_json_text(const boost::json::value& value, bool pretty);

// Sets the key to the number, or to null when it is NaN or infinite. A key the
// object already holds keeps its position; a new key is appended.
void add_number_field(boost::json::object& object, std::string_view key, double number);

// add_number_field when there is a number; leaves the object alone otherwise.
void add_optional_number_field(boost::json::object& object, std::string_view key,
                               const std::optional<double>& number);

// Sets the key to the text when there is one; leaves the object alone otherwise.
void add_optional_text_field(boost::json::object& object, std::string_view key,
                             const std::optional<std::string>& text);

}  // namespace korvex

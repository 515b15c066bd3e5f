/*
 * Turns boost::json values into JSON text, either compact or indented by two spaces per level.
 * write_json_value picks the output by the value's kind. Arrays and objects recurse through
 * write_array and write_object, which call back with depth + 1. When pretty, write_json_indent
 * puts each element on its own line. Doubles go through the layout's number_text callable;
 * write_json_text supplies one that writes null for NaN and the infinities. The add_*_field
 * helpers fill objects, turning non-finite numbers into null and skipping absent optionals.
 */
#include "records/json_writer.h"

#include <charconv>
#include <cmath>

#include "records/number_text.h"

namespace korvex {
namespace {

template <class Integer>
void write_integer(std::string& out, Integer number) {
  // Twenty characters hold any int64 or uint64: the longest are uint64's maximum and int64's
  // minimum with its sign.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
  out.append(buffer, result.ptr);
}

// JavaScript's number text, with null for NaN and the infinities.
std::string javascript_number_text(double number) {
  return std::isfinite(number) ? number_to_text(number) : "null";
}

void write_array(std::string& out, const boost::json::array& array, const JsonLayout& layout,
                 int depth) {
  // An empty array stays "[]" on one line even when pretty, since there is no element to indent.
  if (array.empty()) {
    out += "[]";
    return;
  }
  out += '[';
  bool first = true;
  for (const auto& element : array) {
    // The comma goes before the indent, so in pretty output it ends the previous element's line.
    if (!first) out += ',';
    first = false;
    write_json_indent(out, layout.pretty, depth + 1);
    write_json_value(out, element, layout, depth + 1);
  }
  // The closing bracket is indented one level less than the elements: at depth 0 it starts a fresh
  // line with no spaces.
  write_json_indent(out, layout.pretty, depth);
  out += ']';
}

void write_object(std::string& out, const boost::json::object& object, const JsonLayout& layout,
                  int depth) {
  if (object.empty()) {
    out += "{}";
    return;
  }
  out += '{';
  bool first = true;
  for (const auto& member : object) {
    if (!first) out += ',';
    first = false;
    write_json_indent(out, layout.pretty, depth + 1);
    write_json_string(out, std::string_view(member.key().data(), member.key().size()));
    out += layout.pretty ? ": " : ":";
    write_json_value(out, member.value(), layout, depth + 1);
  }
  write_json_indent(out, layout.pretty, depth);
  out += '}';
}

}  // namespace

void write_json_value(std::string& out, const boost::json::value& value, const JsonLayout& layout,
                      int depth) {
  switch (value.kind()) {
    case boost::json::kind::null:
      out += "null";
      return;
    case boost::json::kind::bool_:
      out += value.get_bool() ? "true" : "false";
      return;
    case boost::json::kind::uint64:
      write_integer(out, value.get_uint64());
      return;
    case boost::json::kind::int64:
      write_integer(out, value.get_int64());
      return;
    case boost::json::kind::double_:
      // number_text decides every double's text, for example whether a NaN becomes null.
      out += layout.number_text(value.get_double());
      return;
    case boost::json::kind::string: {
      const auto& text = value.get_string();
      write_json_string(out, std::string_view(text.data(), text.size()));
      return;
    }
    case boost::json::kind::array:
      write_array(out, value.get_array(), layout, depth);
      return;
    case boost::json::kind::object:
      write_object(out, value.get_object(), layout, depth);
      return;
  }
}

void write_json_text(std::string& out, const boost::json::value& value, bool pretty, int depth) {
  write_json_value(out, value, JsonLayout{javascript_number_text, pretty}, depth);
}

void write_json_string(std::string& out, std::string_view text) {
  static constexpr char hex_digits[] = "0123456789abcdef";
  out += '"';
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Printable bytes, including bytes of 0x80 and above, are not escaped here. They are copied in
    // bulk with the rest of their run, so multi-byte UTF-8 passes through unchanged.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + run_start, i - run_start);
    run_start = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default: {
        const char escape[] = {'\\', 'u', '0', '0', hex_digits[c >> 4], hex_digits[c & 0xF]};
        out.append(escape, sizeof escape);
        break;
      }
    }
  }
  out.append(text.data() + run_start, text.size() - run_start);
  out += '"';
}

void write_json_indent(std::string& out, bool pretty, int depth) {
  if (!pretty) return;
  out += '\n';
  // Two spaces per level: depth 3 gives a line feed and six spaces.
  if (depth > 0) out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

std::string to_json_text(const boost::json::value& value, bool pretty) {
  std::string out;
  write_json_text(out, value, pretty);
  return out;
}

void add_number_field(boost::json::object& object, std::string_view key, double number) {
  boost::json::string_view json_key(key.data(), key.size());
  // JSON has no NaN or infinity, so these values are stored as null under the key.
  if (std::isfinite(number))
    object[json_key] = number;
  else
    object[json_key] = nullptr;
}

void add_optional_number_field(boost::json::object& object, std::string_view key,
                               const std::optional<double>& number) {
  // An empty optional adds nothing, and any member already under that key stays as it was.
  if (number) add_number_field(object, key, *number);
}

void add_optional_text_field(boost::json::object& object, std::string_view key,
                             const std::optional<std::string>& text) {
  if (text)
    object[boost::json::string_view(key.data(), key.size())] = boost::json::string_view(*text);
}

}  // namespace korvex

#include "records/float_json_writer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

#include "records/json_writer.h"

namespace korvex {
namespace {

// Plain notation while the decimal point position (the decimal exponent of
// the first digit plus one) lies in (kPlainLowest, kPlainHighest].
constexpr int kPlainLowest = -5;
constexpr int kPlainHighest = 16;

template <class Integer>
void write_integer(std::string& out, Integer number) {
  std::array<char, 24> buffer;
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number);
  out.append(buffer.data(), result.ptr);
}

void write_value(std::string& out, const boost::json::value& value, int depth);

void write_array(std::string& out, const boost::json::array& array, int depth) {
  if (array.empty()) {
    out += "[]";
    return;
  }
  out += '[';
  for (std::size_t i = 0; i < array.size(); ++i) {
    if (i != 0) out += ',';
    write_json_indent(out, true, depth + 1);
    write_value(out, array[i], depth + 1);
  }
  write_json_indent(out, true, depth);
  out += ']';
}

void write_object(std::string& out, const boost::json::object& object, int depth) {
  if (object.empty()) {
    out += "{}";
    return;
  }
  out += '{';
  bool first = true;
  for (const auto& member : object) {
    if (!first) out += ',';
    first = false;
    write_json_indent(out, true, depth + 1);
    write_json_string(out, std::string_view(member.key().data(), member.key().size()));
    out += ": ";
    write_value(out, member.value(), depth + 1);
  }
  write_json_indent(out, true, depth);
  out += '}';
}

void write_value(std::string& out, const boost::json::value& value, int depth) {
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
      out += float_json_number_text(value.get_double());
      return;
    case boost::json::kind::string: {
      const auto& text = value.get_string();
      write_json_string(out, std::string_view(text.data(), text.size()));
      return;
    }
    case boost::json::kind::array:
      write_array(out, value.get_array(), depth);
      return;
    case boost::json::kind::object:
      write_object(out, value.get_object(), depth);
      return;
  }
}

}  // namespace

std::string float_json_number_text(double value) {
  if (!std::isfinite(value)) return "null";
  const std::string sign = std::signbit(value) ? "-" : "";
  if (value == 0) return sign + "0.0";

  // Shortest round-trip digits in the form d[.ddd]e±XX.
  std::array<char, 32> buffer;
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), std::fabs(value),
                                    std::chars_format::scientific);
  const std::string_view scientific(buffer.data(),
                                    static_cast<std::size_t>(result.ptr - buffer.data()));
  const std::size_t marker = scientific.find('e');
  std::string digits(1, scientific[0]);
  if (marker > 1) digits.append(scientific.substr(2, marker - 2));
  std::string_view exponent_text = scientific.substr(marker + 1);
  if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
  int exponent = 0;
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

  const int point = exponent + 1;
  const int count = static_cast<int>(digits.size());
  if (point > kPlainLowest && point <= kPlainHighest) {
    if (point <= 0)
      return sign + "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    if (point >= count) {
      return sign + digits + std::string(static_cast<std::size_t>(point - count), '0') + ".0";
    }
    return sign + digits.substr(0, static_cast<std::size_t>(point)) + "." +
           digits.substr(static_cast<std::size_t>(point));
  }
  std::string text = sign + digits.substr(0, 1);
  if (count > 1) text += "." + digits.substr(1);
  return text + "e" + std::to_string(exponent);
}

std::string to_float_json_text(const boost::json::value& value) {
  std::string out;
  write_value(out, value, 0);
  return out;
}

}  // namespace korvex

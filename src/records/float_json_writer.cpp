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
  write_json_value(out, value, JsonLayout{float_json_number_text, true});
  return out;
}

}  // namespace korvex

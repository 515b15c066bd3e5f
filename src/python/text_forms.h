#pragma once

// The text forms that representations (`__repr__`) are built from.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvex::python {

// `"text"` with \\, \", \t, \r, \n and \0 escaped, and grapheme extenders, control, format,
// surrogate, private-use, unassigned and separator characters (but the ASCII space) as \u{hex}.
std::string quoted_text(std::string_view text);

// Shortest round-trip digits in plain positional notation, never an exponent: "1", "0.25",
// "0.0000001", "-0", "NaN", "inf", "-inf".
std::string number_text(double value);

// Shortest round-trip digits; scientific ("1e16", "1.5e-5") when the magnitude is at least 1e16
// or below 1e-4 but not zero, else plain with at least one fraction digit ("30.0", "-0.0").
std::string debug_number_text(double value);

// The exact value rounded to `decimals` fraction digits, ties to the even digit: "0.5000",
// "12.2" for 12.25 with one decimal, "-0.00", "NaN", "inf", "-inf".
std::string fixed_text(double value, int decimals);

std::string integer_text(std::uint64_t value);

// "true" / "false".
std::string flag_text(bool value);

// "None", or "Some(" + the value in the given form + ")".
template <class T, class Form>
std::string optional_form(const std::optional<T>& value, Form form) {
  if (!value) return "None";
  return "Some(" + form(*value) + ")";
}

// {"key": "value", ...} over any range of (text, text) pairs, in its iteration order.
template <class Map>
std::string map_text(const Map& entries) {
  std::string text = "{";
  bool first = true;
  for (const auto& [key, value] : entries) {
    if (!first) text += ", ";
    first = false;
    text += quoted_text(key);
    text += ": ";
    text += quoted_text(value);
  }
  text += "}";
  return text;
}

}  // namespace korvex::python

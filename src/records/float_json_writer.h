#pragma once

// Pretty JSON text in which a number's kind shows: integers as plain digits,
// doubles always with a decimal point or an exponent (3.0, 0.25, 1e16). The
// suite-pruning outputs use this layout rather than the JavaScript one of
// json_writer.h.

#include <string>

#include <boost/json/value.hpp>

namespace korvex {

// The double's text: the shortest digits that read back to the same value,
// in plain notation with at least one digit after the point (3.0, -0.0,
// 0.00001, 1234567890123456.0) while the decimal point falls from the 5th
// place after the first digit's left to the 16th place to its right, and in
// exponent notation otherwise (1e16, 1.5e-6, -2.5e100). NaN and infinities
// give "null".
std::string float_json_number_text(double value);

// The value as a whole JSON document with two-space indentation, one element
// or member per line, ": " between key and value, and empty arrays and
// objects as [] and {}; strings as json_writer.h writes them. No final line
// break.
std::string to_float_json_text(const boost::json::value& value);

}  // namespace korvex

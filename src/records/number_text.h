#pragma once

// Number and value conversions that follow the JavaScript rules, so that every
// report, JSON document and reader converts numbers and member values the
// same way.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

namespace korvex {

// The shortest digits that read back to a finite, non-negative value, and the
// decimal exponent of the first: value = d.ddd x 10^exponent. Zero gives "0"
// and 0.
struct ShortestDigits {
  std::string digits;
  int exponent = 0;
};
ShortestDigits shortest_digits(double magnitude);

// The digits laid out without an exponent: "0.00025", "1200", "12.5".
std::string positional_text(const ShortestDigits& digits);

// A finite value as a floating-point literal in shortest round-trip digits:
// plain with at least one fraction digit ("30.0", "-0.0", "0.00001") when its
// decimal exponent lies in [lowest_plain_exponent, 16), exponent notation
// without a plus sign ("1e16", "1.5e-7") otherwise.
std::string float_literal_text(double value, int lowest_plain_exponent);

// JavaScript Number-to-String: shortest round-trip digits, plain notation for
// decimal exponents -7 < e < 21, exponent notation ("1e+21", "1.5e-7")
// otherwise; "NaN", "Infinity", "-Infinity"; -0 gives "0".
std::string number_to_text(double value);

// JavaScript toFixed: `decimals` digits after the point, halves rounded up on
// the exact binary value (1.005 gives "1.00", 0.125 gives "0.13"). Magnitudes
// of 1e21 and above, and non-finite values, give number_to_text. `decimals`
// is clamped to 0..100, the range JavaScript accepts.
std::string to_fixed(double value, int decimals);

// JavaScript String() of a JSON value; nullptr stands for an absent member.
// Absent and null give no text; arrays join their elements' texts with ",";
// objects give "[object Object]".
std::optional<std::string> value_to_text(const boost::json::value* value);
std::optional<std::string> value_to_text(const boost::json::value& value);

// JavaScript truthiness of a JSON value; nullptr (an absent member) is false.
bool json_truthy(const boost::json::value* value);
bool json_truthy(const boost::json::value& value);

// The value of a JSON number of any kind (integers converted to the nearest
// double); nothing for every other value and for nullptr (an absent member).
std::optional<double> json_number_value(const boost::json::value* value);

// JavaScript parseFloat: the longest numeric prefix after leading Unicode
// white space; NaN when there is none.
double parse_float_prefix(std::string_view text);

// JavaScript parseInt with radix 10: sign and leading ASCII digits after
// leading Unicode white space; NaN when there are no digits.
double parse_int_prefix(std::string_view text);

// A whole decimal floating-point literal, Unicode white space around it
// ignored: optional sign, then digits with an optional point and fraction (at
// least one digit) and an optional exponent, or one of inf, infinity and nan
// in any letter case. Gives the nearest double (overflow gives an infinity),
// NaN for "nan", nullopt when the text is not such a literal.
std::optional<double> parse_decimal_literal(std::string_view text);

// floor(x), plus 1 when the fraction is at least one half: 2.5 gives 3,
// -2.5 gives -2. NaN and infinities come back as floor gives them.
double round_half_up(double value);

// `value` written with `decimals` fixed decimals (to_fixed, half up on the
// exact value) and read back, so that a stored or published figure carries
// exactly the digits its text shows. NaN and infinities come back unchanged.
double round_to_decimals(double value, int decimals);

}  // namespace korvex

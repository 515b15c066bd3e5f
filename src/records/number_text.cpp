/*
 * Converts between doubles and decimal text by JavaScript's rules: number_to_text writes a number
 * as Number's toString does, to_fixed rounds half up on the exact binary value as toFixed does,
 * and the parse functions read a leading or whole decimal literal. Every writer starts from
 * shortest_digits, the shortest round-trip digits with their decimal exponent. Every reader ends
 * in decimal_literal_to_double, which settles out-of-range literals with literal_overflows.
 * value_to_text and json_truthy give a JSON value's string form and truthiness the way JavaScript
 * does.
 */
#include "records/number_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "records/text_width.h"

namespace korvex {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

std::size_t skip_digits(std::string_view text, std::size_t pos) {
  while (pos < text.size() && is_digit(text[pos])) ++pos;
  return pos;
}

// Whether a literal that std::from_chars found out of range is too large
// (true) or too small (false): the sign of its decimal exponent in scientific
// notation decides, since out-of-range magnitudes are far from 1.
bool literal_overflows(std::string_view literal) {
  // Example: "0.000123e-400" gives point_position 1, first_nonzero 4 and exponent -400, so the
  // scientific exponent 1 - 4 - 1 - 400 = -404 is negative and the literal underflows;
  // "123.45e400" gives 3 - 0 - 1 + 400 > 0, an overflow.
  long long point_position = 0;  // digits before the point
  long long first_nonzero = -1;  // index of the first non-zero digit
  long long digit_index = 0;
  std::size_t pos = 0;
  bool seen_point = false;
  for (; pos < literal.size(); ++pos) {
    const char c = literal[pos];
    if (c == '.') {
      seen_point = true;
      continue;
    }
    if (!is_digit(c)) break;
    if (first_nonzero < 0 && c != '0') first_nonzero = digit_index;
    ++digit_index;
    if (!seen_point) ++point_position;
  }
  long long exponent = 0;
  // The grammar is already checked, so the first character that is neither a digit nor the point
  // is the exponent marker.
  if (pos < literal.size()) {  // the exponent marker
    ++pos;
    bool negative = false;
    if (pos < literal.size() && (literal[pos] == '+' || literal[pos] == '-')) {
      negative = literal[pos] == '-';
      ++pos;
    }
    // Saturate: any exponent beyond this is out of range either way.
    constexpr long long kCap = 1'000'000'000LL;
    for (; pos < literal.size(); ++pos)
      exponent = std::min(kCap, exponent * 10 + (literal[pos] - '0'));
    if (negative) exponent = -exponent;
  }
  // A mantissa of zeros only has no magnitude, so it counts as too small.
  if (first_nonzero < 0) return false;
  return point_position - first_nonzero - 1 + exponent > 0;
}

// Reads an unsigned decimal literal already checked against the grammar
// digits [ "." digits ] [ ("e" | "E") [sign] digits ] (at least one mantissa
// digit) as the nearest double, with overflow giving an infinity and
// underflow zero, then applies the sign.
double decimal_literal_to_double(std::string_view literal, bool negative) {
  double value = 0;
  // The sign was taken off beforehand; on result_out_of_range from_chars leaves value untouched,
  // so the branch below sets it.
  const auto result = std::from_chars(literal.data(), literal.data() + literal.size(), value,
                                      std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    value = literal_overflows(literal) ? kInfinity : 0.0;
  }
  return negative ? -value : value;
}

// Length of the longest prefix of the form digits-with-one-point plus an
// optional complete exponent, or 0 when it holds no mantissa digit.
std::size_t float_prefix_length(std::string_view text) {
  std::size_t pos = 0;
  std::size_t digits = 0;
  bool seen_point = false;
  for (; pos < text.size(); ++pos) {
    if (is_digit(text[pos])) {
      ++digits;
    } else if (text[pos] == '.' && !seen_point) {
      seen_point = true;
    } else {
      break;
    }
  }
  // Examples: "1.5e" gives 3 and "2e+x" gives 1, because an exponent counts only with at least one
  // digit; "." and "e5" give 0; "5." gives 2.
  if (digits == 0) return 0;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    std::size_t exponent = pos + 1;
    if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
    const std::size_t end = skip_digits(text, exponent);
    if (end > exponent) pos = end;
  }
  return pos;
}

// Takes an optional leading sign off the text; true when it was "-".
bool take_sign(std::string_view& text) {
  if (text.empty() || (text.front() != '+' && text.front() != '-')) return false;
  const bool negative = text.front() == '-';
  text.remove_prefix(1);
  return negative;
}

bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

void append_value_text(std::string& out, const boost::json::value& value);

// Nested arrays flatten through append_value_text: [1,[2,3]] writes "1,2,3", and [1,null,2] writes
// "1,,2".
void append_array_text(std::string& out, const boost::json::array& array) {
  bool first = true;
  for (const auto& element : array) {
    if (!first) out.push_back(',');
    first = false;
    append_value_text(out, element);
  }
}

// Array.prototype.join semantics: null elements contribute nothing.
void append_value_text(std::string& out, const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::null:
      return;
    case boost::json::kind::bool_:
      out += value.get_bool() ? "true" : "false";
      return;
    // Integers go through double, so values past 2^53 are written with the nearest double's
    // digits.
    case boost::json::kind::int64:
      out += number_to_text(static_cast<double>(value.get_int64()));
      return;
    case boost::json::kind::uint64:
      out += number_to_text(static_cast<double>(value.get_uint64()));
      return;
    case boost::json::kind::double_:
      out += number_to_text(value.get_double());
      return;
    case boost::json::kind::string:
      out.append(value.get_string().data(), value.get_string().size());
      return;
    case boost::json::kind::array:
      append_array_text(out, value.get_array());
      return;
    case boost::json::kind::object:
      out += "[object Object]";
      return;
  }
}

// Adds one unit in the last place of a decimal digit string.
void increment_digits(std::string& digits) {
  // Carries from the right: "129" becomes "130", and "99" becomes "100" through the inserted
  // leading 1.
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (*it != '9') {
      ++*it;
      return;
    }
    *it = '0';
  }
  digits.insert(digits.begin(), '1');
}

}  // namespace

ShortestDigits shortest_digits(double magnitude) {
  // The shortest round-trip digits in the form d[.ddd]e±XX.
  std::array<char, 32> buffer{};
  // Scientific form without a precision gives the shortest digits that read back to the same
  // double; 32 characters hold at most 17 digits, the point and the exponent.
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude,
                                    std::chars_format::scientific);
  const std::string_view scientific(buffer.data(),
                                    static_cast<std::size_t>(result.ptr - buffer.data()));
  const std::size_t marker = scientific.find('e');
  ShortestDigits out;
  // Example: 1234.5 prints as "1.2345e+03", giving digits "12345" and exponent 3; a single digit
  // such as "5e+00" has no point, so marker is 1 and nothing is appended.
  out.digits.assign(1, scientific[0]);
  if (marker > 1) out.digits.append(scientific.substr(2, marker - 2));
  std::string_view exponent_text = scientific.substr(marker + 1);
  // from_chars accepts a leading '-' but not '+'.
  if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), out.exponent);
  return out;
}

std::string positional_text(const ShortestDigits& d) {
  const int count = static_cast<int>(d.digits.size());
  // With digits "12345": exponent -3 gives "0.0012345", exponent 6 gives "1234500", and exponent 3
  // gives "1234.5".
  if (d.exponent < 0)
    return "0." + std::string(static_cast<std::size_t>(-d.exponent - 1), '0') + d.digits;
  if (d.exponent >= count - 1) {
    return d.digits + std::string(static_cast<std::size_t>(d.exponent - (count - 1)), '0');
  }
  const auto point = static_cast<std::size_t>(d.exponent + 1);
  return d.digits.substr(0, point) + "." + d.digits.substr(point);
}

std::string float_literal_text(double value, int lowest_plain_exponent) {
  const std::string sign = std::signbit(value) ? "-" : "";
  const ShortestDigits d = shortest_digits(std::fabs(value));
  // Exponents of 16 and above, or below the caller's bound, are written as mantissa, "e" and
  // exponent with no plus sign: 1.5e20 becomes "1.5e20".
  if (d.exponent >= 16 || d.exponent < lowest_plain_exponent) {
    std::string mantissa = d.digits.substr(0, 1);
    if (d.digits.size() > 1) mantissa += "." + d.digits.substr(1);
    return sign + mantissa + "e" + std::to_string(d.exponent);
  }
  std::string text = positional_text(d);
  // A whole number gets a fractional part so the text still reads as a float: 3 becomes "3.0".
  if (text.find('.') == std::string::npos) text += ".0";
  return sign + text;
}

std::string number_to_text(double value) {
  if (std::isnan(value)) return "NaN";
  // Both zeros compare equal to 0, so -0 is written as "0".
  if (value == 0) return "0";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  if (value < 0) return "-" + number_to_text(-value);

  const auto [digits, exponent] = shortest_digits(value);
  const long k = static_cast<long>(digits.size());
  // k is the digit count and n the position of the decimal point. 123 has k 3 and n 3, giving
  // "123"; 1.5 has n 1, giving "1.5"; 0.00015 has n -3, giving "0.00015". 1e21 has n 22 and falls
  // through to "1e+21", and 1e-7 has n -6, giving "1e-7".
  const long n = exponent + 1;
  if (k <= n && n <= 21) return digits + std::string(static_cast<std::size_t>(n - k), '0');
  if (0 < n && n <= 21) {
    return digits.substr(0, static_cast<std::size_t>(n)) + "." +
           digits.substr(static_cast<std::size_t>(n));
  }
  if (-6 < n && n <= 0) return "0." + std::string(static_cast<std::size_t>(-n), '0') + digits;

  std::string out(1, digits[0]);
  if (k > 1) {
    out += '.';
    out.append(digits, 1);
  }
  out += exponent >= 0 ? "e+" : "e-";
  out += std::to_string(exponent >= 0 ? exponent : -exponent);
  return out;
}

std::string to_fixed(double value, int decimals) {
  // Decimals are clamped to 0..100, and magnitudes from 1e21 up are written as number_to_text
  // writes them.
  const int f = std::clamp(decimals, 0, 100);
  if (std::isnan(value)) return "NaN";
  if (std::fabs(value) >= 1e21) return number_to_text(value);
  if (value < 0) return "-" + to_fixed(-value, f);
  if (value == 0) value = 0.0;  // -0 is written unsigned

  // A finite double m * 2^(e - 53) has at most 53 - e fraction digits (at most
  // 1074), so printing that many digits gives the exact expansion, which the
  // rounding below needs: half up on the exact value, not on a rounded one.
  int binary_exponent = 0;
  std::frexp(value, &binary_exponent);
  // frexp gives value = m * 2^e with m in [0.5, 1), so 53 - e fraction digits hold the exact
  // expansion. Precision is at least f + 1, so the digit after the kept ones exists for the
  // rounding.
  const int exact_digits = value == 0 ? 0 : std::clamp(53 - binary_exponent, 0, 1100);
  const int precision = std::max(exact_digits, f + 1);

  std::array<char, 1200> buffer{};  // 21 integer digits, the point, 1100 fraction digits
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                    std::chars_format::fixed, precision);
  const std::string_view expansion(buffer.data(),
                                   static_cast<std::size_t>(result.ptr - buffer.data()));
  const std::size_t point = expansion.find('.');
  const std::string_view fraction = expansion.substr(point + 1);

  std::string digits(expansion.substr(0, point));
  digits.append(fraction.substr(0, static_cast<std::size_t>(f)));
  // Examples: 1.005 is stored as 1.00499999999999989..., so with two decimals the next digit is 4
  // and the result is "1.00". 0.125 with two decimals gives digits "012" and next digit 5, hence
  // "013" and "0.13". 2.5 with none gives "3".
  if (fraction[static_cast<std::size_t>(f)] >= '5') increment_digits(digits);
  if (f == 0) return digits;
  digits.insert(digits.size() - static_cast<std::size_t>(f), 1, '.');
  return digits;
}

std::optional<std::string> value_to_text(const boost::json::value* value) {
  // A missing or null value has no text, while an array of nulls gives an empty string.
  if (value == nullptr || value->is_null()) return std::nullopt;
  std::string out;
  append_value_text(out, *value);
  return out;
}

std::optional<std::string> value_to_text(const boost::json::value& value) {
  return value_to_text(&value);
}

bool json_truthy(const boost::json::value* value) {
  if (value == nullptr) return false;
  switch (value->kind()) {
    case boost::json::kind::null:
      return false;
    case boost::json::kind::bool_:
      return value->get_bool();
    case boost::json::kind::int64:
      return value->get_int64() != 0;
    case boost::json::kind::uint64:
      return value->get_uint64() != 0;
    case boost::json::kind::double_: {
      const double d = value->get_double();
      // NaN is falsy, like zero.
      return d != 0 && !std::isnan(d);
    }
    case boost::json::kind::string:
      return !value->get_string().empty();
    // Arrays and objects are truthy even when empty.
    case boost::json::kind::array:
    case boost::json::kind::object:
      return true;
  }
  return false;
}

bool json_truthy(const boost::json::value& value) {
  return json_truthy(&value);
}

// Only numeric kinds count, so a string of digits gives nullopt; uint64 values past 2^53 round to
// the nearest double.
std::optional<double> json_number_value(const boost::json::value* value) {
  if (value == nullptr) return std::nullopt;
  switch (value->kind()) {
    case boost::json::kind::int64:
      return static_cast<double>(value->get_int64());
    case boost::json::kind::uint64:
      return static_cast<double>(value->get_uint64());
    case boost::json::kind::double_:
      return value->get_double();
    default:
      return std::nullopt;
  }
}

double parse_float_prefix(std::string_view text) {
  std::string_view rest = trim_unicode_whitespace_start(text);
  const bool negative = take_sign(rest);
  // Only the exact spelling "Infinity" is taken here. Trailing text is ignored, so "  -12.5kg"
  // gives -12.5, while "kg" or "-" gives NaN.
  if (rest.starts_with("Infinity")) return negative ? -kInfinity : kInfinity;
  const std::size_t length = float_prefix_length(rest);
  if (length == 0) return kNaN;
  return decimal_literal_to_double(rest.substr(0, length), negative);
}

double parse_int_prefix(std::string_view text) {
  std::string_view rest = trim_unicode_whitespace_start(text);
  const bool negative = take_sign(rest);
  // Only digits are read, as a double: "12.9" and "1e3" give 12 and 1, and a string of 400 nines
  // overflows to Infinity instead of failing.
  const std::size_t length = skip_digits(rest, 0);
  if (length == 0) return kNaN;
  return decimal_literal_to_double(rest.substr(0, length), negative);
}

std::optional<double> parse_decimal_literal(std::string_view text) {
  std::string_view rest = trim_unicode_whitespace(text);
  const bool negative = take_sign(rest);
  // Case-insensitive "inf", "infinity" and "nan" must take up the whole trimmed text; the sign is
  // dropped for NaN.
  if (equals_ignoring_ascii_case(rest, "inf") || equals_ignoring_ascii_case(rest, "infinity")) {
    return negative ? -kInfinity : kInfinity;
  }
  if (equals_ignoring_ascii_case(rest, "nan")) return kNaN;
  // A whole literal is a numeric prefix that takes up the whole text.
  const std::size_t length = float_prefix_length(rest);
  // Trailing text rejects the literal: "12px" and "1e" give nullopt, because the prefix stops at
  // "12" and at "1".
  if (length == 0 || length != rest.size()) return std::nullopt;
  return decimal_literal_to_double(rest, negative);
}

double round_half_up(double value) {
  // Rounds halves toward positive infinity: 2.5 gives 3, and -2.5 gives -2 (floor -3, difference
  // 0.5).
  const double whole = std::floor(value);
  return value - whole >= 0.5 ? whole + 1 : whole;
}

double round_to_decimals(double value, int decimals) {
  if (!std::isfinite(value)) return value;
  // Rounds through to_fixed's decimal text and reads it back, so the exact stored value decides:
  // 1.005 to two decimals gives 1, not 1.01.
  const std::string text = to_fixed(value, decimals);
  double rounded = value;
  std::from_chars(text.data(), text.data() + text.size(), rounded);
  return rounded;
}

}  // namespace korvex

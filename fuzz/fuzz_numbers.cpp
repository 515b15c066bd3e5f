// The lenient number readers: parse_float_prefix, parse_int_prefix,
// parse_decimal_literal and the importers' json_to_number, checked against
// each other, against the C library's correctly rounded strtod, and against
// the number writers (number_to_text and to_fixed read back).

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include <boost/json/value.hpp>

#include "fuzz_support.h"
#include "importers/reader_conventions.h"
#include "records/number_text.h"
#include "records/text_width.h"

using namespace korvex;

namespace {

// Any NaN equals any NaN. Otherwise the sign of zero counts, so 0.0 and -0.0 differ.
bool same_number(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return a == b && std::signbit(a) == std::signbit(b);
}

// Two absent values are equal; an absent value never equals a present one.
bool same_number(std::optional<double> a, std::optional<double> b) {
  if (!a || !b) return !a && !b;
  return same_number(*a, *b);
}

// The text's letters that only the inf/infinity/nan forms of a literal use.
bool has_word_letters(std::string_view text) {
  return text.find_first_of("iInN") != std::string_view::npos;
}

void check_text(std::string_view text) {
  const double float_prefix = parse_float_prefix(text);
  const double int_prefix = parse_int_prefix(text);
  const std::optional<double> literal = parse_decimal_literal(text);

  // NaN and the infinities are exempt. Any other result must have no fraction.
  fuzz::check(
      std::isnan(int_prefix) || std::isinf(int_prefix) || std::trunc(int_prefix) == int_prefix,
      "parse_int_prefix gives a whole number");
  if (!std::isnan(int_prefix)) {
    fuzz::check(!std::isnan(float_prefix), "a digit prefix is also a float prefix");
    // An exponent is excluded because "1e3" has a float prefix of 1000 but a whole part of 1.
    // Below 2^52 a double still holds every whole number, and the tolerance of 1 allows a fraction
    // that rounds up, such as a float prefix of 3.0 against a whole part of 2.
    if (std::fabs(int_prefix) < 0x1p52 && std::isfinite(float_prefix) &&
        text.find_first_of("eE") == std::string_view::npos) {
      fuzz::check(std::fabs(std::trunc(float_prefix) - int_prefix) <= 1,
                  "parse_float_prefix agrees with parse_int_prefix on the whole part");
    }
  }

  // Texts with i, I, n or N are skipped, because they may be inf or nan forms that are not
  // compared with strtod here.
  if (literal && !has_word_letters(text)) {
    fuzz::check(same_number(float_prefix, *literal),
                "a whole literal reads as its own float prefix");
    // The literal may have white space around it. strtod skips leading space but not trailing
    // space, so the text is trimmed before the whole of it must be consumed.
    const std::string trimmed(trim_unicode_whitespace(text));
    char* end = nullptr;
    const double reference = std::strtod(trimmed.c_str(), &end);
    fuzz::check(end == trimmed.c_str() + trimmed.size(), "strtod reads the whole literal", trimmed);
    fuzz::check(same_number(reference, *literal), "parse_decimal_literal rounds like strtod",
                trimmed);
  }

  // A JSON string must read exactly as parse_decimal_literal reads its text, including being
  // absent.
  const boost::json::value as_string(boost::json::string_view(text.data(), text.size()));
  fuzz::check(same_number(json_to_number(&as_string), literal),
              "json_to_number reads a text as a decimal literal");
}

// A double written by number_to_text reads back as itself everywhere, and
// to_fixed stays within half a unit of its last decimal.
void check_double(double x, int decimals) {
  const std::string text = number_to_text(x);
  // Since -0 is written as "0", the value read back is compared with +0.
  const double expected = x == 0 ? 0.0 : x;  // -0 is written as "0"
  fuzz::check(same_number(parse_float_prefix(text), expected),
              "parse_float_prefix(number_to_text(x)) == x", text);
  fuzz::check(same_number(parse_decimal_literal(text), expected),
              "parse_decimal_literal(number_to_text(x)) == x", text);
  const boost::json::value number(x);
  // A JSON number is compared with x itself, so -0 and NaN must survive.
  fuzz::check(same_number(json_to_number(&number), x), "json_to_number of a number is the number");

  // Only finite values below 1e21 in magnitude reach to_fixed.
  if (!std::isfinite(x) || std::fabs(x) >= 1e21) return;
  const std::string fixed = to_fixed(x, decimals);
  const std::size_t point = fixed.find('.');
  // For example, x = 1.5 with 2 decimals gives "1.50": the point is at index 1, and 4 - 1 - 1 = 2
  // digits follow it.
  fuzz::check(decimals == 0 ? point == std::string::npos
                            : point != std::string::npos &&
                                  fixed.size() - point - 1 == static_cast<std::size_t>(decimals),
              "to_fixed writes exactly the requested decimals", fixed);
  const std::optional<double> back = parse_decimal_literal(fixed);
  fuzz::check(back.has_value(), "to_fixed writes a decimal literal", fixed);
  // Half a unit of the last decimal, plus |x|·2^-50 of slack for the double's own rounding. With 2
  // decimals, the tolerance is 0.005 plus that slack.
  const double tolerance = 0.5 * std::pow(10.0, -decimals) + std::fabs(x) * 0x1p-50;
  fuzz::check(std::fabs(*back - x) <= tolerance, "to_fixed rounds to the nearest unit", fixed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check_text(fuzz::as_text(data, size));
  // Eight bytes make the double, and the ninth byte picks 0 to 20 decimals.
  if (size >= 9) {
    double x;
    // Any bit pattern can arrive this way, NaN and the infinities included.
    std::memcpy(&x, data, sizeof x);
    check_double(x, data[8] % 21);
  }
  return 0;
}

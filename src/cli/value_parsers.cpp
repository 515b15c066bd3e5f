#include "cli/value_parsers.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "records/number_text.h"

namespace korvex {
namespace {

// The integer of an integral double, clamped to the signed 64-bit range.
std::int64_t saturate_to_int64(double value) {
  constexpr double two_to_63 = 9223372036854775808.0;
  if (value >= two_to_63) return std::numeric_limits<std::int64_t>::max();
  if (value <= -two_to_63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

}  // namespace

std::expected<double, std::string> parse_number_value(std::string_view text) {
  const double value = parse_float_prefix(text);
  if (std::isnan(value)) return std::unexpected(fmt::format("\"{}\" is not a number", text));
  return value;
}

std::expected<std::uint64_t, std::string> parse_count_value(std::string_view text) {
  const double value = parse_int_prefix(text);
  if (std::isnan(value)) return std::unexpected(fmt::format("\"{}\" is not an integer", text));
  const std::int64_t integer = saturate_to_int64(value);
  if (integer < 0) {
    return std::unexpected(fmt::format("\"{}\" must be a non-negative integer", text));
  }
  return static_cast<std::uint64_t>(integer);
}

std::expected<std::int64_t, std::string> parse_integer_value(std::string_view text) {
  const double value = parse_int_prefix(text);
  if (std::isnan(value)) return std::unexpected(fmt::format("\"{}\" is not an integer", text));
  return saturate_to_int64(value);
}

std::expected<InputFormat, std::string> parse_format_value(std::string_view text) {
  return parse_input_format(text);
}

std::string joined_value_names(std::span<const PossibleValue> values) {
  std::string names;
  for (const PossibleValue& value : values) {
    if (!names.empty()) names += ',';
    names += value.name;
  }
  return names;
}

std::string possible_values_rejection(std::string_view text,
                                      std::span<const PossibleValue> values) {
  return fmt::format("{} not in {{{}}}", text, joined_value_names(values));
}

}  // namespace korvex

#pragma once

// The value parsers of the framework's own value types: a number, a count,
// an integer and a word of a few possible values. A command's own value types
// bring their parsers (see OptionValue in field_reader.h). Each gives the
// typed value or the message that explains the rejection; the parser wraps
// that message in its invalid-value usage error.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace korvex {

// Option values are read whole: the text must be the value and nothing else
// (Unicode white space around a number or an integer is ignored), within the
// value's range. Each failure quotes the value as typed, its control
// characters shown visibly, and says what to write instead.

// A finite decimal number: optional sign, digits with an optional point and
// an optional exponent ("0.85", ".5", "5.", "-1e-3"). Fails with "\"{}\" is
// not a number; write a decimal number such as 1.5".
std::expected<double, std::string> parse_number_value(std::string_view text);

// A count: a whole non-negative integer ("20", "+7", "-0") up to the largest
// signed 64-bit integer.
std::expected<std::uint64_t, std::string> parse_count_value(std::string_view text);

// A whole signed 64-bit integer.
std::expected<std::int64_t, std::string> parse_integer_value(std::string_view text);

// One possible value of an enumerated option, with its optional help text.
struct PossibleValue {
  std::string_view name;
  std::string_view help;
};

// The possible values of a boolean option, in this order.
inline constexpr std::array<PossibleValue, 2> kBooleanValues{{{"true", ""}, {"false", ""}}};

// The position of the possible value whose name equals the text exactly
// (case-sensitive, no aliases), or possible_values_rejection.
std::expected<std::size_t, std::string> parse_possible_value(std::span<const PossibleValue> values,
                                                             std::string_view text);

// The names of the possible values in their order, joined by commas: "a,b,c".
std::string joined_value_names(std::span<const PossibleValue> values);

// The rejection of a value that is none of the possible values: the value,
// then the possible values in their order, "x not in {a,b,c}".
std::string possible_values_rejection(std::string_view text, std::span<const PossibleValue> values);

}  // namespace korvex

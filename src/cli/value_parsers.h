#pragma once

// Value parsers of the command line: every option value passes through one
// of these while the command line is parsed, before any handler runs. Each
// gives the typed value or the message that explains the rejection; the
// parser wraps that message in its invalid-value usage error.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ci/baseline_save_plan.h"
#include "ci/ci_options.h"
#include "ci/gating_mode.h"
#include "importers/input_format.h"

namespace korvex {

// Option values are read whole: the text must be the value and nothing else
// (Unicode white space around a number or an integer is ignored), within the
// value's range. Each failure quotes the value as typed, its control
// characters shown visibly, and says what to write instead.

// A finite decimal number: optional sign, digits with an optional point and
// an optional exponent ("0.85", ".5", "5.", "-1e-3"). Fails with "\"{}\" is
// not a number; write a decimal number such as 1.5".
std::expected<double, std::string> parse_number_value(std::string_view text);

// A rate written as a fraction: a number of at most 1 ("0.85" for 85%); a
// negative rate is accepted. Fails with "... write 0.85 for 85%".
std::expected<double, std::string> parse_rate_value(std::string_view text);

// A price or a cost in USD: a number of at least 0.
std::expected<double, std::string> parse_amount_value(std::string_view text);

// A count: a whole non-negative integer ("20", "+7", "-0") up to the largest
// signed 64-bit integer.
std::expected<std::uint64_t, std::string> parse_count_value(std::string_view text);

// The longest polling interval, in milliseconds: one hour.
inline constexpr std::uint64_t kMaximumIntervalMs = 3600000;

// A polling interval in milliseconds: a count of at most kMaximumIntervalMs.
std::expected<std::uint64_t, std::string> parse_interval_value(std::string_view text);

// A whole signed 64-bit integer.
std::expected<std::int64_t, std::string> parse_integer_value(std::string_view text);

// A calendar date written YYYY-MM-DD, optionally followed by "T" and a time
// (HH:MM, then optionally :SS and a fraction, then optionally "Z" or an
// offset +HH:MM). The value is kept as typed.
std::expected<std::string, std::string> parse_date_value(std::string_view text);

// An input format name, exactly as parse_input_format takes it.
std::expected<InputFormat, std::string> parse_format_value(std::string_view text);

// One possible value of an enumerated option, with its optional help text.
struct PossibleValue {
  std::string_view name;
  std::string_view help;
};

// The possible values of each enumeration, in the order of the enumerators.
template <class Enum>
struct EnumValues;

template <>
struct EnumValues<GatingMode> {
  static constexpr std::array<PossibleValue, 3> values{{
      {"hard", "Hard gatekeeper: exit 1 on regression or unmet thresholds (default)"},
      {"informational",
       "Informational / advisory: run all comparisons and reports, but always exit 0"},
      {"off", "Off: bypass gating evaluations entirely"},
  }};
};

template <>
struct EnumValues<PrCommentMode> {
  static constexpr std::array<PossibleValue, 3> values{
      {{"auto", ""}, {"always", ""}, {"never", ""}}};
};

template <>
struct EnumValues<BaselineStrategy> {
  static constexpr std::array<PossibleValue, 3> values{
      {{"merge-queue", ""}, {"post-merge", ""}, {"promote-pr", ""}}};
};

template <>
struct EnumValues<BaselineMode> {
  static constexpr std::array<PossibleValue, 3> values{{{"none", ""}, {"file", ""}, {"auto", ""}}};
};

// The enumerator whose name equals the text exactly (case-sensitive, no
// aliases), or nullopt.
template <class Enum>
std::optional<Enum> parse_enum_value(std::string_view text) {
  const auto& values = EnumValues<Enum>::values;
  for (std::size_t index = 0; index < values.size(); ++index) {
    if (values[index].name == text) return static_cast<Enum>(index);
  }
  return std::nullopt;
}

// The names of the possible values in their order, joined by commas: "a,b,c".
std::string joined_value_names(std::span<const PossibleValue> values);

// The rejection of a value that is none of the possible values: the value,
// then the possible values in their order, "x not in {a,b,c}".
std::string possible_values_rejection(std::string_view text,
                                      std::span<const PossibleValue> values);

}  // namespace korvex

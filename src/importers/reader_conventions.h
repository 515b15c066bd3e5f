#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>
#include <fmt/format.h>

// Conventions every reader shares: member values are read the way JavaScript
// would read them (truthiness, String(), lenient numbers). A member pointer of
// nullptr stands for an absent member throughout.
namespace korvex {

// A score of at least this passes.
inline constexpr double kPassThreshold = 0.7;

inline bool passes_threshold(double score) { return score >= kPassThreshold; }

// The member `key` of `value` when `value` is an object holding it.
const boost::json::value* member_of(const boost::json::value* value, std::string_view key);
boost::json::value* member_of(boost::json::value* value, std::string_view key);

// The value of a JSON number of any kind (integers converted to the nearest
// double); nothing for every other value.
std::optional<double> json_number(const boost::json::value* value);

// The value's text (JavaScript String()) when it is truthy, else the default.
std::string json_text_or_default(const boost::json::value* value, std::string_view fallback);

// The importers' number reading: numbers as they are, booleans as 1/0, texts
// trimmed and parsed as a decimal literal (or inf/infinity/nan); nothing else.
std::optional<double> json_to_number(const boost::json::value* value);

// Guesses the provider from a model name by case-sensitive substring tests.
std::string infer_provider(std::string_view model, bool o_series, bool gemini,
                           std::string_view fallback);

// The first of the members `keys` of `object` that is truthy, or nullptr.
const boost::json::value* first_truthy(const boost::json::value* object,
                                       std::initializer_list<std::string_view> keys);

// "M, else N": member `m` when it is truthy, else member `n` whatever it is.
const boost::json::value* member_else(const boost::json::value* object, std::string_view m,
                                      std::string_view n);

// The id's text when the id is truthy, else the synthetic id made from the
// pattern and the element's position.
std::string id_or_synthetic(const boost::json::value* id, fmt::format_string<std::size_t> synthetic,
                            std::size_t position);

}  // namespace korvex

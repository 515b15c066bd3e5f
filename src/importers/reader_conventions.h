#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <boost/json/array.hpp>
#include <boost/json/value.hpp>

#include "records/number_text.h"
#include "records/trial.h"

// Conventions every reader shares: member values are read the way JavaScript
// would read them (truthiness, String(), lenient numbers). A member pointer of
// nullptr stands for an absent member throughout.
namespace korvex {

// A score of at least this passes.
inline constexpr double kPassThreshold = 0.7;

inline bool passes_threshold(double score) {
  return score >= kPassThreshold;
}

// The member `key` of `value` when `value` is an object holding it.
const boost::json::value* member_of(const boost::json::value* value, std::string_view key);
boost::json::value* member_of(boost::json::value* value, std::string_view key);

// The member `key` of `value` when it is an array, else nullptr.
boost::json::array* array_member(boost::json::value* value, std::string_view key);

// The list an export keeps its elements in: the document itself when it is
// an array, else the first of its members `keys` that is an array.
boost::json::array* element_list(boost::json::value& document,
                                 std::initializer_list<std::string_view> keys);

// The value's characters when it is a JSON string, else empty; a view into
// the value.
std::string_view text_view(const boost::json::value* value);

// The value's text (JavaScript String()) when it is truthy, else the default.
std::string json_text_or_default(const boost::json::value* value, std::string_view fallback);

// The importers' number reading: numbers as they are, booleans as 1/0, texts
// trimmed and parsed as a decimal literal (or inf/infinity/nan); nothing else.
std::optional<double> json_to_number(const boost::json::value* value);

// The quantities an export states for a trial or a step.
enum class Quantity { Cost, TokenCount, Duration };
inline constexpr std::size_t kQuantityKinds = 3;

// A quantity as every reader reads it: a JSON number as it is; a text that
// holds a plain decimal number (optional sign, digits with an optional point
// and fraction, optional exponent, white space around it) as that number,
// since tools write numbers as texts ("0.0041" is how Python's
// json.dumps(..., default=str) writes a Decimal cost); a boolean as a token
// count of 1 or 0, as the readers always took it; nothing for anything
// else. A text that holds no such number ("$0.01", "12 tokens", "nan") is
// tallied in the QuantityNotes of the read in progress, to be warned. A cost
// or token count written as an infinite number ("Infinity", "1e999") reads as
// that infinity, for the loaders to refuse.
std::optional<double> read_quantity(const boost::json::value* value, Quantity quantity);

// The texts read_quantity could not read while one export is read on this
// thread. The import installs one around each reader call, so the readers
// need not carry it; without one, nothing is tallied. Scoped: the previous
// one is restored when this one ends.
class QuantityNotes {
 public:
  QuantityNotes();
  ~QuantityNotes();
  QuantityNotes(const QuantityNotes&) = delete;
  QuantityNotes& operator=(const QuantityNotes&) = delete;

  void note(Quantity quantity, std::string_view text);

  // One warning per quantity that had such texts, as "{count} costs are not
  // plain numbers (first: \"$0.01\", read as $0)", appended to `warnings`.
  void add_warnings(std::vector<std::string>& warnings) const;

 private:
  struct Tally {
    std::size_t count = 0;
    std::string first;
  };
  Tally tallies_[kQuantityKinds];
  QuantityNotes* previous_;
};

// A duration up to 100 is seconds (converted and rounded half up), a larger
// one milliseconds.
double seconds_or_milliseconds(double duration);

// The trial's configuration: `base` alone, or with a prompt version
// "base@version" (named "base (version)"), which the trial also keeps.
void set_configuration(EvalTrial& trial, std::string_view base, std::optional<std::string> version);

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

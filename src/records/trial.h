#pragma once

// The trial and step records that every part of the system passes around,
// and their native JSON form.
//
// The reader never fails: it takes camelCase keys with snake_case
// alternatives for the main fields, converts values the way JavaScript's
// String(), Number and truthiness do, and falls back to defaults. A trial read
// from JSON keeps the object it came from, so that writing it back changes
// only "costUsd" and "steps" and every other member comes out as it was read.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <boost/json/object.hpp>
#include <boost/json/storage_ptr.hpp>
#include <boost/json/value.hpp>

namespace korvex {

// One LLM call of a multi-step (agentic) trial.
struct TrialStep {
  std::string step;
  std::string model;
  std::optional<std::string> provider;
  double cost_usd = 0;
  std::optional<double> duration_ms;
  std::optional<double> prompt_tokens;
  std::optional<double> completion_tokens;
  std::optional<bool> passed;

  bool operator==(const TrialStep&) const = default;
};

// The object a trial was read from: the object itself, or its JSON text,
// which takes a fraction of the memory of the values it parses into and is
// parsed again only when the trial is written back.
class TrialSource {
 public:
  TrialSource() = default;
  TrialSource(boost::json::object object) : held_(std::move(object)) {}
  // The text of one JSON object as parse_json_text reads it; `owner` keeps
  // the memory the text lies in alive.
  TrialSource(std::shared_ptr<const void> owner, std::string_view text)
      : held_(Text{std::move(owner), text}) {}

  // The object, parsed from the text when the source holds text.
  boost::json::object object() const;
  // The object when the source holds one, nullptr when it holds text.
  const boost::json::object* if_object() const { return std::get_if<boost::json::object>(&held_); }

  bool operator==(const TrialSource& other) const { return object() == other.object(); }

 private:
  struct Text {
    std::shared_ptr<const void> owner;
    std::string_view text;
  };
  std::variant<boost::json::object, Text> held_;
};

// One evaluation of one configuration on one task.
struct EvalTrial {
  std::optional<std::string> trial_id;
  std::optional<std::string> task_id;
  std::string config_id;
  std::string config_name;
  std::string model;
  std::string provider;
  std::optional<std::string> prompt_version;
  double cost_usd = 0;
  bool passed = false;
  std::optional<std::string> error_category;
  std::optional<std::string> error_message;
  std::optional<double> duration_ms;
  std::optional<double> prompt_tokens;
  std::optional<double> completion_tokens;
  std::optional<double> cached_tokens;
  std::optional<double> cache_write_tokens;
  std::optional<double> reasoning_tokens;
  // Free-form data; any JSON value, null included.
  std::optional<boost::json::value> metadata;
  // An absent list and an empty list are different states.
  std::optional<std::vector<TrialStep>> steps;
  // Set only by trial_from_json: the object the trial was read from.
  std::optional<TrialSource> source_json;

  bool operator==(const EvalTrial&) const = default;
};

// The trials one export or one load gives, in order.
using TrialList = std::vector<EvalTrial>;

// Reads any JSON value as a trial; a value that is not an object reads as an
// empty object. Never fails.
EvalTrial trial_from_json(const boost::json::value& value);

// The same, taking the object over as `source_json` instead of copying it:
// the importers read documents of a hundred megabytes.
EvalTrial trial_from_json(boost::json::value&& value);

// Where reading trial objects took a value the data did not plainly say, tallied for the
// importers to tell the user once per file.
struct TrialReadingNotes {
  struct Tally {
    std::size_t count = 0;
    // The first such value's text, and what it was read as (for numbers).
    std::string first;
    std::string read_as;
  };
  // Trials read.
  std::size_t trials = 0;
  // "passed" texts other than "true", "false" (any case), "1" and "0", read by truthiness.
  Tally unrecognised_passed;
  // Cost, token and duration members holding a text that is not read as a number, by member
  // name in the order first met.
  std::vector<std::pair<std::string, Tally>> unread_numbers;
};

// Every field of the trial that `object` reads as, but no source_json; the
// metadata is made in `metadata_storage`. With `notes`, the object's values
// read by a default are tallied there.
EvalTrial trial_fields_from_json(const boost::json::object& object,
                                 boost::json::storage_ptr metadata_storage = {},
                                 TrialReadingNotes* notes = nullptr);

// trial_from_json tallying in `notes`.
EvalTrial trial_from_json(boost::json::value&& value, TrialReadingNotes* notes);

// A cost or token count of a trial, or of one of its steps, that is NaN or infinite: such a
// value has no sound meaning, and an analysis would carry it into every figure it touches.
struct NonFiniteValue {
  // The field as the native JSON form names it ("costUsd", "promptTokens"), and as the Python
  // classes do ("cost_usd", "prompt_tokens").
  std::string_view json_name;
  std::string_view python_name;
  // The position of the step that holds it, when a step does.
  std::optional<std::size_t> step;
  double value = 0;
};

// The trial's first cost or token count that is NaN or infinite, the trial's own fields before
// its steps'; none when every one is finite.
std::optional<NonFiniteValue> first_non_finite_value(const EvalTrial& trial);

// "costUsd is Infinity" or "steps[2].costUsd is NaN" (the value in JavaScript layout), the field
// named in the native JSON form.
std::string non_finite_value_text(const NonFiniteValue& found);

// The refusal of the first trial of a file's trials that holds a cost or token count that is NaN
// or infinite, naming the trial by its position (from 1) and its id: "trial 3 (trialId \"t-3\"):
// costUsd is Infinity; a cost or token count must be a finite number: correct it or remove the
// trial". None when every value is finite.
std::optional<std::string> non_finite_trial_refusal(const std::vector<EvalTrial>& trials);

// The refusal of one trial, `position` counted from 1, as non_finite_trial_refusal words it.
std::optional<std::string> non_finite_trial_refusal(const EvalTrial& trial, std::size_t position);

// The trial's JSON object: the source object with "costUsd" and "steps"
// brought up to date when the trial has one, a fresh object otherwise.
boost::json::object trial_to_json(const EvalTrial& trial);

// Reads a step; nothing when the value is not an object with a truthy "step".
std::optional<TrialStep> step_from_json(const boost::json::value& value);

boost::json::object step_to_json(const TrialStep& step);

}  // namespace korvex

#pragma once

// The trial and step records that every part of the system passes around,
// and their native JSON form.
//
// The reader never fails: it takes camelCase keys with snake_case
// alternatives for the main fields, converts values the way JavaScript's
// String(), Number and truthiness do, and falls back to defaults. A trial read
// from JSON keeps the object it came from, so that writing it back changes
// only "costUsd" and "steps" and every other member comes out as it was read.

#include <optional>
#include <string>
#include <vector>

#include <boost/json/object.hpp>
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
  std::optional<boost::json::object> source_json;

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

// The trial's JSON object: the source object with "costUsd" and "steps"
// brought up to date when the trial has one, a fresh object otherwise.
boost::json::object trial_to_json(const EvalTrial& trial);

// Reads a step; nothing when the value is not an object with a truthy "step".
std::optional<TrialStep> step_from_json(const boost::json::value& value);

boost::json::object step_to_json(const TrialStep& step);

}  // namespace korvex

/*
 * Reads the system's own trial JSON into a TrialList, and writes the refusal and warning texts
 * that go with that reading. read_native_document sorts the document by shape: a list, an object
 * with a "trials" list, or one trial object, which is wrapped into a one-element list. Each list
 * goes to read_trial_elements, which refuses a non-empty list where no object carries a trial
 * member and otherwise moves every element into trial_from_json. Refusals describe the document or
 * its first element through shape_of and no_trial_member_message. add_reading_warnings turns the
 * tallies a reading left in TrialReadingNotes into warning lines, so it belongs after
 * read_native_document.
 */
#include "importers/native_reader.h"

#include <array>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "records/visible_text.h"

namespace korvex {

namespace {

constexpr std::string_view kUnrecognised = "Unrecognized evaluation trial format";
constexpr std::string_view kExpected =
    "Expected an array of EvalTrial objects or a supported framework export.";

// The members carries_trial_member looks for, in both spellings.
constexpr std::array<std::string_view, 14> kTrialMembers = {
    "configId", "config_id",    "configName",       "config_name", "model",   "passed",  "costUsd",
    "cost_usd", "promptTokens", "completionTokens", "taskId",      "task_id", "trialId", "trial_id",
};

bool any_carries_trial_member(const boost::json::array& elements) {
  for (const boost::json::value& element : elements) {
    const boost::json::object* object = element.if_object();
    if (object != nullptr && carries_trial_member(*object)) return true;
  }
  return false;
}

std::expected<TrialList, std::string> read_trial_elements(boost::json::array& elements,
                                                          TrialReadingNotes* notes) {
  // An empty list passes this check and yields zero trials with no error. Only the first element
  // is described in the refusal, even when later elements differ.
  if (!elements.empty() && !any_carries_trial_member(elements)) {
    return std::unexpected(no_trial_member_message(elements.front()));
  }
  TrialList trials;
  // Each element becomes exactly one trial, so the list's size is the final count.
  trials.reserve(elements.size());
  for (boost::json::value& element : elements) {
    // The element is moved out so the trial can take its members over, which leaves the source
    // array holding moved-from values.
    trials.push_back(trial_from_json(std::move(element), notes));
  }
  return trials;
}

// What a JSON value is, for a message: "a number", "an object holding a, b, c".
std::string shape_of(const boost::json::value& value) {
  // At most eight keys are named. An object with ten keys lists eight and then " and more",
  // because the cap is checked before the ninth key is added; an object with exactly eight keys
  // ends the loop without the suffix.
  constexpr std::size_t kShown = 8;
  switch (value.kind()) {
    case boost::json::kind::null:
      return "null";
    case boost::json::kind::bool_:
      return "a boolean";
    case boost::json::kind::int64:
    case boost::json::kind::uint64:
    case boost::json::kind::double_:
      return "a number";
    case boost::json::kind::string:
      return "a text";
    case boost::json::kind::array:
      return "a list";
    case boost::json::kind::object:
      break;
  }
  const boost::json::object& object = value.get_object();
  if (object.empty()) return "an empty object";
  std::string members;
  std::size_t shown = 0;
  for (const auto& member : object) {
    if (shown == kShown) {
      members += " and more";
      break;
    }
    // A comma goes before every key but the first.
    if (shown++ > 0) members += ", ";
    members += visible_text(std::string_view(member.key().data(), member.key().size()));
  }
  return fmt::format("an object holding {}", members);
}

bool has_array(const boost::json::object* object, std::string_view key) {
  // A null object gives false, so a caller can pass first.if_object() of a non-object straight in.
  const boost::json::value* value = object != nullptr ? object->if_contains(key) : nullptr;
  return value != nullptr && value->is_array();
}

}  // namespace

bool carries_trial_member(const boost::json::object& object) {
  for (std::string_view member : kTrialMembers) {
    if (object.contains(member)) return true;
  }
  return false;
}

std::string no_trial_member_message(const boost::json::value& first) {
  const boost::json::object* object = first.if_object();
  // The DeepEval cache is checked before the OpenTelemetry shapes, and a plain member listing is
  // the fallback when neither matches.
  if (object != nullptr && object->contains("test_cases_lookup_map")) {
    return fmt::format(
        "{}: this is DeepEval's metric cache (.deepeval-cache.json), not a test run; read the "
        "test run DeepEval saves in .deepeval/.latest_test_run.json instead",
        kUnrecognised);
  }
  if (has_array(object, "resourceMetrics") || has_array(object, "resourceLogs")) {
    return fmt::format(
        "{}: this holds OpenTelemetry metrics or log records but no span; Korvex reads traces "
        "(resourceSpans), one trial per trace: export the traces instead",
        kUnrecognised);
  }
  return fmt::format(
      "{}: read as Korvex trials, but no element holds a trial member (trialId, configId, "
      "configName, model, passed, costUsd, promptTokens, completionTokens or taskId); the first "
      "is {}. {}",
      kUnrecognised, shape_of(first), kExpected);
}

std::expected<TrialList, std::string> read_native_document(boost::json::value document,
                                                           TrialReadingNotes* notes) {
  // A top-level array is read as the trial list itself.
  if (boost::json::array* elements = document.if_array()) {
    return read_trial_elements(*elements, notes);
  }
  if (boost::json::object* object = document.if_object()) {
    boost::json::value* trials = object->if_contains("trials");
    if (trials == nullptr) {
      // One trial object alone: the single line of a JSON Lines file.
      boost::json::array one(document.storage());
      one.push_back(std::move(document));
      return read_trial_elements(one, notes);
    }
    // A "trials" member that is not an array falls through to the refusal below; it is not read as
    // a single trial.
    if (boost::json::array* elements = trials->if_array()) {
      return read_trial_elements(*elements, notes);
    }
  }
  // Reached by scalars, nulls, and objects whose "trials" member is not an array.
  return std::unexpected(fmt::format(
      "{}: read as Korvex trials, the document is {}, not a list of trials nor an object with a "
      "\"trials\" list. {}",
      kUnrecognised, shape_of(document), kExpected));
}
void add_reading_warnings(const TrialReadingNotes& notes, std::vector<std::string>& warnings) {
  // The warning appears only when at least one passed value went unrecognised, and it quotes the
  // first such value.
  if (const auto& passed = notes.unrecognised_passed; passed.count > 0) {
    warnings.push_back(fmt::format(
        "{} trials have a passed value Korvex does not recognise (first: \"{}\"); Korvex reads "
        "true, false, 1, 0 and the texts \"true\", \"false\" (any case), \"1\" and \"0\", and "
        "counts any other text as passed unless it is empty",
        passed.count, visible_text(passed.first)));
  }
  // Each tallied member gives its own warning, and its count is set against notes.trials, the
  // number of trials read.
  for (const auto& [member, tally] : notes.unread_numbers) {
    warnings.push_back(fmt::format(
        "{} of {} trials have a {} that is not a plain number (first: \"{}\", read as {})",
        tally.count, notes.trials, member, visible_text(tally.first), tally.read_as));
  }
}

}  // namespace korvex

#include "records/trial.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <string_view>

#include <fmt/format.h>

#include "records/checked_values.h"
#include "records/json_text.h"
#include "records/json_writer.h"
#include "records/number_text.h"
#include "records/unicode_case.h"

namespace korvex {
namespace {

namespace json = boost::json;

const json::value* member(const json::object& object, std::string_view key) {
  return object.if_contains(json::string_view(key.data(), key.size()));
}

std::optional<std::string> truthy_text(const json::value* value) {
  return json_truthy(value) ? value_to_text(value) : std::nullopt;
}

std::optional<std::string> truthy_text(const json::object& object, std::string_view key) {
  return truthy_text(member(object, key));
}

// A cost member read as a number: JSON numbers, booleans as 1 / 0, and texts
// holding a decimal literal. Nothing for anything else (NaN included in the
// result when a text says "nan").
std::optional<double> readable_cost(const json::value& value) {
  if (const auto number = json_number_value(&value)) return number;
  if (value.is_bool()) return value.get_bool() ? 1.0 : 0.0;
  if (value.is_string()) {
    const auto& text = value.get_string();
    return parse_decimal_literal(std::string_view(text.data(), text.size()));
  }
  return std::nullopt;
}

// The cost the member reads as: none when it is absent, unreadable or NaN (a
// text saying "NaN" is no number, and is noted like any other). A text saying
// "Infinity" reads as that value, which the loaders refuse
// (first_non_finite_value) rather than take for some cost.
std::optional<double> read_cost(const json::value* value) {
  if (value == nullptr) return std::nullopt;
  const auto cost = readable_cost(*value);
  if (!cost || std::isnan(*cost)) return std::nullopt;
  return cost;
}

// The cost rule: an absent member, an unreadable value and NaN give 0.
double cost_of(const json::value* value) {
  return read_cost(value).value_or(0);
}

json::array steps_to_json(const std::vector<TrialStep>& steps) {
  json::array array;
  array.reserve(steps.size());
  for (const auto& step : steps) array.emplace_back(step_to_json(step));
  return array;
}

std::optional<std::vector<TrialStep>> steps_of(const json::value* value) {
  if (value == nullptr || !value->is_array()) return std::nullopt;
  std::vector<TrialStep> steps;
  for (const auto& element : value->get_array()) {
    if (auto step = step_from_json(element)) steps.push_back(std::move(*step));
  }
  return steps;
}

// The members a trial is read from.
enum TrialKey {
  kSteps,
  kTrialId,
  kTrialIdSnake,
  kTaskId,
  kTaskIdSnake,
  kConfigId,
  kConfigIdSnake,
  kConfigName,
  kConfigNameSnake,
  kModel,
  kProvider,
  kPromptVersion,
  kPromptVersionSnake,
  kCostUsd,
  kCostUsdSnake,
  kPassed,
  kErrorCategory,
  kErrorCategorySnake,
  kErrorMessage,
  kErrorMessageSnake,
  kDurationMs,
  kDurationMsSnake,
  kPromptTokens,
  kCompletionTokens,
  kCachedTokens,
  kCacheWriteTokens,
  kReasoningTokens,
  kMetadata,
  kTrialKeyCount,
};

constexpr std::string_view kTrialKeys[kTrialKeyCount] = {
    "steps",          "trialId",          "trial_id",
    "taskId",         "task_id",          "configId",
    "config_id",      "configName",       "config_name",
    "model",          "provider",         "promptVersion",
    "prompt_version", "costUsd",          "cost_usd",
    "passed",         "errorCategory",    "error_category",
    "errorMessage",   "error_message",    "durationMs",
    "duration_ms",    "promptTokens",     "completionTokens",
    "cachedTokens",   "cacheWriteTokens", "reasoningTokens",
    "metadata",
};

// The values of the trial keys in an object (nullptr for an absent one). A
// small object is read in one pass over its members, which costs less than
// looking each key up in turn; keys are unique in an object, so both find
// the same values.
class TrialMembers {
 public:
  explicit TrialMembers(const json::object& object) {
    // Beyond this size the object's own index finds a key faster.
    constexpr std::size_t kScanned = 24;
    if (object.size() > kScanned) {
      for (int key = 0; key < kTrialKeyCount; ++key) values_[key] = member(object, kTrialKeys[key]);
      return;
    }
    for (const json::key_value_pair& entry : object) {
      const std::string_view key(entry.key().data(), entry.key().size());
      for (int known = 0; known < kTrialKeyCount; ++known) {
        if (key == kTrialKeys[known]) {
          values_[known] = &entry.value();
          break;
        }
      }
    }
  }

  const json::value* operator[](TrialKey key) const { return values_[key]; }

 private:
  const json::value* values_[kTrialKeyCount] = {};
};

// The first value's text; the second value's when the first is absent or
// null.
std::optional<std::string> text_with_fallback(const json::value* first, const json::value* second) {
  auto text = value_to_text(first);
  return text ? text : value_to_text(second);
}

std::string_view text_of(const json::value& value) {
  const json::string& text = value.get_string();
  return std::string_view(text.data(), text.size());
}

// "passed": the texts "true" and "false" (any case), "1" and "0" by their meaning, as
// spreadsheets and scripts write them; any other value by truthiness, a text among them
// noted.
bool passed_value(const json::value* value, TrialReadingNotes* notes) {
  if (value == nullptr || !value->is_string()) return json_truthy(value);
  const std::string_view text = text_of(*value);
  if (text == "1" || lower_equals(text, "true")) return true;
  if (text == "0" || lower_equals(text, "false")) return false;
  if (notes != nullptr && notes->unrecognised_passed.count++ == 0) {
    notes->unrecognised_passed.first = text;
  }
  return !text.empty();
}

void note_unread_number(TrialReadingNotes& notes, std::string_view member, std::string_view text,
                        std::string_view read_as) {
  auto& tallies = notes.unread_numbers;
  auto tally = std::find_if(tallies.begin(), tallies.end(),
                            [member](const auto& entry) { return entry.first == member; });
  if (tally == tallies.end()) {
    tallies.emplace_back(std::string(member), TrialReadingNotes::Tally{});
    tally = std::prev(tallies.end());
  }
  if (tally->second.count++ == 0) {
    tally->second.first = text;
    tally->second.read_as = read_as;
  }
}

// Notes a cost member holding a text that was not read as a number (`read` is what it read as).
void note_cost_text(const json::value* value, const std::optional<double>& read,
                    std::string_view member, TrialReadingNotes* notes) {
  if (notes == nullptr || value == nullptr || !value->is_string() || read) return;
  note_unread_number(*notes, member, text_of(*value), "$0");
}

// A duration: a number, or a text holding a finite decimal number, as tools write numbers as
// texts.
std::optional<double> duration_of(const json::value* value) {
  if (value == nullptr || !value->is_string()) return json_number_value(value);
  const auto number = parse_decimal_literal(text_of(*value));
  return number && std::isfinite(*number) ? number : std::nullopt;
}

// A token count: read as a duration is, except that a text saying an infinite number
// ("Infinity", "1e999") reads as that value, as a cost does, which the loaders refuse
// (first_non_finite_value) rather than take for no count.
std::optional<double> count_of(const json::value* value) {
  if (value == nullptr || !value->is_string()) return json_number_value(value);
  const auto number = parse_decimal_literal(text_of(*value));
  return number && !std::isnan(*number) ? number : std::nullopt;
}

// Notes a token or duration member holding a text that was not read as a number (`read` is the
// member's reading).
void note_count_text(const json::value* value, std::optional<double> (*read)(const json::value*),
                     std::string_view member, std::string_view read_as, TrialReadingNotes* notes) {
  if (notes == nullptr || value == nullptr || !value->is_string() || read(value)) return;
  note_unread_number(*notes, member, text_of(*value), read_as);
}

// Every field but source_json.
EvalTrial read_trial_fields(const json::object& object, json::storage_ptr metadata_storage = {},
                            TrialReadingNotes* notes = nullptr) {
  const TrialMembers m(object);
  EvalTrial trial;
  trial.steps = steps_of(m[kSteps]);
  trial.trial_id = text_with_fallback(m[kTrialId], m[kTrialIdSnake]);
  trial.task_id = truthy_text(m[kTaskId]);
  if (!trial.task_id) trial.task_id = truthy_text(m[kTaskIdSnake]);
  trial.config_id = text_with_fallback(m[kConfigId], m[kConfigIdSnake]).value_or("");
  trial.config_name = text_with_fallback(m[kConfigName], m[kConfigNameSnake]).value_or("");
  trial.model = value_to_text(m[kModel]).value_or("");
  trial.provider = value_to_text(m[kProvider]).value_or("");
  trial.prompt_version = text_with_fallback(m[kPromptVersion], m[kPromptVersionSnake]);
  const json::value* camel_cost = m[kCostUsd];
  const json::value* cost = camel_cost != nullptr ? camel_cost : m[kCostUsdSnake];
  const std::optional<double> cost_read = read_cost(cost);
  trial.cost_usd = cost_read.value_or(0);
  trial.passed = passed_value(m[kPassed], notes);
  const json::value* camel_category = m[kErrorCategory];
  trial.error_category =
      truthy_text(camel_category != nullptr ? camel_category : m[kErrorCategorySnake]);
  trial.error_message = text_with_fallback(m[kErrorMessage], m[kErrorMessageSnake]);
  trial.duration_ms = duration_of(m[kDurationMs]);
  if (!trial.duration_ms) trial.duration_ms = duration_of(m[kDurationMsSnake]);
  trial.prompt_tokens = count_of(m[kPromptTokens]);
  trial.completion_tokens = count_of(m[kCompletionTokens]);
  trial.cached_tokens = count_of(m[kCachedTokens]);
  trial.cache_write_tokens = count_of(m[kCacheWriteTokens]);
  trial.reasoning_tokens = count_of(m[kReasoningTokens]);
  if (const json::value* metadata = m[kMetadata]) {
    trial.metadata.emplace(*metadata, std::move(metadata_storage));
  }
  if (notes != nullptr) {
    ++notes->trials;
    note_cost_text(cost, cost_read, camel_cost != nullptr ? "costUsd" : "cost_usd", notes);
    for (const TrialKey key :
         {kPromptTokens, kCompletionTokens, kCachedTokens, kCacheWriteTokens, kReasoningTokens}) {
      note_count_text(m[key], count_of, kTrialKeys[key], "no count", notes);
    }
    for (const TrialKey key : {kDurationMs, kDurationMsSnake}) {
      note_count_text(m[key], duration_of, kTrialKeys[key], "no duration", notes);
    }
  }
  return trial;
}

json::object fresh_trial_json(const EvalTrial& trial) {
  json::object object;
  add_optional_text_field(object, "trialId", trial.trial_id);
  add_optional_text_field(object, "taskId", trial.task_id);
  object["configId"] = json::string_view(trial.config_id);
  object["configName"] = json::string_view(trial.config_name);
  object["model"] = json::string_view(trial.model);
  object["provider"] = json::string_view(trial.provider);
  add_optional_text_field(object, "promptVersion", trial.prompt_version);
  add_number_field(object, "costUsd", trial.cost_usd);
  object["passed"] = trial.passed;
  add_optional_text_field(object, "errorCategory", trial.error_category);
  add_optional_text_field(object, "errorMessage", trial.error_message);
  add_optional_number_field(object, "durationMs", trial.duration_ms);
  add_optional_number_field(object, "promptTokens", trial.prompt_tokens);
  add_optional_number_field(object, "completionTokens", trial.completion_tokens);
  add_optional_number_field(object, "cachedTokens", trial.cached_tokens);
  add_optional_number_field(object, "cacheWriteTokens", trial.cache_write_tokens);
  add_optional_number_field(object, "reasoningTokens", trial.reasoning_tokens);
  if (trial.metadata) object["metadata"] = *trial.metadata;
  if (trial.steps) object["steps"] = steps_to_json(*trial.steps);
  return object;
}

// The source object with "costUsd" and "steps" brought up to date. A cost
// that still equals what the source says keeps its exact form (a text stays
// a text); a changed or unreadable one is replaced in place or appended.
json::object written_back_trial_json(const EvalTrial& trial, json::object object) {
  const json::value* source_cost = member(object, "costUsd");
  const auto readable = source_cost != nullptr ? readable_cost(*source_cost) : std::nullopt;
  if (!readable || !(*readable == trial.cost_usd))
    add_number_field(object, "costUsd", trial.cost_usd);
  if (trial.steps) object["steps"] = steps_to_json(*trial.steps);
  return object;
}

}  // namespace

EvalTrial trial_from_json(const json::value& value) {
  if (!value.is_object()) {
    EvalTrial trial = read_trial_fields(json::object());
    trial.source_json.emplace();
    return trial;
  }
  EvalTrial trial = read_trial_fields(value.get_object());
  trial.source_json = value.get_object();
  return trial;
}

EvalTrial trial_from_json(json::value&& value) {
  return trial_from_json(std::move(value), nullptr);
}

EvalTrial trial_from_json(json::value&& value, TrialReadingNotes* notes) {
  if (!value.is_object()) {
    if (notes != nullptr) ++notes->trials;
    return trial_from_json(static_cast<const json::value&>(value));
  }
  EvalTrial trial = read_trial_fields(value.get_object(), {}, notes);
  trial.source_json = std::move(value.get_object());
  return trial;
}

json::object TrialSource::object() const {
  if (const json::object* object = if_object()) return *object;
  auto parsed = parse_json_text(std::get<Text>(held_).text);
  // The text was read as this object once already.
  if (!parsed || !parsed->is_object()) std::abort();
  return std::move(parsed->get_object());
}

EvalTrial trial_fields_from_json(const json::object& object, json::storage_ptr metadata_storage,
                                 TrialReadingNotes* notes) {
  return read_trial_fields(object, std::move(metadata_storage), notes);
}

namespace {

struct CountField {
  std::optional<double> EvalTrial::* member;
  std::string_view json_name;
  std::string_view python_name;
};

constexpr CountField kTrialCounts[] = {
    {&EvalTrial::prompt_tokens, "promptTokens", "prompt_tokens"},
    {&EvalTrial::completion_tokens, "completionTokens", "completion_tokens"},
    {&EvalTrial::cached_tokens, "cachedTokens", "cached_tokens"},
    {&EvalTrial::cache_write_tokens, "cacheWriteTokens", "cache_write_tokens"},
    {&EvalTrial::reasoning_tokens, "reasoningTokens", "reasoning_tokens"},
};

bool non_finite(const std::optional<double>& value) {
  return value && !std::isfinite(*value);
}

std::optional<NonFiniteValue> non_finite_step_value(const TrialStep& step, std::size_t position) {
  if (!std::isfinite(step.cost_usd)) {
    return NonFiniteValue{"costUsd", "cost_usd", position, step.cost_usd};
  }
  if (non_finite(step.prompt_tokens)) {
    return NonFiniteValue{"promptTokens", "prompt_tokens", position, *step.prompt_tokens};
  }
  if (non_finite(step.completion_tokens)) {
    return NonFiniteValue{"completionTokens", "completion_tokens", position,
                          *step.completion_tokens};
  }
  return std::nullopt;
}

// How a refusal names a trial: its position, and its trial id or else its task id.
std::string trial_label(const EvalTrial& trial, std::size_t position) {
  if (trial.trial_id) {
    return fmt::format("trial {} (trialId {})", position, quoted_value(*trial.trial_id));
  }
  if (trial.task_id) {
    return fmt::format("trial {} (taskId {})", position, quoted_value(*trial.task_id));
  }
  return fmt::format("trial {}", position);
}

}  // namespace

std::optional<NonFiniteValue> first_non_finite_value(const EvalTrial& trial) {
  if (!std::isfinite(trial.cost_usd)) {
    return NonFiniteValue{"costUsd", "cost_usd", std::nullopt, trial.cost_usd};
  }
  for (const CountField& field : kTrialCounts) {
    const std::optional<double>& count = trial.*field.member;
    if (non_finite(count)) {
      return NonFiniteValue{field.json_name, field.python_name, std::nullopt, *count};
    }
  }
  if (!trial.steps) return std::nullopt;
  for (std::size_t i = 0; i < trial.steps->size(); ++i) {
    if (auto found = non_finite_step_value((*trial.steps)[i], i)) return found;
  }
  return std::nullopt;
}

std::string non_finite_value_text(const NonFiniteValue& found) {
  const std::string field = found.step ? fmt::format("steps[{}].{}", *found.step, found.json_name)
                                       : std::string(found.json_name);
  return fmt::format("{} is {}", field, number_to_text(found.value));
}

std::optional<std::string> non_finite_trial_refusal(const EvalTrial& trial, std::size_t position) {
  const std::optional<NonFiniteValue> found = first_non_finite_value(trial);
  if (!found) return std::nullopt;
  return fmt::format(
      "{}: {}; a cost or token count must be a finite number: correct it or remove the trial",
      trial_label(trial, position), non_finite_value_text(*found));
}

std::optional<std::string> non_finite_trial_refusal(const std::vector<EvalTrial>& trials) {
  for (std::size_t i = 0; i < trials.size(); ++i) {
    if (auto refusal = non_finite_trial_refusal(trials[i], i + 1)) return refusal;
  }
  return std::nullopt;
}

json::object trial_to_json(const EvalTrial& trial) {
  if (trial.source_json) return written_back_trial_json(trial, trial.source_json->object());
  return fresh_trial_json(trial);
}

std::optional<TrialStep> step_from_json(const json::value& value) {
  if (!value.is_object()) return std::nullopt;
  const json::object& object = value.get_object();
  auto name = truthy_text(object, "step");
  if (!name) return std::nullopt;
  TrialStep step;
  step.step = std::move(*name);
  step.model = truthy_text(object, "model").value_or("");
  step.provider = truthy_text(object, "provider");
  step.cost_usd = cost_of(member(object, "costUsd"));
  step.duration_ms = duration_of(member(object, "durationMs"));
  step.prompt_tokens = count_of(member(object, "promptTokens"));
  step.completion_tokens = count_of(member(object, "completionTokens"));
  if (const json::value* passed = member(object, "passed"); passed != nullptr && passed->is_bool())
    step.passed = passed->get_bool();
  return step;
}

json::object step_to_json(const TrialStep& step) {
  json::object object;
  object["step"] = json::string_view(step.step);
  object["model"] = json::string_view(step.model);
  add_optional_text_field(object, "provider", step.provider);
  add_number_field(object, "costUsd", step.cost_usd);
  add_optional_number_field(object, "durationMs", step.duration_ms);
  add_optional_number_field(object, "promptTokens", step.prompt_tokens);
  add_optional_number_field(object, "completionTokens", step.completion_tokens);
  if (step.passed) object["passed"] = *step.passed;
  return object;
}

}  // namespace korvex

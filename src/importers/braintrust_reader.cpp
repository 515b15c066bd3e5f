// Braintrust experiment records: the model and prompt in "metadata", cost,
// timing and token counts in "metrics", the scorers' results in "scores".
#include "importers/braintrust_reader.h"

#include <optional>
#include <string>
#include <utility>

#include "importers/reader_conventions.h"
#include "records/number_text.h"

namespace korvex {

namespace {

const boost::json::value* first_truthy_of(std::initializer_list<const boost::json::value*> values) {
  for (const boost::json::value* value : values) {
    if (json_truthy(value)) return value;
  }
  return nullptr;
}

bool scores_passed(const boost::json::value* scores) {
  const boost::json::object* object = scores == nullptr ? nullptr : scores->if_object();
  if (object == nullptr) return false;
  if (const boost::json::value* passed = object->if_contains("passed");
      passed != nullptr && passed->is_bool()) {
    return passed->get_bool();
  }
  if (auto accuracy = json_number_value(object->if_contains("accuracy"))) {
    return passes_threshold(*accuracy);
  }
  if (auto score = json_number_value(object->if_contains("score"))) return passes_threshold(*score);
  // The mean of every numeric score, summed in member order.
  double sum = 0;
  std::size_t count = 0;
  for (const auto& member : *object) {
    if (auto value = json_number_value(&member.value())) {
      sum += *value;
      ++count;
    }
  }
  if (count == 0) return false;
  return passes_threshold(sum / static_cast<double>(count));
}

std::optional<double> record_duration_ms(const boost::json::value* metrics) {
  std::optional<double> duration =
      read_quantity(member_of(metrics, "duration"), Quantity::Duration);
  if (!duration) duration = read_quantity(member_of(metrics, "latency"), Quantity::Duration);
  if (!duration) return std::nullopt;
  return seconds_or_milliseconds(*duration);
}

EvalTrial read_record(boost::json::value& record, std::size_t position) {
  EvalTrial trial;
  // Lookups in a sub-object that is absent or not an object find nothing.
  const boost::json::value* metadata = member_of(&record, "metadata");
  const boost::json::value* metrics = member_of(&record, "metrics");
  const boost::json::value* scores = member_of(&record, "scores");

  const boost::json::value* model =
      first_truthy_of({member_of(metadata, "model"), member_of(metadata, "model_name"),
                       member_of(&record, "model")});
  trial.model = json_text_or_default(model, "unknown-model");

  const boost::json::value* provider =
      first_truthy_of({member_of(metadata, "provider"), member_of(&record, "provider")});
  trial.provider = provider != nullptr ? value_to_text(provider).value_or(std::string())
                                       : infer_provider(trial.model, false, false, "custom");

  const boost::json::value* version = member_else(metadata, "prompt_version", "prompt_slug");
  set_configuration(trial, trial.model,
                    json_truthy(version) ? value_to_text(version) : std::nullopt);

  trial.passed = scores_passed(scores);
  std::optional<double> cost = read_quantity(member_of(metrics, "cost"), Quantity::Cost);
  if (!cost) cost = read_quantity(member_of(&record, "cost"), Quantity::Cost);
  trial.cost_usd = cost.value_or(0.0);
  trial.duration_ms = record_duration_ms(metrics);
  trial.prompt_tokens = read_quantity(member_of(metrics, "prompt_tokens"), Quantity::TokenCount);
  trial.completion_tokens =
      read_quantity(member_of(metrics, "completion_tokens"), Quantity::TokenCount);
  trial.cached_tokens = read_quantity(member_of(metrics, "cached_tokens"), Quantity::TokenCount);
  trial.reasoning_tokens =
      read_quantity(member_of(metrics, "reasoning_tokens"), Quantity::TokenCount);

  trial.trial_id = id_or_synthetic(member_of(&record, "id"), "braintrust-{}", position);
  boost::json::value* dataset_record = member_of(&record, "dataset_record_id");
  if (json_truthy(dataset_record)) trial.task_id = value_to_text(dataset_record);

  // Moved last: nothing above reads these members again.
  boost::json::object kept;
  if (boost::json::value* experiment = member_of(&record, "experiment_id")) {
    kept.emplace("experimentId", std::move(*experiment));
  }
  if (dataset_record != nullptr) kept.emplace("datasetRecordId", std::move(*dataset_record));
  trial.metadata = boost::json::value(std::move(kept));
  return trial;
}

}  // namespace

// The list of records: the document itself, or its "records", "rows" or
// "events" array. The last is the answer of Braintrust's experiment-fetch API,
// {"events": [...], "cursor": ...}.
TrialList read_braintrust_trials(boost::json::value document) {
  boost::json::array* records = element_list(document, {"records", "rows", "events"});
  if (records == nullptr) return {};
  TrialList trials;
  trials.reserve(records->size());
  for (std::size_t i = 0; i < records->size(); ++i) trials.push_back(read_record((*records)[i], i));
  return trials;
}

}  // namespace korvex

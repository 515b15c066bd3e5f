// LangSmith runs: one trial per root run, one step per child run of that
// root. Children are nested in a root's "child_runs" or stand in the same list
// and point to their root through "parent_run_id".
#include "importers/langsmith_reader.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "importers/reader_conventions.h"
#include "records/dates.h"
#include "records/number_text.h"
#include "records/unicode_case.h"

namespace korvex {

namespace {

using Run = const boost::json::value*;

// A lookup of `key` in the run's metadata object, then in the run itself.
struct Lookup {
  bool in_metadata;
  std::string_view key;
};

// The metadata of a run: "extra"."metadata" when truthy, else "metadata".
// Lookups in a value that is not an object find nothing.
Run run_metadata(Run run) {
  const boost::json::value* nested = member_of(member_of(run, "extra"), "metadata");
  return json_truthy(nested) ? nested : member_of(run, "metadata");
}

// The text of the first truthy member of the list; none when none is.
std::optional<std::string> first_truthy_text(Run run, Run metadata,
                                             std::initializer_list<Lookup> lookups) {
  for (const Lookup& lookup : lookups) {
    const boost::json::value* value = member_of(lookup.in_metadata ? metadata : run, lookup.key);
    if (json_truthy(value)) return value_to_text(value);
  }
  return std::nullopt;
}

std::string run_model(Run run, Run metadata) {
  return first_truthy_text(
             run, metadata,
             {{true, "ls_model_name"}, {true, "model"}, {true, "model_name"}, {false, "name"}})
      .value_or("unknown-model");
}

std::optional<std::string> run_provider(Run run, Run metadata) {
  return first_truthy_text(run, metadata, {{true, "ls_provider"}, {true, "provider"}});
}

// The token count of the run's member when it is there and not null, else of
// the metadata's.
std::optional<double> token_count(Run run, Run metadata, std::string_view key) {
  const boost::json::value* own = member_of(run, key);
  if (own != nullptr && !own->is_null()) return read_quantity(own, Quantity::TokenCount);
  return read_quantity(member_of(metadata, key), Quantity::TokenCount);
}

bool is_success_status(const boost::json::value& status) {
  const boost::json::string& text = status.get_string();
  return lower_equals(std::string_view(text.data(), text.size()), "success");
}

// The verdict from "status" and "error" that runs and steps share; none when
// the run has neither a status text nor an error member.
std::optional<bool> status_verdict(Run run) {
  const boost::json::value* status = member_of(run, "status");
  const boost::json::value* error = member_of(run, "error");
  if (status != nullptr && status->is_string()) {
    return is_success_status(*status) && !json_truthy(error);
  }
  if (error != nullptr) return error->is_null();
  return std::nullopt;
}

bool names_accuracy(std::string_view name) {
  return name == "accuracy" || name == "correctness";
}

// The score of the first object element of the feedback list whose "key"
// names accuracy or correctness and that carries a number under one of
// `members`, tried in order.
std::optional<double> listed_score(const boost::json::value* list,
                                   std::initializer_list<std::string_view> members) {
  if (list == nullptr || !list->is_array()) return std::nullopt;
  for (const boost::json::value& element : list->get_array()) {
    const boost::json::value* key = member_of(&element, "key");
    if (key == nullptr || !key->is_string() ||
        !names_accuracy(std::string_view(key->get_string().data(), key->get_string().size()))) {
      continue;
    }
    for (std::string_view member : members) {
      if (auto score = json_number_value(member_of(&element, member))) return score;
    }
  }
  return std::nullopt;
}

// The "avg" of the first member of a statistics object keyed by feedback name
// ({"correctness": {"n": 1, "avg": 0.4}}) that names accuracy or correctness.
std::optional<double> keyed_score(const boost::json::value* stats) {
  if (stats == nullptr || !stats->is_object()) return std::nullopt;
  for (const auto& entry : stats->get_object()) {
    if (!names_accuracy(std::string_view(entry.key().data(), entry.key().size()))) continue;
    if (auto average = json_number_value(member_of(&entry.value(), "avg"))) return average;
  }
  return std::nullopt;
}

// The run's accuracy or correctness score: from "feedback_stats" (a list of
// statistics or an object keyed by feedback name), else from "feedback".
std::optional<double> accuracy_score(Run run) {
  const boost::json::value* stats = member_of(run, "feedback_stats");
  if (auto score = listed_score(stats, {"avg"})) return score;
  if (auto score = keyed_score(stats)) return score;
  return listed_score(member_of(run, "feedback"), {"score", "value"});
}

// A run that failed to execute fails; one that ran passes by its accuracy
// score where it has one (a status of "success" says only that it ran), and
// by its status where it has none.
bool run_passed(Run run) {
  if (!run->is_object()) return false;
  const std::optional<bool> verdict = status_verdict(run);
  if (verdict.has_value() && !*verdict) return false;
  if (const std::optional<double> score = accuracy_score(run)) return passes_threshold(*score);
  return verdict.value_or(false);
}

double run_cost(Run run, Run metadata) {
  if (auto cost = read_quantity(member_of(run, "total_cost"), Quantity::Cost)) return *cost;
  return read_quantity(member_of(metadata, "total_cost"), Quantity::Cost).value_or(0.0);
}

std::optional<double> instant_ms(const boost::json::value* value) {
  if (value->is_string()) {
    const boost::json::string& text = value->get_string();
    return parse_date_text(std::string_view(text.data(), text.size()));
  }
  return json_number_value(value);
}

// A latency up to 100 is seconds, a larger one milliseconds; without a
// numeric latency, the time from start to end.
std::optional<double> run_duration_ms(Run run) {
  if (auto latency = read_quantity(member_of(run, "latency"), Quantity::Duration)) {
    return seconds_or_milliseconds(*latency);
  }
  const boost::json::value* start_time = member_of(run, "start_time");
  const boost::json::value* end_time = member_of(run, "end_time");
  if (!json_truthy(start_time) || !json_truthy(end_time)) return std::nullopt;
  const std::optional<double> start = instant_ms(start_time);
  const std::optional<double> end = instant_ms(end_time);
  if (!start || !end || !(*end >= *start)) return std::nullopt;
  return *end - *start;
}

TrialStep read_step(Run child) {
  const Run metadata = run_metadata(child);
  TrialStep step;
  step.step = first_truthy_text(child, metadata, {{true, "step"}, {true, "role"}, {false, "name"}})
                  .value_or("step");
  step.model = run_model(child, metadata);
  step.provider = run_provider(child, metadata);
  step.cost_usd = run_cost(child, metadata);
  step.duration_ms = run_duration_ms(child);
  step.prompt_tokens = token_count(child, metadata, "prompt_tokens");
  step.completion_tokens = token_count(child, metadata, "completion_tokens");
  step.passed = status_verdict(child);
  return step;
}

// Child runs in the run list, by the text of their "parent_run_id".
using ChildRuns = std::unordered_map<std::string, std::vector<Run>>;

std::optional<std::string> parent_key(Run run) {
  const boost::json::value* parent = member_of(run, "parent_run_id");
  if (!json_truthy(parent)) return std::nullopt;
  return value_to_text(parent);
}

std::vector<TrialStep> read_steps(Run root, const ChildRuns& grouped) {
  std::vector<TrialStep> steps;
  if (const boost::json::value* nested = member_of(root, "child_runs");
      nested != nullptr && nested->is_array()) {
    for (const boost::json::value& child : nested->get_array()) steps.push_back(read_step(&child));
    return steps;
  }
  const boost::json::value* id = member_of(root, "id");
  if (!json_truthy(id)) return steps;
  const auto children = grouped.find(value_to_text(id).value_or(std::string()));
  if (children == grouped.end()) return steps;
  for (Run child : children->second) steps.push_back(read_step(child));
  return steps;
}

boost::json::value run_metadata_object(boost::json::value& root) {
  boost::json::object kept;
  for (auto [from, to] : {std::pair<std::string_view, std::string_view>{"run_type", "runType"},
                          {"trace_id", "traceId"},
                          {"tags", "tags"}}) {
    if (const boost::json::value* value = member_of(&root, from)) kept.emplace(to, *value);
  }
  return boost::json::value(std::move(kept));
}

EvalTrial read_root(boost::json::value& root, std::size_t number, const ChildRuns& grouped) {
  const Run run = &root;
  const Run metadata = run_metadata(run);
  EvalTrial trial;
  trial.model = run_model(run, metadata);
  trial.provider =
      run_provider(run, metadata).value_or(infer_provider(trial.model, true, true, "unknown"));
  set_configuration(
      trial, trial.model,
      first_truthy_text(run, metadata, {{true, "prompt_version"}, {true, "prompt_id"}}));
  trial.passed = run_passed(run);
  trial.cost_usd = run_cost(run, metadata);
  trial.duration_ms = run_duration_ms(run);

  std::vector<TrialStep> steps = read_steps(run, grouped);
  if (!steps.empty()) {
    if (trial.cost_usd == 0) {
      double sum = 0;
      for (const TrialStep& step : steps) sum += step.cost_usd;
      trial.cost_usd = sum;
    }
    trial.steps = std::move(steps);
  }

  trial.metadata = run_metadata_object(root);
  trial.trial_id = id_or_synthetic(member_of(run, "id"), "langsmith-{}", number);
  const boost::json::value* example = member_of(run, "reference_example_id");
  if (json_truthy(example)) trial.task_id = value_to_text(example);
  trial.prompt_tokens = token_count(run, metadata, "prompt_tokens");
  trial.completion_tokens = token_count(run, metadata, "completion_tokens");
  trial.cached_tokens = token_count(run, metadata, "cached_tokens");
  trial.reasoning_tokens = token_count(run, metadata, "reasoning_tokens");
  return trial;
}

}  // namespace

TrialList read_langsmith_trials(boost::json::value document) {
  boost::json::array* runs = element_list(document, {"runs"});
  if (runs == nullptr) return {};

  // One pass groups the child runs; each root then finds its own by one
  // lookup of its id.
  ChildRuns grouped;
  std::vector<boost::json::value*> roots;
  for (boost::json::value& run : *runs) {
    if (std::optional<std::string> parent = parent_key(&run)) {
      grouped[std::move(*parent)].push_back(&run);
    } else {
      roots.push_back(&run);
    }
  }

  TrialList trials;
  trials.reserve(roots.size());
  for (std::size_t i = 0; i < roots.size(); ++i) trials.push_back(read_root(*roots[i], i, grouped));
  return trials;
}

}  // namespace korvex

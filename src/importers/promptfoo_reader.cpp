#include "importers/promptfoo_reader.h"

#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "importers/reader_conventions.h"
#include "records/json_stream.h"
#include "records/number_text.h"

namespace korvex {

namespace {

constexpr std::string_view kDefaultProviderId = "promptfoo-provider";

// Provider id of a result: a "provider" text as it is, else the first truthy
// of the provider object's "id" and "label".
std::string result_provider_id(const boost::json::value* provider) {
  if (provider != nullptr && provider->is_string()) return std::string(provider->get_string());
  if (provider != nullptr && provider->is_object()) {
    if (const boost::json::value* name = first_truthy(provider, {"id", "label"})) {
      return value_to_text(name).value_or(std::string());
    }
  }
  return std::string(kDefaultProviderId);
}

// Fills model and provider from the split parts of a provider id.
void set_model_and_provider(EvalTrial& trial, const std::string& provider_id) {
  auto [provider, model] = split_provider_id(provider_id);
  trial.model = model.empty() ? provider_id : std::move(model);
  trial.provider = provider.empty() ? std::string("unknown") : std::move(provider);
}

bool result_passed(const boost::json::value* result) {
  const boost::json::value* success = member_of(result, "success");
  if (success != nullptr && success->is_bool()) return success->get_bool();
  const boost::json::value* verdict = member_of(member_of(result, "gradingResult"), "pass");
  if (verdict != nullptr && verdict->is_bool()) return verdict->get_bool();
  if (auto score = json_number_value(member_of(result, "score"))) return passes_threshold(*score);
  return false;
}

// The result's own member when it is a number, else the same member of its
// "metrics" object.
std::optional<double> number_or_metric(const boost::json::value* result, std::string_view key) {
  if (auto own = json_number_value(member_of(result, key))) return own;
  return json_number_value(member_of(member_of(result, "metrics"), key));
}

// Where a result keeps its token counts: its "tokenUsage" when truthy, else
// "metrics"."tokenUsage". The file promptfoo writes with its output option
// keeps them under "response"."tokenUsage" instead, which is used when neither
// of the others is an object.
struct TokenUsage {
  const boost::json::value* usage = nullptr;
  bool from_response = false;
};

TokenUsage result_token_usage(const boost::json::value* result) {
  const boost::json::value* usage = member_of(result, "tokenUsage");
  if (!json_truthy(usage)) usage = member_of(member_of(result, "metrics"), "tokenUsage");
  if (usage != nullptr && usage->is_object()) return {usage, false};
  const boost::json::value* response_usage =
      member_of(member_of(result, "response"), "tokenUsage");
  if (response_usage != nullptr && response_usage->is_object()) return {response_usage, true};
  return {};
}

void set_result_tokens(EvalTrial& trial, const boost::json::value* result) {
  const TokenUsage usage = result_token_usage(result);
  if (usage.usage == nullptr) return;
  const boost::json::value* u = usage.usage;
  trial.prompt_tokens = json_to_number(member_else(u, "prompt", "promptTokens"));
  trial.completion_tokens = json_to_number(member_else(u, "completion", "completionTokens"));
  trial.cached_tokens = json_to_number(member_else(u, "cached", "cachedTokens"));
  const boost::json::value* reasoning = member_else(u, "reasoning", "reasoningTokens");
  if (usage.from_response && !json_truthy(reasoning)) {
    reasoning = member_of(member_of(u, "completionDetails"), "reasoning");
  }
  trial.reasoning_tokens = json_to_number(reasoning);
}

std::optional<std::string> result_task_id(const boost::json::value* result) {
  if (auto index = json_number_value(member_of(result, "testIdx"))) {
    return fmt::format("test-{}", number_to_text(*index));
  }
  const boost::json::value* description = member_of(member_of(result, "testCase"), "description");
  if (json_truthy(description)) return value_to_text(description);
  return std::nullopt;
}

// The result's "score" and "testCase", moved out of the result: the document
// is discarded once its trials are made.
boost::json::object result_metadata(boost::json::value* result, boost::json::storage_ptr storage) {
  boost::json::object metadata(2, std::move(storage));
  if (boost::json::value* score = member_of(result, "score")) {
    metadata.emplace("score", std::move(*score));
  }
  if (boost::json::value* test_case = member_of(result, "testCase")) {
    metadata.emplace("testCase", std::move(*test_case));
  }
  return metadata;
}

}  // namespace

EvalTrial read_promptfoo_result(boost::json::value& result, std::size_t position,
                                boost::json::storage_ptr metadata_storage) {
  EvalTrial trial;
  const std::string provider_id = result_provider_id(member_of(&result, "provider"));
  set_model_and_provider(trial, provider_id);

  std::optional<std::string> prompt_ref;
  if (const boost::json::value* prompt = member_of(&result, "prompt");
      prompt != nullptr && prompt->is_object()) {
    if (const boost::json::value* name = first_truthy(prompt, {"label", "id"})) {
      prompt_ref = value_to_text(name);
    }
  }
  set_configuration(trial, provider_id, std::move(prompt_ref));

  trial.passed = result_passed(&result);
  trial.cost_usd = number_or_metric(&result, "cost").value_or(0.0);
  trial.duration_ms = number_or_metric(&result, "latencyMs");
  set_result_tokens(trial, &result);
  trial.task_id = result_task_id(&result);
  trial.trial_id = id_or_synthetic(member_of(&result, "id"), "promptfoo-{}", position);
  trial.metadata = boost::json::value(result_metadata(&result, std::move(metadata_storage)));
  return trial;
}

const std::vector<JsonKeep>& promptfoo_result_members() {
  // Whole values where the reader looks deeper than one level (token usage)
  // or keeps them (score, testCase).
  static const std::vector<JsonKeep> members = {
      {"provider", {{"id", {}}, {"label", {}}}},
      {"prompt", {{"label", {}}, {"id", {}}}},
      {"success", {}},
      {"gradingResult", {{"pass", {}}}},
      {"score", {}},
      {"cost", {}},
      {"latencyMs", {}},
      {"metrics", {{"cost", {}}, {"latencyMs", {}}, {"tokenUsage", {}}}},
      {"tokenUsage", {}},
      {"response", {{"tokenUsage", {}}}},
      {"testIdx", {}},
      {"testCase", {}},
      {"id", {}},
  };
  return members;
}

namespace {

TrialList read_results(boost::json::array& results) {
  TrialList trials;
  trials.reserve(results.size());
  for (std::size_t i = 0; i < results.size(); ++i) {
    trials.push_back(read_promptfoo_result(results[i], i));
    // Free each result while it is still in the cache rather than the whole
    // document at the end.
    results[i].emplace_null();
  }
  return trials;
}

EvalTrial read_table_cell(const boost::json::value& cell, std::size_t row, std::size_t cell_count) {
  EvalTrial trial;
  const boost::json::value* provider = member_of(&cell, "provider");
  const std::string provider_id = json_text_or_default(provider, kDefaultProviderId);
  set_model_and_provider(trial, provider_id);
  set_configuration(trial, provider_id, std::nullopt);

  const boost::json::value* pass = member_of(&cell, "pass");
  if (pass != nullptr && pass->is_bool()) {
    trial.passed = pass->get_bool();
  } else if (auto score = json_number_value(member_of(&cell, "score"))) {
    trial.passed = passes_threshold(*score);
  }
  trial.cost_usd = json_number_value(member_of(&cell, "cost")).value_or(0.0);
  trial.duration_ms = json_to_number(member_of(&cell, "latencyMs"));
  if (const boost::json::value* usage = member_of(&cell, "tokenUsage");
      usage != nullptr && usage->is_object()) {
    trial.prompt_tokens = json_to_number(member_of(usage, "prompt"));
    trial.completion_tokens = json_to_number(member_of(usage, "completion"));
    trial.cached_tokens = json_to_number(member_of(usage, "cached"));
  }
  trial.trial_id = fmt::format("promptfoo-row-{}", cell_count);
  trial.task_id = fmt::format("test-{}", row);
  return trial;
}

}  // namespace

std::pair<std::string, std::string> split_provider_id(std::string_view provider_id) {
  const std::size_t colon = provider_id.find(':');
  if (colon == std::string_view::npos) return {"promptfoo", std::string(provider_id)};
  std::string_view rest = provider_id.substr(colon + 1);
  return {std::string(provider_id.substr(0, colon)), std::string(rest.substr(0, rest.find(':')))};
}

TrialList read_promptfoo_table(const boost::json::array& body) {
  TrialList trials;
  for (std::size_t row = 0; row < body.size(); ++row) {
    const boost::json::value* outputs = member_of(&body[row], "outputs");
    if (outputs == nullptr || !outputs->is_array()) continue;
    for (const boost::json::value& cell : outputs->get_array()) {
      trials.push_back(read_table_cell(cell, row, trials.size()));
    }
  }
  return trials;
}

TrialList read_promptfoo_trials(boost::json::value document) {
  if (boost::json::array* results = element_list(document, {"results"})) {
    return read_results(*results);
  }
  if (boost::json::array* body = array_member(member_of(&document, "table"), "body")) {
    return read_promptfoo_table(*body);
  }
  // promptfoo's output file nests its results list one level deeper:
  // {"results": {"results": [...], ...}, ...}.
  if (boost::json::array* inner = array_member(member_of(&document, "results"), "results")) {
    return read_results(*inner);
  }
  return {};
}

}  // namespace korvex

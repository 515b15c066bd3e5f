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

// The members of a result that the reader reads: whole values where it
// keeps them (score, testCase), member by member elsewhere.
const std::vector<JsonKeep>& result_members() {
  static const std::vector<JsonKeep> usage = {
      {"prompt", {}},           {"promptTokens", {}},    {"completion", {}},
      {"completionTokens", {}}, {"cached", {}},          {"cachedTokens", {}},
      {"reasoning", {}},        {"reasoningTokens", {}}, {"completionDetails", {{"reasoning", {}}}},
  };
  static const std::vector<JsonKeep> members = {
      {"provider", {{"id", {}}, {"label", {}}}},
      {"prompt", {{"label", {}}, {"id", {}}}},
      {"success", {}},
      {"gradingResult", {{"pass", {}}}},
      {"score", {}, true},
      {"cost", {}},
      {"latencyMs", {}},
      {"metrics", {{"cost", {}}, {"latencyMs", {}}, {"tokenUsage", usage}}},
      {"tokenUsage", usage},
      {"response", {{"tokenUsage", usage}}},
      {"testIdx", {}},
      {"testCase", {}, true},
      {"id", {}},
  };
  return members;
}

// The fields of a token usage object.
struct UsageFields {
  std::size_t usage, prompt, prompt_tokens, completion, completion_tokens, cached, cached_tokens,
      reasoning, reasoning_tokens, details_reasoning;

  UsageFields(const JsonFieldTree& tree, std::initializer_list<std::string_view> path)
      : usage(tree.index(path)),
        prompt(member(tree, path, "prompt")),
        prompt_tokens(member(tree, path, "promptTokens")),
        completion(member(tree, path, "completion")),
        completion_tokens(member(tree, path, "completionTokens")),
        cached(member(tree, path, "cached")),
        cached_tokens(member(tree, path, "cachedTokens")),
        reasoning(member(tree, path, "reasoning")),
        reasoning_tokens(member(tree, path, "reasoningTokens")),
        details_reasoning(
            tree.member(member(tree, path, "completionDetails"), "reasoning").value()) {}

 private:
  static std::size_t member(const JsonFieldTree& tree, std::initializer_list<std::string_view> path,
                            std::string_view key) {
    return tree.member(tree.index(path), key).value();
  }
};

// The field numbers of result_members(), looked up once.
struct ResultFields {
  JsonFieldTree tree{result_members()};
  std::size_t provider = tree.index({"provider"});
  std::size_t provider_id = tree.index({"provider", "id"});
  std::size_t provider_label = tree.index({"provider", "label"});
  std::size_t prompt = tree.index({"prompt"});
  std::size_t prompt_label = tree.index({"prompt", "label"});
  std::size_t prompt_id = tree.index({"prompt", "id"});
  std::size_t success = tree.index({"success"});
  std::size_t grading_pass = tree.index({"gradingResult", "pass"});
  std::size_t score = tree.index({"score"});
  std::size_t cost = tree.index({"cost"});
  std::size_t latency = tree.index({"latencyMs"});
  std::size_t metrics_cost = tree.index({"metrics", "cost"});
  std::size_t metrics_latency = tree.index({"metrics", "latencyMs"});
  UsageFields own_usage{tree, {"tokenUsage"}};
  UsageFields metrics_usage{tree, {"metrics", "tokenUsage"}};
  UsageFields response_usage{tree, {"response", "tokenUsage"}};
  std::size_t test_index = tree.index({"testIdx"});
  std::size_t test_case = tree.index({"testCase"});
  std::size_t id = tree.index({"id"});
};

const ResultFields& fields_of_result() {
  static const ResultFields fields;
  return fields;
}

// A result's fields, read the way member_of reads a result's members.
class ResultView {
 public:
  explicit ResultView(std::span<JsonField> fields) : fields_(fields) {}

  // The whole value of a field; nullptr when absent or an object read member by member.
  boost::json::value* value(std::size_t field) const { return fields_[field].value; }
  bool object(std::size_t field) const { return fields_[field].object; }
  bool truthy(std::size_t field) const { return fields_[field].truthy(); }
  // The first truthy of two fields.
  std::optional<std::size_t> first_truthy(std::size_t a, std::size_t b) const {
    if (truthy(a)) return a;
    if (truthy(b)) return b;
    return std::nullopt;
  }
  // "M, else N": field `m` when it is truthy, else field `n` whatever it is.
  std::size_t either(std::size_t m, std::size_t n) const { return truthy(m) ? m : n; }

 private:
  std::span<JsonField> fields_;
};

// Provider id of a result: a "provider" text as it is, else the first truthy
// of the provider object's "id" and "label".
std::string result_provider_id(const ResultView& result, const ResultFields& f) {
  if (const boost::json::value* provider = result.value(f.provider);
      provider != nullptr && provider->is_string()) {
    return std::string(provider->get_string());
  }
  if (result.object(f.provider)) {
    if (const auto name = result.first_truthy(f.provider_id, f.provider_label)) {
      return value_to_text(result.value(*name)).value_or(std::string());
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

bool result_passed(const ResultView& result, const ResultFields& f) {
  const boost::json::value* success = result.value(f.success);
  if (success != nullptr && success->is_bool()) return success->get_bool();
  const boost::json::value* verdict = result.value(f.grading_pass);
  if (verdict != nullptr && verdict->is_bool()) return verdict->get_bool();
  if (auto score = json_number_value(result.value(f.score))) return passes_threshold(*score);
  return false;
}

// The result's own member when it is a number, else the same member of its
// "metrics" object.
std::optional<double> number_or_metric(const ResultView& result, std::size_t own,
                                       std::size_t metric, Quantity quantity) {
  if (auto number = read_quantity(result.value(own), quantity)) return number;
  return read_quantity(result.value(metric), quantity);
}

// Where a result keeps its token counts: its "tokenUsage" when truthy, else
// "metrics"."tokenUsage". The file promptfoo writes with its output option
// keeps them under "response"."tokenUsage" instead, which is used when neither
// of the others is an object.
void set_result_tokens(EvalTrial& trial, const ResultView& result, const ResultFields& f) {
  const UsageFields* usage = result.truthy(f.own_usage.usage) ? &f.own_usage : &f.metrics_usage;
  const bool from_response = !result.object(usage->usage);
  if (from_response) {
    usage = &f.response_usage;
    if (!result.object(usage->usage)) return;
  }
  const UsageFields& u = *usage;
  const auto count = [&](std::size_t field) {
    return read_quantity(result.value(field), Quantity::TokenCount);
  };
  trial.prompt_tokens = count(result.either(u.prompt, u.prompt_tokens));
  trial.completion_tokens = count(result.either(u.completion, u.completion_tokens));
  trial.cached_tokens = count(result.either(u.cached, u.cached_tokens));
  std::size_t reasoning = result.either(u.reasoning, u.reasoning_tokens);
  if (from_response && !result.truthy(reasoning)) reasoning = u.details_reasoning;
  trial.reasoning_tokens = count(reasoning);
}

std::optional<std::string> result_task_id(const ResultView& result, const ResultFields& f) {
  if (auto index = json_number_value(result.value(f.test_index))) {
    return fmt::format("test-{}", number_to_text(*index));
  }
  const boost::json::value* description = member_of(result.value(f.test_case), "description");
  if (json_truthy(description)) return value_to_text(description);
  return std::nullopt;
}

// The result's "score" and "testCase", moved out of the result: the document
// is discarded once its trials are made.
boost::json::object result_metadata(const ResultView& result, const ResultFields& f,
                                    boost::json::storage_ptr storage) {
  boost::json::object metadata(2, std::move(storage));
  if (boost::json::value* score = result.value(f.score)) {
    metadata.emplace("score", std::move(*score));
  }
  if (boost::json::value* test_case = result.value(f.test_case)) {
    metadata.emplace("testCase", std::move(*test_case));
  }
  return metadata;
}

}  // namespace

const JsonFieldTree& promptfoo_result_fields() {
  return fields_of_result().tree;
}

EvalTrial PromptfooResultReader::read(std::span<JsonField> fields, std::size_t position) {
  const ResultFields& f = fields_of_result();
  const ResultView result(fields);
  EvalTrial trial;
  std::optional<std::string> prompt_ref;
  if (result.object(f.prompt)) {
    if (const auto name = result.first_truthy(f.prompt_label, f.prompt_id)) {
      prompt_ref = value_to_text(result.value(*name));
    }
  }
  set_configuration(trial, result_provider_id(result, f), std::move(prompt_ref));

  trial.passed = result_passed(result, f);
  trial.cost_usd = number_or_metric(result, f.cost, f.metrics_cost, Quantity::Cost).value_or(0.0);
  trial.duration_ms = number_or_metric(result, f.latency, f.metrics_latency, Quantity::Duration);
  set_result_tokens(trial, result, f);
  trial.task_id = result_task_id(result, f);
  trial.trial_id = id_or_synthetic(result.value(f.id), "promptfoo-{}", position);
  trial.metadata = boost::json::value(result_metadata(result, f, metadata_storage_));
  return trial;
}

EvalTrial PromptfooResultReader::read(boost::json::value& result, std::size_t position) {
  const JsonFieldTree& tree = promptfoo_result_fields();
  fields_.resize(tree.size());
  tree.view(result, fields_);
  return read(fields_, position);
}

void PromptfooResultReader::set_configuration(EvalTrial& trial, std::string provider_id,
                                              std::optional<std::string> prompt_ref) {
  // Beyond this many, configurations are made each time.
  constexpr std::size_t kRemembered = 64;
  const std::size_t count = configurations_.size();
  for (std::size_t i = 0; i < count; ++i) {
    // The last one first, then the one after it, then the rest in order.
    const std::size_t at = i < 2 ? (last_ + i) % count : i - 2;
    const Configuration& known = configurations_[at];
    if (known.prompt_ref != prompt_ref || known.provider_id != provider_id) continue;
    last_ = at;
    trial.model = known.parts.model;
    trial.provider = known.parts.provider;
    trial.config_id = known.parts.config_id;
    trial.config_name = known.parts.config_name;
    trial.prompt_version = known.parts.prompt_version;
    return;
  }
  set_model_and_provider(trial, provider_id);
  korvex::set_configuration(trial, provider_id, prompt_ref);
  if (count == kRemembered) return;
  Configuration made{std::move(provider_id), std::move(prompt_ref), {}};
  made.parts.model = trial.model;
  made.parts.provider = trial.provider;
  made.parts.config_id = trial.config_id;
  made.parts.config_name = trial.config_name;
  made.parts.prompt_version = trial.prompt_version;
  configurations_.push_back(std::move(made));
  last_ = count;
}

namespace {

TrialList read_results(boost::json::array& results) {
  TrialList trials;
  trials.reserve(results.size());
  PromptfooResultReader reader;
  for (std::size_t i = 0; i < results.size(); ++i) {
    trials.push_back(reader.read(results[i], i));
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
  trial.cost_usd = read_quantity(member_of(&cell, "cost"), Quantity::Cost).value_or(0.0);
  trial.duration_ms = read_quantity(member_of(&cell, "latencyMs"), Quantity::Duration);
  if (const boost::json::value* usage = member_of(&cell, "tokenUsage");
      usage != nullptr && usage->is_object()) {
    trial.prompt_tokens = read_quantity(member_of(usage, "prompt"), Quantity::TokenCount);
    trial.completion_tokens = read_quantity(member_of(usage, "completion"), Quantity::TokenCount);
    trial.cached_tokens = read_quantity(member_of(usage, "cached"), Quantity::TokenCount);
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

/*
 * Turns a promptfoo export into trials, from a results list, a table export's body or an output
 * file's nested results. For a results list, read_results runs one PromptfooResultReader over
 * every result and nulls each result once it is read. The reader views a result through the field
 * numbers of ResultFields, which are built once and shared, and derives the provider, prompt,
 * verdict, cost, latency, error, token counts, task and trial ids and metadata from them. The
 * reader also keeps a small cache of configurations and counts results that name no provider.
 * Table cells are read straight from their JSON with member_of instead.
 */
#include "importers/promptfoo_reader.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "importers/reader_conventions.h"
#include "records/json_stream.h"
#include "records/number_text.h"
#include "records/text_width.h"
#include "records/unicode_case.h"

namespace korvex {

namespace {

// The provider id of results and table cells that name none, unless the export's config lists
// exactly one provider; the warning text names it too.
constexpr std::string_view kDefaultProviderId = "promptfoo-provider";

// The members of a result that the reader reads: whole values where it
// keeps them (score, testCase), member by member elsewhere.
const std::vector<JsonKeep>& result_members() {
  // Shared by "tokenUsage", "metrics"."tokenUsage" and "response"."tokenUsage", so one UsageFields
  // shape reads all three; "completionDetails"."reasoning" is read only for the response's usage.
  static const std::vector<JsonKeep> usage = {
      {"prompt", {}},           {"promptTokens", {}},    {"completion", {}},
      {"completionTokens", {}}, {"cached", {}},          {"cachedTokens", {}},
      {"reasoning", {}},        {"reasoningTokens", {}}, {"completionDetails", {{"reasoning", {}}}},
  };
  // Each path that ResultFields and UsageFields look up must appear here: UsageFields calls
  // value() on its lookups, which throws std::bad_optional_access for a member that is not listed.
  // The entries marked true (score, testCase) are the ones result_metadata moves out whole.
  static const std::vector<JsonKeep> members = {
      {"provider", {{"id", {}}, {"label", {}}}},
      {"prompt", {{"label", {}}, {"id", {}}, {"display", {}}, {"raw", {}}}},
      {"success", {}},
      {"gradingResult", {{"pass", {}}}},
      {"score", {}, true},
      {"cost", {}},
      {"latencyMs", {}},
      {"metrics", {{"cost", {}}, {"latencyMs", {}}, {"tokenUsage", usage}}},
      {"tokenUsage", usage},
      {"response", {{"tokenUsage", usage}, {"cost", {}}, {"error", {}}}},
      {"failureReason", {}},
      {"error", {}},
      {"testIdx", {}},
      {"testCase", {}, true},
      {"id", {}},
  };
  return members;
}

// The fields of a token usage object.
struct UsageFields {
  // Field numbers into a result's JsonField span: `usage` is the usage object itself, the rest its
  // members.
  std::size_t usage, prompt, prompt_tokens, completion, completion_tokens, cached, cached_tokens,
      reasoning, reasoning_tokens, details_reasoning;

  // `path` leads to the usage object, e.g. {"metrics", "tokenUsage"}; details_reasoning sits two
  // levels below it, under "completionDetails".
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
  // Looks up `key` under the object at `path`; the value() call makes a member missing from
  // result_members() throw while fields_of_result() builds its static.
  static std::size_t member(const JsonFieldTree& tree, std::initializer_list<std::string_view> path,
                            std::string_view key) {
    return tree.member(tree.index(path), key).value();
  }
};

// The field numbers of result_members(), looked up once.
struct ResultFields {
  // Must stay the first member: every later default initializer indexes into it, and members
  // initialize in declaration order.
  JsonFieldTree tree{result_members()};
  std::size_t provider = tree.index({"provider"});
  std::size_t provider_id = tree.index({"provider", "id"});
  std::size_t provider_label = tree.index({"provider", "label"});
  std::size_t prompt = tree.index({"prompt"});
  std::size_t prompt_label = tree.index({"prompt", "label"});
  std::size_t prompt_id = tree.index({"prompt", "id"});
  std::size_t prompt_display = tree.index({"prompt", "display"});
  std::size_t prompt_raw = tree.index({"prompt", "raw"});
  std::size_t success = tree.index({"success"});
  std::size_t grading = tree.index({"gradingResult"});
  std::size_t grading_pass = tree.index({"gradingResult", "pass"});
  std::size_t score = tree.index({"score"});
  std::size_t cost = tree.index({"cost"});
  std::size_t latency = tree.index({"latencyMs"});
  std::size_t metrics_cost = tree.index({"metrics", "cost"});
  std::size_t metrics_latency = tree.index({"metrics", "latencyMs"});
  std::size_t response_cost = tree.index({"response", "cost"});
  std::size_t response_error = tree.index({"response", "error"});
  std::size_t failure_reason = tree.index({"failureReason"});
  std::size_t error = tree.index({"error"});
  // The three places a result may keep token counts; set_result_tokens picks one of them per
  // result.
  UsageFields own_usage{tree, {"tokenUsage"}};
  UsageFields metrics_usage{tree, {"metrics", "tokenUsage"}};
  UsageFields response_usage{tree, {"response", "tokenUsage"}};
  std::size_t test_index = tree.index({"testIdx"});
  std::size_t test_case = tree.index({"testCase"});
  std::size_t id = tree.index({"id"});
};

// A function-local static, so it is built on first use and shared by every reader and every call.
const ResultFields& fields_of_result() {
  static const ResultFields fields;
  return fields;
}

// A result's fields, read the way member_of reads a result's members.
class ResultView {
 public:
  // The span must hold tree.size() entries and outlive the view, since it is indexed directly by
  // ResultFields numbers.
  explicit ResultView(std::span<JsonField> fields) : fields_(fields) {}

  // The whole value of a field; nullptr when absent or an object read member by member.
  boost::json::value* value(std::size_t field) const { return fields_[field].value; }
  // True for a field whose members were read one by one, i.e. an object the tree descends into.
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

// The provider a result names: its id (a "provider" text as it is, else the
// first truthy of the provider object's "id" and "label") and the label the
// object gives beside a truthy id. Providers that share an id and differ in
// their labels (one model at two temperatures) are different configurations.
struct NamedProvider {
  // Split into model and provider, and compared with the label when looking up a cached
  // configuration.
  std::string id;
  std::string label;
};

// A string provider gives only an id. An object gives its first truthy "id" or "label", e.g.
// {"id":"openai:gpt-4o","label":"cold"} gives id "openai:gpt-4o" and label "cold", while
// {"label":"cold"} gives id "cold" and no label. Any other provider gives nothing, and read then
// falls back to a default provider.
std::optional<NamedProvider> result_provider(const ResultView& result, const ResultFields& f) {
  if (const boost::json::value* provider = result.value(f.provider);
      provider != nullptr && provider->is_string()) {
    return NamedProvider{std::string(provider->get_string()), {}};
  }
  if (!result.object(f.provider)) return std::nullopt;
  const auto name = result.first_truthy(f.provider_id, f.provider_label);
  if (!name) return std::nullopt;
  // An id that value_to_text cannot render becomes an empty string rather than no provider.
  NamedProvider named{value_to_text(result.value(*name)).value_or(std::string()), {}};
  if (*name == f.provider_id && result.truthy(f.provider_label)) {
    named.label = value_to_text(result.value(f.provider_label)).value_or(std::string());
  }
  return named;
}

// The prompt a result was made with: its label or id, else a name made from
// its template ("display", older exports) or its raw text.
std::optional<std::string> result_prompt(const ResultView& result, const ResultFields& f) {
  if (!result.object(f.prompt)) return std::nullopt;
  if (const auto name = result.first_truthy(f.prompt_label, f.prompt_id)) {
    return value_to_text(result.value(*name));
  }
  if (const auto text = result.first_truthy(f.prompt_display, f.prompt_raw)) {
    if (auto written = value_to_text(result.value(*text))) return readable_prompt_name(*written);
  }
  return std::nullopt;
}

// The API kinds promptfoo writes between a provider and its model
// ("openai:chat:gpt-4o-mini").
bool is_api_kind(std::string_view part) {
  static constexpr std::string_view kinds[] = {
      "chat",
      "completion",
      "completions",
      "messages",
      "responses",
      "embedding",
      "embeddings",
      "assistant",
      "image",
      "realtime",
      "text",
      "text-generation",
      "text-classification",
      "token-classification",
      "feature-extraction",
      "sentence-similarity",
  };
  for (std::string_view kind : kinds) {
    if (part == kind) return true;
  }
  return false;
}

// Whether the text holds any of the words.
bool mentions(std::string_view text, std::initializer_list<std::string_view> words) {
  for (std::string_view word : words) {
    if (text.find(word) != std::string_view::npos) return true;
  }
  return false;
}

// The error that ended a result, when it ended in one: promptfoo marks those
// with "failureReason" 2 (1 is a failed assertion, whose reason it also keeps
// under "error"); older exports without "failureReason" kept a provider's
// error under "error" before any grading, or under "response"."error".
std::optional<std::string> result_error(const ResultView& result, const ResultFields& f) {
  // A double because json_number_value yields one; 2.0 compares equal.
  constexpr double kErrorReason = 2;
  const boost::json::value* failure_reason = result.value(f.failure_reason);
  const auto reason = json_number_value(failure_reason);
  const auto text_of = [&](std::size_t field) -> std::optional<std::string> {
    if (!result.truthy(field)) return std::nullopt;
    return value_to_text(result.value(field));
  };
  if (reason && *reason == kErrorReason) {
    if (auto text = text_of(f.error)) return text;
    if (auto text = text_of(f.response_error)) return text;
    // An empty text still marks the trial as failed by an error: read sets its category but no
    // message.
    return std::string();
  }
  // A failureReason that is present but not 2 (a number other than 2, or even a non-number) rules
  // an error out.
  if (failure_reason != nullptr && !failure_reason->is_null()) return std::nullopt;
  if (auto text = text_of(f.response_error)) return text;
  if (!result.truthy(f.grading)) return text_of(f.error);
  return std::nullopt;
}

// Fills model and provider from the split parts of a provider id.
void set_model_and_provider(EvalTrial& trial, const std::string& provider_id) {
  auto [provider, model] = split_provider_id(provider_id);
  trial.model = model.empty() ? provider_id : std::move(model);
  trial.provider = provider.empty() ? std::string("unknown") : std::move(provider);
}

// The order of trust is a boolean "success", then a boolean "gradingResult"."pass", then "score"
// against passes_threshold. Non-boolean verdicts are skipped, and a result with none of the three
// fails.
bool result_passed(const ResultView& result, const ResultFields& f) {
  const boost::json::value* success = result.value(f.success);
  if (success != nullptr && success->is_bool()) return success->get_bool();
  const boost::json::value* verdict = result.value(f.grading_pass);
  if (verdict != nullptr && verdict->is_bool()) return verdict->get_bool();
  if (auto score = json_number_value(result.value(f.score))) return passes_threshold(*score);
  return false;
}

// The first of the fields that reads as a number.
std::optional<double> first_number(const ResultView& result, Quantity quantity,
                                   std::initializer_list<std::size_t> fields) {
  for (std::size_t field : fields) {
    if (auto number = read_quantity(result.value(field), quantity)) return number;
  }
  return std::nullopt;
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
  // Only the response's usage falls back to "completionDetails"."reasoning" when neither reasoning
  // member is truthy.
  if (from_response && !result.truthy(reasoning)) reasoning = u.details_reasoning;
  trial.reasoning_tokens = count(reasoning);
}

// A numeric "testIdx" gives "test-" followed by its number_to_text form. Otherwise a truthy
// "testCase"."description" is used, and otherwise there is no task id.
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

// Exposes the tree so that a streamed reader can build only these fields and call the span
// overload of read.
const JsonFieldTree& promptfoo_result_fields() {
  return fields_of_result().tree;
}

// The steps run in order because metadata moves score and testCase out of the fields, so it comes
// after the verdict and the task id are read.
EvalTrial PromptfooResultReader::read(std::span<JsonField> fields, std::size_t position) {
  const ResultFields& f = fields_of_result();
  const ResultView result(fields);
  EvalTrial trial;
  std::optional<NamedProvider> provider = result_provider(result, f);
  // Counted for missing_provider_warning; the fallback is the single configured provider when one
  // was set, else kDefaultProviderId.
  if (!provider) {
    ++without_provider_;
    provider = default_provider_
                   ? NamedProvider{default_provider_->first, default_provider_->second}
                   : NamedProvider{std::string(kDefaultProviderId), {}};
  }
  set_configuration(trial, std::move(provider->id), std::move(provider->label),
                    result_prompt(result, f));

  trial.passed = result_passed(result, f);
  trial.cost_usd =
      first_number(result, Quantity::Cost, {f.cost, f.response_cost, f.metrics_cost}).value_or(0.0);
  trial.duration_ms = first_number(result, Quantity::Duration, {f.latency, f.metrics_latency});
  // Any error, even one with empty text, sets a category; only a non-empty text becomes the
  // message.
  if (auto error = result_error(result, f)) {
    trial.error_category = promptfoo_error_category(*error);
    if (!error->empty()) trial.error_message = std::move(*error);
    // promptfoo writes a latency of 0 for a call that never answered.
    if (trial.duration_ms == 0.0) trial.duration_ms.reset();
  }
  set_result_tokens(trial, result, f);
  trial.task_id = result_task_id(result, f);
  trial.trial_id = id_or_synthetic(result.value(f.id), "promptfoo-{}", position);
  trial.metadata = boost::json::value(result_metadata(result, f, metadata_storage_));
  return trial;
}

// fields_ is reused across results to avoid reallocating; the view points into `result`, which
// must stay alive until the span overload returns, since metadata moves out of it.
EvalTrial PromptfooResultReader::read(boost::json::value& result, std::size_t position) {
  const JsonFieldTree& tree = promptfoo_result_fields();
  fields_.resize(tree.size());
  tree.view(result, fields_);
  return read(fields_, position);
}

// Caches the derived members per (provider id, label, prompt) so that the split and naming run
// once per configuration. With count 5 and last_ 3, the probes go to 3, 4, then 0, 1, 2.
void PromptfooResultReader::set_configuration(EvalTrial& trial, std::string provider_id,
                                              std::string label,
                                              std::optional<std::string> prompt_ref) {
  // Beyond this many, configurations are made each time.
  constexpr std::size_t kRemembered = 64;
  const std::size_t count = configurations_.size();
  for (std::size_t i = 0; i < count; ++i) {
    // The last one first, then the one after it, then the rest in order.
    const std::size_t at = i < 2 ? (last_ + i) % count : i - 2;
    const Configuration& known = configurations_[at];
    // The prompt is compared as an optional, so a missing prompt and an empty one are different
    // configurations.
    if (known.prompt_ref != prompt_ref || known.provider_id != provider_id ||
        known.label != label) {
      continue;
    }
    last_ = at;
    trial.model = known.parts.model;
    trial.provider = known.parts.provider;
    trial.config_id = known.parts.config_id;
    trial.config_name = known.parts.config_name;
    trial.prompt_version = known.parts.prompt_version;
    return;
  }
  set_model_and_provider(trial, provider_id);
  // A configuration without a label is named by its provider id.
  korvex::set_configuration(trial, label.empty() ? provider_id : label, prompt_ref);
  // Once 64 are kept the trial is still filled but not remembered, and last_ stays where it was.
  if (count == kRemembered) return;
  Configuration made{std::move(provider_id), std::move(label), std::move(prompt_ref), {}};
  made.parts.model = trial.model;
  made.parts.provider = trial.provider;
  made.parts.config_id = trial.config_id;
  made.parts.config_name = trial.config_name;
  made.parts.prompt_version = trial.prompt_version;
  configurations_.push_back(std::move(made));
  // The new entry's index, so the next result probes it first.
  last_ = count;
}

namespace {

// The providers an export's configuration lists ("config"."providers"): a
// provider id, a list of ids and provider objects ({"id", "label"}), or
// objects that map one id to its options.
std::vector<NamedProvider> configured_providers(const boost::json::value& document) {
  const boost::json::value* providers = member_of(member_of(&document, "config"), "providers");
  if (providers == nullptr) return {};
  const auto one = [](const boost::json::value& entry) -> std::optional<NamedProvider> {
    if (entry.is_string()) return NamedProvider{std::string(entry.get_string()), {}};
    const boost::json::object* object = entry.if_object();
    if (object == nullptr) return std::nullopt;
    const boost::json::value* id = member_of(&entry, "id");
    const boost::json::value* label = member_of(&entry, "label");
    // An object without a truthy id and with exactly one member is taken as a map from that
    // member's key to its options.
    if (!json_truthy(id) && object->size() == 1) {
      // {"openai:gpt-4o": {"label": ..., "config": ...}}
      const auto& [key, options] = *object->begin();
      return NamedProvider{std::string(key),
                           json_text_or_default(member_of(&options, "label"), "")};
    }
    if (!json_truthy(id)) return std::nullopt;
    return NamedProvider{value_to_text(id).value_or(std::string()),
                         json_text_or_default(label, "")};
  };
  std::vector<NamedProvider> found;
  if (const boost::json::array* list = providers->if_array()) {
    for (const boost::json::value& entry : *list) {
      if (auto provider = one(entry)) found.push_back(std::move(*provider));
    }
  } else if (auto provider = one(*providers)) {
    found.push_back(std::move(*provider));
  }
  return found;
}

// The count of configured providers is appended only when it is nonzero.
std::optional<std::string> missing_provider_warning(std::size_t without, std::size_t results,
                                                    std::size_t configured) {
  if (without == 0) return std::nullopt;
  return fmt::format(
      "{} of {} results name no provider and count as one configuration \"{}\"{}; export the "
      "results with their providers (promptfoo eval -o results.json)",
      without, results, kDefaultProviderId,
      configured == 0 ? std::string()
                      : fmt::format(" (the export's config lists {} providers)", configured));
}

// A single configured provider becomes every unnamed result's provider, so the warning is given
// only when zero or several are configured.
TrialList read_results(boost::json::array& results, const std::vector<NamedProvider>& configured,
                       std::vector<std::string>* warnings) {
  TrialList trials;
  trials.reserve(results.size());
  PromptfooResultReader reader;
  if (configured.size() == 1) reader.set_default_provider(configured[0].id, configured[0].label);
  for (std::size_t i = 0; i < results.size(); ++i) {
    trials.push_back(reader.read(results[i], i));
    // Free each result while it is still in the cache rather than the whole
    // document at the end.
    results[i].emplace_null();
  }
  if (warnings != nullptr && configured.size() != 1) {
    if (auto warning = missing_provider_warning(reader.without_provider(), results.size(),
                                                configured.size())) {
      warnings->push_back(std::move(*warning));
    }
  }
  return trials;
}

// The prompt of a table column, from the head's prompt at its position: its
// label or id, else a name made from its template or raw text.
std::optional<std::string> column_prompt(const boost::json::value* prompt) {
  if (const boost::json::value* name = first_truthy(prompt, {"label", "id"})) {
    return value_to_text(name);
  }
  if (const boost::json::value* text = first_truthy(prompt, {"display", "raw"})) {
    if (auto written = value_to_text(text)) return readable_prompt_name(*written);
  }
  return std::nullopt;
}

// The provider id of a table cell: its own, else its column's in the head.
std::string cell_provider_id(const boost::json::value& cell,
                             const boost::json::value* head_prompt) {
  const boost::json::value* provider = member_of(&cell, "provider");
  if (!json_truthy(provider)) provider = member_of(head_prompt, "provider");
  return json_text_or_default(provider, kDefaultProviderId);
}

// Without a boolean "pass" or a numeric "score", passed keeps EvalTrial's default. `cell_count` is
// the number of trials made so far across all rows, so trial ids run on through the whole body,
// and task ids repeat per row. Reasoning tokens are not read here.
EvalTrial read_table_cell(const boost::json::value& cell, const std::string& provider_id,
                          std::optional<std::string> prompt, std::size_t row,
                          std::size_t cell_count) {
  EvalTrial trial;
  set_model_and_provider(trial, provider_id);
  // The two-argument overload, with the provider id serving as the configuration's name.
  set_configuration(trial, provider_id, std::move(prompt));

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

// "openai:chat:gpt-4o-mini" has the kind "chat", so the model is "gpt-4o-mini". "openai:gpt-4o:x"
// has no kind, so the model is "gpt-4o" and ":x" is dropped. "openai:chat" has no second colon, so
// its model is "chat". "echo" gives ("promptfoo", "echo").
std::pair<std::string, std::string> split_provider_id(std::string_view provider_id) {
  const std::size_t colon = provider_id.find(':');
  if (colon == std::string_view::npos) return {"promptfoo", std::string(provider_id)};
  std::string provider(provider_id.substr(0, colon));
  const std::string_view rest = provider_id.substr(colon + 1);
  const std::size_t second = rest.find(':');
  const std::string_view part = rest.substr(0, second);
  if (second != std::string_view::npos && is_api_kind(part)) {
    return {std::move(provider), std::string(rest.substr(second + 1))};
  }
  return {std::move(provider), std::string(part)};
}

// Leading white space is dropped because `blank` is set only once `line` has text, and trailing
// white space is dropped because a pending blank is written only before a later character.
// Characters are counted as code points, and cut_at is the byte length after the 32nd of them.
std::string readable_prompt_name(std::string_view text) {
  constexpr std::size_t kWhole = 40;
  constexpr std::size_t kCut = 32;
  std::string line;
  std::size_t characters = 0;
  std::size_t cut_at = 0;
  bool blank = false;
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Decoded decoded = decode_utf8_at(text, i);
    const std::string_view bytes = text.substr(i, decoded.length);
    i += decoded.length;
    if (is_unicode_whitespace(decoded.code_point)) {
      blank = !line.empty();
      continue;
    }
    if (blank) {
      line.push_back(' ');
      ++characters;
      blank = false;
      // The blank itself may be the 32nd character; the trim below then removes it from the cut.
      if (characters == kCut) cut_at = line.size();
    }
    line.append(bytes);
    ++characters;
    if (characters == kCut) cut_at = line.size();
  }
  // E.g. 50 characters become the first 32, trimmed, then "…", " #" and six hex digits.
  if (characters <= kWhole) return line;
  // FNV-1a over the whole text, so that the name changes with any of it.
  std::uint32_t hash = 2166136261u;
  // Hashes the raw bytes, white space included, so texts that differ only in spacing share a cut
  // but get different hashes.
  for (unsigned char c : text) hash = (hash ^ c) * 16777619u;
  std::string cut = line.substr(0, cut_at);
  while (!cut.empty() && cut.back() == ' ') cut.pop_back();
  // The hash is masked to its low 24 bits, which gives exactly six hex digits.
  return fmt::format("{}… #{:06x}", cut, hash & 0xffffffu);
}

// The first matching group wins, so "503: rate limit" is rate_limit and "timeout (504)" is
// timeout; text matching none is provider_error.
std::string promptfoo_error_category(std::string_view error) {
  const std::string text = unicode_lower(error);
  if (mentions(text,
               {"rate limit", "rate_limit", "ratelimit", "too many requests", "429", "quota"})) {
    return "rate_limit";
  }
  if (mentions(text, {"timeout", "timed out", "etimedout", "deadline exceeded"})) return "timeout";
  if (mentions(text, {"401", "403", "unauthorized", "forbidden", "api key", "apikey",
                      "authentication", "permission"})) {
    return "auth";
  }
  if (mentions(text, {"context length", "context_length", "context window", "maximum context",
                      "too many tokens"})) {
    return "context_length";
  }
  if (mentions(text, {"500", "502", "503", "504", "internal server error", "bad gateway",
                      "service unavailable", "overloaded"})) {
    return "server_error";
  }
  if (mentions(text, {"econnreset", "econnrefused", "enotfound", "socket hang up", "fetch failed",
                      "network"})) {
    return "network";
  }
  return "provider_error";
}

// Each row is read in two passes: the first settles every column's provider id (counting the
// unnamed ones), and the second names the prompts and reads the cells. Rows without an "outputs"
// array are skipped.
TrialList read_promptfoo_table(const boost::json::array& body,
                               const boost::json::array* head_prompts,
                               std::size_t* without_provider) {
  TrialList trials;
  for (std::size_t row = 0; row < body.size(); ++row) {
    const boost::json::value* outputs = member_of(&body[row], "outputs");
    if (outputs == nullptr || !outputs->is_array()) continue;
    const boost::json::array& cells = outputs->get_array();
    const auto head_prompt = [&](std::size_t column) -> const boost::json::value* {
      if (head_prompts == nullptr || column >= head_prompts->size()) return nullptr;
      return &(*head_prompts)[column];
    };
    std::vector<std::string> providers;
    providers.reserve(cells.size());
    for (std::size_t column = 0; column < cells.size(); ++column) {
      const boost::json::value& cell = cells[column];
      if (!json_truthy(member_of(&cell, "provider")) &&
          !json_truthy(member_of(head_prompt(column), "provider")) && without_provider) {
        ++*without_provider;
      }
      providers.push_back(cell_provider_id(cell, head_prompt(column)));
    }
    for (std::size_t column = 0; column < cells.size(); ++column) {
      std::optional<std::string> prompt = column_prompt(head_prompt(column));
      // Columns of one provider are its prompts: without a name from the head, each is
      // named by its position.
      if (!prompt && std::count(providers.begin(), providers.end(), providers[column]) > 1) {
        prompt = fmt::format("column {}", column + 1);
      }
      trials.push_back(
          read_table_cell(cells[column], providers[column], std::move(prompt), row, trials.size()));
    }
  }
  return trials;
}

// Counts entries the same way read_results sees them, so unusable entries are not counted.
std::size_t promptfoo_configured_providers(const boost::json::value& document) {
  return configured_providers(document).size();
}

std::optional<std::string> promptfoo_missing_provider_warning(std::size_t without,
                                                              std::size_t results,
                                                              std::size_t configured) {
  return missing_provider_warning(without, results, configured);
}

// Tried in order: a top-level results list, then "table"."body", then "results"."results"; a
// document matching none gives an empty list.
TrialList read_promptfoo_trials(boost::json::value document, std::vector<std::string>* warnings) {
  if (boost::json::array* results = element_list(document, {"results"})) {
    return read_results(*results, configured_providers(document), warnings);
  }
  if (boost::json::value* table = member_of(&document, "table")) {
    if (boost::json::array* body = array_member(table, "body")) {
      std::size_t without_provider = 0;
      TrialList trials = read_promptfoo_table(
          *body, array_member(member_of(table, "head"), "prompts"), &without_provider);
      if (warnings != nullptr) {
        // The table path ignores the config's providers, so it passes 0 configured and the trial
        // count as the number of results.
        if (auto warning = missing_provider_warning(without_provider, trials.size(), 0)) {
          warnings->push_back(std::move(*warning));
        }
      }
      return trials;
    }
  }
  // promptfoo's output file nests its results list one level deeper:
  // {"results": {"results": [...], ...}, ...}.
  if (boost::json::array* inner = array_member(member_of(&document, "results"), "results")) {
    return read_results(*inner, configured_providers(document), warnings);
  }
  return {};
}

}  // namespace korvex

#include "pricing/repricing.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <unordered_set>

#include <fmt/format.h>

#include "records/name_list.h"
#include "records/number_text.h"
#include "records/text_width.h"

namespace korvex {

namespace {

// The first of the keys that the metadata object holds; nullptr when the
// metadata is absent, not an object, or holds none of them.
const boost::json::value* first_present(const std::optional<boost::json::value>& metadata,
                                        std::initializer_list<std::string_view> keys) {
  if (!metadata) return nullptr;
  const auto* object = metadata->if_object();
  if (object == nullptr) return nullptr;
  for (const std::string_view key : keys) {
    if (const auto* found = object->if_contains(key)) return found;
  }
  return nullptr;
}

bool is_batch_call(const EvalTrial& trial) {
  const auto* flag = first_present(trial.metadata, {"is_batch", "isBatch", "batch"});
  return flag != nullptr && flag->is_bool() && flag->get_bool();
}

// The first ten bytes of a metadata date text, cut back to a character
// boundary so that a multi-byte character is never split.
std::optional<std::string> metadata_date(const EvalTrial& trial) {
  const auto* date = first_present(trial.metadata, {"createdAt", "timestamp", "date"});
  if (date == nullptr || !date->is_string()) return std::nullopt;
  std::string_view text = date->get_string();
  if (text.size() > 10) {
    std::size_t end = 10;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text = text.substr(0, end);
  }
  return std::string(text);
}

std::optional<std::string_view> provider_or_none(const std::string& provider) {
  if (trim_unicode_whitespace(provider).empty()) return std::nullopt;
  return provider;
}

bool has_both_counts(const TrialStep& step) {
  return step.prompt_tokens && step.completion_tokens;
}

// Prices the steps that have both counts and a rate. Gives false and leaves
// the trial alone when no step got a new cost. The models of steps with
// counts but no rate are added to `unrated`.
bool reprice_steps(EvalTrial& trial, const std::vector<ModelRate>& rates,
                   const std::optional<std::string>& as_of, bool is_batch,
                   std::vector<std::string>& unrated) {
  std::vector<TrialStep> steps = *trial.steps;
  double sum = 0;
  bool any_repriced = false;
  for (TrialStep& step : steps) {
    if (has_both_counts(step)) {
      const ModelRate* rate = select_rate(step.model, step.provider, rates, as_of);
      if (rate != nullptr) {
        TokenUsage usage;
        usage.prompt_tokens = *step.prompt_tokens;
        usage.completion_tokens = *step.completion_tokens;
        step.cost_usd = trial_cost_usd(usage, pricing_definition(*rate), is_batch, false);
        any_repriced = true;
      } else {
        unrated.push_back(step.model);
      }
    }
    sum += step.cost_usd;
  }
  if (!any_repriced) return false;
  trial.cost_usd = round_to_decimals(sum, kCostDecimals);
  trial.steps = std::move(steps);
  return true;
}

bool reprice_whole_trial(EvalTrial& trial, const std::vector<ModelRate>& rates,
                         const std::optional<std::string>& as_of, bool is_batch,
                         std::vector<std::string>& unrated) {
  if (!trial.prompt_tokens || !trial.completion_tokens) return false;
  const std::optional<std::string> date = as_of ? as_of : metadata_date(trial);
  const ModelRate* rate = select_rate(trial.model, provider_or_none(trial.provider), rates, date);
  if (rate == nullptr) {
    unrated.push_back(trial.model);
    return false;
  }
  const TokenUsage usage{.prompt_tokens = *trial.prompt_tokens,
                         .completion_tokens = *trial.completion_tokens,
                         .cached_prompt_tokens = trial.cached_tokens,
                         .cache_write_prompt_tokens = trial.cache_write_tokens,
                         .reasoning_tokens = trial.reasoning_tokens};
  trial.cost_usd = trial_cost_usd(usage, pricing_definition(*rate), is_batch, false);
  return true;
}

bool reprice_trial(EvalTrial& trial, const std::vector<ModelRate>& rates,
                   const std::optional<std::string>& as_of, std::vector<std::string>& unrated) {
  const bool is_batch = is_batch_call(trial);
  const bool step_path =
      trial.steps && std::any_of(trial.steps->begin(), trial.steps->end(), has_both_counts);
  if (step_path && reprice_steps(trial, rates, as_of, is_batch, unrated)) return true;
  return reprice_whole_trial(trial, rates, as_of, is_batch, unrated);
}

void note_unrated(RepriceOutcome& outcome, const std::vector<std::string>& unrated,
                  std::unordered_set<std::string>& known) {
  ++outcome.unrated_count;
  for (const std::string& model : unrated) {
    if (known.insert(model).second) outcome.models_without_rate.push_back(model);
  }
}

}  // namespace

RepriceOutcome recompute_trial_costs(std::vector<EvalTrial>&& trials,
                                     const std::vector<ModelRate>& rates,
                                     const std::optional<std::string>& as_of) {
  RepriceOutcome outcome;
  outcome.trials = std::move(trials);
  std::vector<std::string> unrated;
  std::unordered_set<std::string> known_unrated;
  for (EvalTrial& trial : outcome.trials) {
    unrated.clear();
    if (reprice_trial(trial, rates, as_of, unrated)) {
      ++outcome.repriced_count;
    } else {
      ++outcome.unchanged_count;
      if (!unrated.empty()) note_unrated(outcome, unrated, known_unrated);
    }
  }
  return outcome;
}

std::optional<std::string> missing_rate_warning(const RepriceOutcome& outcome) {
  if (outcome.unrated_count == 0) return std::nullopt;
  const std::size_t models = outcome.models_without_rate.size();
  const bool one_trial = outcome.unrated_count == 1;
  return fmt::format("No rate for {} model{} ({} trial{} {} costUsd as read): {}", models,
                     models == 1 ? "" : "s", outcome.unrated_count, one_trial ? "" : "s",
                     one_trial ? "keeps its" : "keep their",
                     listed_names(outcome.models_without_rate));
}

}  // namespace korvex

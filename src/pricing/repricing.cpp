/*
 * Recomputes the stored costs of evaluation trials from a rate list. Each trial is repriced per
 * step when any step carries both token counts and at least one of those steps finds a rate;
 * otherwise it is repriced as a whole. The pricing date is the given as_of, or, for whole trials
 * only, the calendar date in the trial's metadata. recompute_trial_costs tallies repriced,
 * unchanged, unrated and undated trials, and the two warning builders turn those tallies into
 * messages.
 */
#include "pricing/repricing.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <unordered_set>

#include <fmt/format.h>

#include "records/checked_values.h"
#include "records/dates.h"
#include "records/json_writer.h"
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
  // Only a JSON true counts; the string "true" or the number 1 does not.
  return flag != nullptr && flag->is_bool() && flag->get_bool();
}

// The calendar date a metadata date member begins with ("2026-07-15" of
// "2026-07-15T10:00:00Z"). A date that is no calendar date would be compared
// with the rates' dates as text and pick a wrong window ("07/15/2026" sorts
// before every year): none then, and the date as written goes to `undated`.
// None without a note when the metadata holds no date, or null.
std::optional<std::string> metadata_date(const EvalTrial& trial,
                                         std::optional<std::string>& undated) {
  // The first of these keys that is present decides alone; a malformed "createdAt" is not rescued
  // by a valid "timestamp".
  for (const std::string_view key : {"createdAt", "timestamp", "date"}) {
    const auto* date = first_present(trial.metadata, {key});
    if (date == nullptr) continue;
    // An explicit null gives no date and no note.
    if (date->is_null()) return std::nullopt;
    if (date->is_string()) {
      const std::string_view text = date->get_string();
      if (text.size() >= 10 && Date::read(text.substr(0, 10))) {
        return std::string(text.substr(0, 10));
      }
    }
    // Example: "createdAt": 42 yields the note "createdAt 42"; a string is quoted, and any other
    // value is written as compact JSON.
    undated = fmt::format(
        "{} {}", key,
        date->is_string() ? quoted_value(date->get_string()) : to_json_text(*date, false));
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string_view> provider_or_none(const std::string& provider) {
  // A blank provider becomes none, so the request matches rows of every provider; the view points
  // into the trial, which outlives the lookup.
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
  // The steps are priced on a copy, so the trial stays as read when this returns false.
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
        // Step usage carries only prompt and completion counts, so step costs take no cached,
        // cache-write or reasoning charges.
        step.cost_usd = trial_cost_usd(usage, pricing_definition(*rate), is_batch, false);
        any_repriced = true;
      } else {
        // These models are recorded even when other steps reprice; the caller counts them only for
        // trials left unchanged.
        unrated.push_back(step.model);
      }
    }
    // Steps that were not repriced still add their stored cost: a kept 0.1 and a repriced 0.25
    // give a trial cost of 0.35.
    sum += step.cost_usd;
  }
  if (!any_repriced) return false;
  trial.cost_usd = round_to_decimals(sum, kCostDecimals);
  trial.steps = std::move(steps);
  return true;
}

bool reprice_whole_trial(EvalTrial& trial, const std::vector<ModelRate>& rates,
                         const std::optional<std::string>& as_of, bool is_batch,
                         std::vector<std::string>& unrated, std::optional<std::string>& undated) {
  if (!trial.prompt_tokens || !trial.completion_tokens) return false;
  // The metadata is consulted only when no as_of is given, so an undated note can only arise then.
  const std::optional<std::string> date = as_of ? as_of : metadata_date(trial, undated);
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
                   const std::optional<std::string>& as_of, std::vector<std::string>& unrated,
                   std::optional<std::string>& undated) {
  const bool is_batch = is_batch_call(trial);
  const bool step_path =
      trial.steps && std::any_of(trial.steps->begin(), trial.steps->end(), has_both_counts);
  // When the step path prices nothing, the whole-trial path is tried, so `unrated` can then gather
  // both step models and the trial's model.
  if (step_path && reprice_steps(trial, rates, as_of, is_batch, unrated)) return true;
  return reprice_whole_trial(trial, rates, as_of, is_batch, unrated, undated);
}

void note_unrated(RepriceOutcome& outcome, const std::vector<std::string>& unrated,
                  std::unordered_set<std::string>& known) {
  ++outcome.unrated_count;
  for (const std::string& model : unrated) {
    // Each model is listed once across all trials, in the order first seen.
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
    // Both the unrated list and the undated note are per trial, so one trial's findings never
    // carry into the next.
    unrated.clear();
    std::optional<std::string> undated;
    const bool repriced = reprice_trial(trial, rates, as_of, unrated, undated);
    // The post-increment counts every undated trial but keeps only the first note.
    if (undated && outcome.undated_count++ == 0) outcome.first_undated = std::move(*undated);
    if (repriced) {
      ++outcome.repriced_count;
    } else {
      ++outcome.unchanged_count;
      // A trial that repriced some steps is not counted as unrated even if other steps had no
      // rate.
      if (!unrated.empty()) note_unrated(outcome, unrated, known_unrated);
    }
  }
  return outcome;
}

std::optional<std::string> missing_rate_warning(const RepriceOutcome& outcome) {
  if (outcome.unrated_count == 0) return std::nullopt;
  const std::size_t models = outcome.models_without_rate.size();
  const bool one_trial = outcome.unrated_count == 1;
  // Example: three unchanged trials using two models give "No rate for 2 models (3 trials keep
  // their costUsd as read): " followed by the listed names.
  return fmt::format("No rate for {} model{} ({} trial{} {} costUsd as read): {}", models,
                     models == 1 ? "" : "s", outcome.unrated_count, one_trial ? "" : "s",
                     one_trial ? "keeps its" : "keep their",
                     listed_names(outcome.models_without_rate));
}

std::optional<std::string> undated_trials_warning(const RepriceOutcome& outcome,
                                                  std::string_view as_of_name) {
  if (outcome.undated_count == 0) return std::nullopt;
  const bool one = outcome.undated_count == 1;
  // The date shown is read again here, so it is the date at the moment the warning is built.
  return fmt::format(
      "{} trial{} {} a metadata date that is no calendar date (first: {}); {} priced "
      "as of today, {}. Write dates as YYYY-MM-DD, or give {}.",
      outcome.undated_count, one ? "" : "s", one ? "has" : "have", outcome.first_undated,
      one ? "it is" : "they are", today_text(), as_of_name);
}

}  // namespace korvex

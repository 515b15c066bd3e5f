/*
 * Loads evaluation files and re-prices trials for the commands, printing the loaders' warnings on
 * standard error. `load_eval_files_reporting_warnings` can share one `RatesInForce` with the
 * caller. The rates that price unpriced usage at load time are then the same object that
 * `load_rates_reporting_warnings` and `reprice_with_notice` later use. Warnings are drained with
 * `take_warnings` as they are printed. `reprice_with_notice` returns the trials untouched when no
 * rates were loaded.
 */
#include "commands/load_reporting.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "pricing/catalog.h"
#include "pricing/repricing.h"
#include "records/visible_text.h"
#include "system/console.h"

namespace korvex {

bool report_discovery_failure(const LoadError& error) {
  // Import-stage errors print nothing and return false, so the caller can word them itself; `gate`
  // wraps them as "Failed to evaluate gate".
  if (error.stage == LoadError::Stage::Import) return false;
  print_error_line(style_text(fmt::format("Error: {}", visible_text(error.message)), Style::Red));
  return true;
}

EvalLoadResult load_eval_files_reporting_warnings(const std::vector<std::string>& arguments,
                                                  InputFormat format, TrialSources sources,
                                                  RatesInForce* rates) {
  // The local `RatesInForce` is used only when the caller passes null, and it lives only for this
  // call.
  RatesInForce own;
  RatesInForce& in_force = rates != nullptr ? *rates : own;
  std::vector<std::string> warnings;
  EvalLoadResult loaded = load_eval_files(arguments, format, warnings, sources, &in_force);
  // Rate warnings are printed before the per-file warnings.
  print_warning_lines(in_force.take_warnings());
  for (const std::string& warning : warnings) {
    print_error_line(style_text(fmt::format("⚠️ {}", warning), Style::Yellow));
  }
  return loaded;
}

EvalLoadResult load_eval_file_reporting_warnings(const std::string& path, InputFormat format) {
  return load_eval_files_reporting_warnings(std::vector<std::string>{path}, format);
}

std::vector<ModelRate> load_rates_reporting_warnings(RatesInForce& rates) {
  // The rates are read first, so any warnings raised while loading them are in the queue that is
  // then drained and printed.
  std::vector<ModelRate> in_force = rates.rates();
  print_warning_lines(rates.take_warnings());
  return in_force;
}

std::string untokened_trials_note(const RepriceOutcome& outcome) {
  // Unchanged trials are either unrated or untokened, so the difference counts those left for want
  // of token counts. For example, 5 unchanged with 2 unrated gives "; 3 trials lack … keep their
  // costUsd as read".
  const std::uint64_t untokened = outcome.unchanged_count - outcome.unrated_count;
  if (untokened == 0) return "";
  const bool one = untokened == 1;
  return fmt::format("; {} trial{} {} prompt or completion token counts and {} {} costUsd as read",
                     untokened, one ? "" : "s", one ? "lacks" : "lack", one ? "keeps" : "keep",
                     one ? "its" : "their");
}

namespace {

// Configurations in the thousands, each of one trial, are a grouping key that differs per trial
// far more often than a real comparison of that many configurations.
constexpr std::size_t kManyConfigurations = 1000;

// A count with a comma between each group of three digits: 12,000.
std::string grouped_digits(std::uint64_t count) {
  const std::string digits = fmt::format("{}", count);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before each digit that has a multiple of three digits after it. For 12000 (5
    // digits), only i=2 qualifies, giving "12,000".
    if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace

void warn_one_trial_configurations(std::span<const EvalTrial> trials) {
  // Below 1000 trials, nothing is checked or printed.
  if (trials.size() < kManyConfigurations) return;
  std::unordered_set<std::string_view> ids;
  ids.reserve(trials.size());
  for (const EvalTrial& trial : trials) {
    // The first repeated id shows that some configuration holds two trials, so there is no
    // warning. The `string_view` keys point into `trials`, which outlives the set.
    if (!ids.insert(trial.config_id).second) return;
  }
  const std::string count = grouped_digits(trials.size());
  print_error_line(style_text(
      fmt::format("⚠️ {} configurations from {} trials: each configuration holds one trial; Korvex "
                  "groups trials by configuration id, which here differs from trial to trial (a "
                  "run number in the id, or a root span named per trace).",
                  count, count),
      Style::Yellow));
}

void print_missing_rate_warning(const RepriceOutcome& outcome) {
  if (const auto warning = missing_rate_warning(outcome)) {
    print_error_line(style_text(fmt::format("⚠️ {}", *warning), Style::Yellow));
  }
  if (const auto warning = undated_trials_warning(outcome, "--as-of")) {
    print_error_line(style_text(fmt::format("⚠️ {}", *warning), Style::Yellow));
  }
}

std::vector<EvalTrial> reprice_with_notice(const std::optional<std::vector<ModelRate>>& rates,
                                           const std::optional<std::string>& as_of,
                                           std::vector<EvalTrial> trials, std::string_view label) {
  if (!rates) return trials;
  RepriceOutcome outcome = recompute_trial_costs(std::move(trials), *rates, as_of);
  // The denominator is every trial seen, re-priced or left unchanged.
  print_line(style_text(fmt::format("Re-priced {}/{} trials in {}{}.", outcome.repriced_count,
                                    outcome.repriced_count + outcome.unchanged_count, label,
                                    untokened_trials_note(outcome)),
                        Style::Grey));
  print_missing_rate_warning(outcome);
  return std::move(outcome.trials);
}

}  // namespace korvex

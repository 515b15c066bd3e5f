#include "ci/regression_comparison.h"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "pricing/repricing.h"
#include "records/console.h"

namespace korvex {
namespace {

std::vector<EvalTrial> trials_of(std::span<const EvalTrial> trials, std::string_view config_id) {
  std::vector<EvalTrial> selected;
  for (const EvalTrial& trial : trials) {
    if (trial.config_id == config_id) selected.push_back(trial);
  }
  return selected;
}

std::string join_reasons(const PairedComparisonResult& result) {
  return fmt::format("{}", fmt::join(result.reasons, " "));
}

// A violation without reasons names the verdict instead.
std::string violation_reasons(const PairedComparisonResult& result) {
  if (result.reasons.empty()) return std::string(to_text(result.verdict));
  return join_reasons(result);
}

}  // namespace

std::vector<EvalTrial> reprice_with_notice(const std::optional<std::vector<ModelRate>>& rates,
                                           const std::optional<std::string>& as_of,
                                           std::vector<EvalTrial> trials, std::string_view label) {
  if (!rates) return trials;
  RepriceOutcome outcome = recompute_trial_costs(std::move(trials), *rates, as_of);
  print_line(style_text(fmt::format("Re-priced {}/{} trials in {}.", outcome.repriced_count,
                                    outcome.repriced_count + outcome.unchanged_count, label),
                        Style::Grey));
  if (const auto warning = missing_rate_warning(outcome)) {
    print_error_line(style_text(fmt::format("⚠️ {}", *warning), Style::Yellow));
  }
  return std::move(outcome.trials);
}

std::optional<std::string> no_shared_task_failure(const PairedComparisonResult& result,
                                                  std::string_view label) {
  if (result.paired_tasks != 0) return std::nullopt;
  return fmt::format("the {} shares no task with the candidate ({} candidate tasks, {} {} tasks)",
                     label, result.unpaired_candidate_tasks, result.unpaired_baseline_tasks, label);
}

std::expected<BaselineComparison, std::string> compare_with_baseline(
    std::string_view label, std::span<const EvalTrial> candidate,
    std::span<const std::string> gated_config_ids, std::span<const EvalTrial> reference,
    double accuracy_margin, double cost_margin, const std::optional<std::string>& baseline_config) {
  if (gated_config_ids.size() != 1) {
    return std::unexpected(fmt::format(
        "Comparing against the {} requires a single candidate config: set --config.", label));
  }
  const std::string& gated = gated_config_ids.front();

  std::string reference_config;
  if (baseline_config) {
    reference_config = *baseline_config;
  } else if (std::any_of(reference.begin(), reference.end(),
                         [&](const EvalTrial& t) { return t.config_id == gated; })) {
    reference_config = gated;
  } else {
    std::vector<std::string_view> distinct;
    std::unordered_set<std::string_view> seen;
    for (const EvalTrial& trial : reference) {
      if (seen.insert(trial.config_id).second) distinct.push_back(trial.config_id);
    }
    if (distinct.size() != 1) {
      return std::unexpected(
          fmt::format("Set --baseline-config; the {} has {} configs.", label, distinct.size()));
    }
    reference_config = std::string(distinct.front());
  }

  PairedComparisonOptions options;
  options.accuracy_margin = accuracy_margin;
  options.cost_margin = cost_margin;
  auto result = run_paired_comparison(trials_of(candidate, gated),
                                      trials_of(reference, reference_config), options);
  if (!result) return std::unexpected(std::move(result.error()));
  if (auto failure = no_shared_task_failure(*result, label)) {
    failure->front() = 'T';  // a sentence of its own here
    return std::unexpected(std::move(*failure));
  }
  return BaselineComparison{std::move(*result), std::move(reference_config)};
}

void record_comparison_findings(bool strict, std::vector<FindingText>& violations,
                                std::vector<FindingText>& warnings, const FindingText& label,
                                const PairedComparisonResult& result) {
  const bool inconclusive = result.verdict == Verdict::Inconclusive;
  if (result.verdict == Verdict::Worse || (inconclusive && strict)) {
    violations.push_back(
        format_finding("Regression vs {}: {}", label, violation_reasons(result)));
  } else if (inconclusive) {
    warnings.push_back(
        format_finding("{} comparison is inconclusive: {}", label, join_reasons(result)));
  }
}

}  // namespace korvex

/*
 * Runs the paired comparison of one gated candidate configuration against a reference run, and
 * turns the result into findings. compare_with_baseline checks that exactly one configuration is
 * gated and chooses the reference configuration with the id-as-given rule. It then filters both
 * sides to their configuration and compares them; every refusal comes back as one message text.
 * record_comparison_findings then files the verdict as a violation, a warning or nothing.
 */
#include "ci/regression_comparison.h"

#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "ci/reference_config.h"
#include "records/name_list.h"
#include "records/visible_text.h"

namespace korvex {
namespace {

std::string join_reasons(const PairedComparisonResult& result) {
  return fmt::format("{}", fmt::join(result.reasons, " "));
}

// A violation without reasons names the verdict instead.
std::string violation_reasons(const PairedComparisonResult& result) {
  // Falls back on the verdict's text when the comparison gave no reasons, so a violation line
  // still says something.
  if (result.reasons.empty()) return std::string(to_text(result.verdict));
  return join_reasons(result);
}

// "--baseline-config names nothing in the reference", with the configurations it does hold.
std::string missing_reference_config(std::string_view label, const std::string& config,
                                     std::span<const EvalTrial> reference) {
  // With label "baseline", name "x" and ids ["a", "b"], the second form gives "Baseline config "x"
  // is not in the baseline. Configurations present: " followed by listed_names of the ids.
  const std::vector<std::string> ids = distinct_config_ids(reference);
  if (ids.empty()) {
    return fmt::format("Baseline config \"{}\" is not in the {}, which holds no trials.",
                       visible_text(config), label);
  }
  return fmt::format("Baseline config \"{}\" is not in the {}. Configurations present: {}.",
                     visible_text(config), label, listed_names(ids));
}

}  // namespace

std::optional<std::string> no_shared_task_failure(const PairedComparisonResult& result,
                                                  std::string_view label) {
  // Any paired task lets the comparison stand. Only zero paired tasks produce the message, which
  // uses the label twice, e.g. "the baseline shares no task with the candidate (3 candidate tasks,
  // 5 baseline tasks)".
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

  // The gated id is passed as the candidate id, so without --baseline-config the reference's
  // configuration with the same id is preferred, else its only one.
  auto reference_config =
      choose_reference_config(reference, baseline_config, gated, NamedConfigRule::IdAsGiven);
  if (!reference_config) {
    // Reached only without --baseline-config, since IdAsGiven accepts any name. The count is the
    // reference's distinct ids, zero when it holds no trials.
    return std::unexpected(fmt::format("Set --baseline-config; the {} has {} configs.", label,
                                       reference_config.error().size()));
  }

  // Without a name, the chosen id was found among the reference trials, so this list can be empty
  // only for a name taken as given.
  const std::vector<EvalTrial> reference_trials = config_trials(reference, *reference_config);
  // A configuration the reference does not hold would leave its side of the comparison empty.
  if (baseline_config && reference_trials.empty()) {
    return std::unexpected(missing_reference_config(label, *baseline_config, reference));
  }

  PairedComparisonOptions options;
  options.accuracy_margin = accuracy_margin;
  options.cost_margin = cost_margin;
  auto result = run_paired_comparison(config_trials(candidate, gated), reference_trials, options);
  if (!result) return std::unexpected(std::move(result.error()));
  if (auto failure = no_shared_task_failure(*result, label)) {
    // The message always begins with "the", so this yields "The baseline shares no task ...".
    failure->front() = 'T';  // a sentence of its own here
    return std::unexpected(std::move(*failure));
  }
  return BaselineComparison{std::move(*result), std::move(*reference_config)};
}

void record_comparison_findings(bool strict, std::vector<FindingText>& violations,
                                std::vector<FindingText>& warnings, const FindingText& label,
                                const PairedComparisonResult& result) {
  // Worse is a violation. Inconclusive is a violation under strict and a warning otherwise. Any
  // other verdict records nothing.
  const bool inconclusive = result.verdict == Verdict::Inconclusive;
  if (result.verdict == Verdict::Worse || (inconclusive && strict)) {
    violations.push_back(format_finding("Regression vs {}: {}", label, violation_reasons(result)));
  } else if (inconclusive) {
    warnings.push_back(
        format_finding("{} comparison is inconclusive: {}", label, join_reasons(result)));
  }
}

}  // namespace korvex

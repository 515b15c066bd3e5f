#pragma once

// Paired regression comparisons against a reference run (a baseline file, a saved baseline or the
// pinned anchor): re-pricing a run with a notice (the gate and ci commands, both sides), comparing
// the gated configuration with the reference task by task, and turning the verdict into a
// violation or a warning (the ci command).

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/paired_comparison.h"
#include "ci/finding_text.h"
#include "pricing/rate.h"
#include "records/trial.h"

namespace korvex {

// The margins of the comparison with the pinned anchor baseline: fixed for the ci command, and
// the defaults of gate's --anchor-accuracy-margin and --anchor-cost-margin.
inline constexpr double kAnchorAccuracyMargin = 0.03;
inline constexpr double kAnchorCostMargin = 0.15;

struct BaselineComparison {
  PairedComparisonResult result;
  std::string baseline_config;  // the configuration id used on the reference side
};

// The trials, re-priced with the rates when there are any (printing "Re-priced {}/{} trials in
// {}." in grey with the label, and in yellow on standard error which models had no rate), else
// returned unchanged.
std::vector<EvalTrial> reprice_with_notice(const std::optional<std::vector<ModelRate>>& rates,
                                           const std::optional<std::string>& as_of,
                                           std::vector<EvalTrial> trials, std::string_view label);

// A comparison that paired no task proves nothing, so it fails rather than pass as inconclusive:
// "the {label} shares no task with the candidate ({} candidate tasks, {} {label} tasks)", or
// nullopt when it paired a task.
std::optional<std::string> no_shared_task_failure(const PairedComparisonResult& result,
                                                  std::string_view label);

// Compares the single gated configuration with the reference configuration (the given
// `baseline_config`, else the gated id when the reference has it, else the reference's only
// configuration). Fails with the message the user sees.
std::expected<BaselineComparison, std::string> compare_with_baseline(
    std::string_view label, std::span<const EvalTrial> candidate,
    std::span<const std::string> gated_config_ids, std::span<const EvalTrial> reference,
    double accuracy_margin, double cost_margin, const std::optional<std::string>& baseline_config);

// Appends "Regression vs {label}: {reasons}" to the violations for WORSE (and INCONCLUSIVE under
// --strict), "{label} comparison is inconclusive: {reasons}" to the warnings for INCONCLUSIVE,
// and nothing otherwise.
void record_comparison_findings(bool strict, std::vector<FindingText>& violations,
                                std::vector<FindingText>& warnings, const FindingText& label,
                                const PairedComparisonResult& result);

}  // namespace korvex

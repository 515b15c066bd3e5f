#pragma once

// Paired regression comparisons against a reference run (a baseline file, a saved baseline or the
// pinned anchor): comparing the gated configuration with the reference task by task, and turning
// the verdict into a violation or a warning (the ci command). Nothing here prints.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/paired_comparison.h"
#include "ci/finding_text.h"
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

// A comparison that paired no task proves nothing, so it fails rather than pass as inconclusive:
// "the {label} shares no task with the candidate ({} candidate tasks, {} {label} tasks)", or
// nullopt when it paired a task.
std::optional<std::string> no_shared_task_failure(const PairedComparisonResult& result,
                                                  std::string_view label);

// Compares the single gated configuration with the reference configuration that
// choose_reference_config picks, `baseline_config` taken as the id (NamedConfigRule::IdAsGiven).
// Fails with the message the user sees.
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

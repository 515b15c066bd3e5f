#pragma once

// The console side of every paired regression check: picking one
// configuration out of a reference run, and printing a paired comparison.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/paired_comparison.h"
#include "records/trial.h"

namespace korvex {

// Copies of the trials of one configuration of a reference run, in input
// order. `name` (a configuration id or name, matched exactly) picks the
// configuration of the first trial whose id or name equals it; without a name
// the run must hold exactly one configuration id. Otherwise prints, red on
// standard error, "{label}: specify a config (found {count}: {first eight
// ids, shown with visible_text})." and fails with exit code 1. `label` names the run ("baseline",
// "anchor", ...). The result is never empty.
std::expected<std::vector<EvalTrial>, int> select_config_trials(
    std::span<const EvalTrial> trials, const std::optional<std::string>& name,
    std::string_view label);

// Prints the comparison to standard output: a bold heading naming the
// reference (`label`, e.g. "gpt-4o [baseline]", shown with visible_text) and the number of shared
// tasks, the accuracy line and the cost-per-success line with their
// intervals and coloured verdicts, the ignored counts when any is non-zero,
// and the reasons. The overall verdict is the caller's to act on.
void print_paired_comparison(const PairedComparisonResult& result, std::string_view label);

}  // namespace korvex

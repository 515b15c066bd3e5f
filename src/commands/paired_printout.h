#pragma once

// The console side of the paired regression checks of `gate` and `baseline diff`: picking the
// reference configuration out of a run, and printing a paired comparison.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/paired_comparison.h"
#include "records/trial.h"

namespace korvex {

// Copies of the trials of the configuration choose_reference_config picks in the run, a name
// matched by id or name (NamedConfigRule::IdOrName), in input order; never empty. When it picks
// none, prints, red on standard error, "{label}: specify a config (found {count}: {first eight
// ids, shown with visible_text})." and fails with exit code 1. `label` names the run ("baseline",
// "anchor", ...).
std::expected<std::vector<EvalTrial>, int> select_config_trials(
    std::span<const EvalTrial> trials, const std::optional<std::string>& name,
    const std::optional<std::string>& candidate_config_id, std::string_view label);

// Prints the comparison to standard output: a bold heading naming the
// reference (`label`, e.g. "gpt-4o [baseline]", shown with visible_text) and the number of shared
// tasks, the accuracy line and the cost-per-success line with their
// intervals and coloured verdicts, the ignored counts when any is non-zero,
// and the reasons. The overall verdict is the caller's to act on.
void print_paired_comparison(const PairedComparisonResult& result, std::string_view label);

}  // namespace korvex

#pragma once

// The steps of `korvex ci` that live beside its handler because they call the baseline store:
// the regression comparisons and the baseline save, and what they share with the handler.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "ci/finding_text.h"
#include "ci/regression_comparison.h"
#include "commands/ci/ci.h"
#include "pricing/catalog.h"
#include "pricing/rate.h"
#include "records/trial.h"

namespace korvex {

// The findings of one run: each violation fails the gate, warnings never do. Configuration names
// are in Markdown bold in the Markdown form.
struct CiFindings {
  std::vector<FindingText> violations;
  std::vector<FindingText> warnings;
};

struct RegressionOutcome {
  std::optional<BaselineComparison> baseline;
  std::optional<BaselineComparison> anchor;
  std::optional<std::string> baseline_sha;  // the saved baseline compared with (--baseline auto)
};

// Ends a run on an error: "gate-status" FAILED and the message as an error annotation, on one
// line with the control and bidirectional characters of what it quotes shown visibly. The caller
// returns exit code 1.
void report_gate_error(std::string_view message);

// Compares the candidate with the baseline file (its traces priced with the run's rates in
// force, as the candidate's are), or the nearest saved baseline and the pinned anchor, adds the
// findings and writes the verdict outputs. Nothing on an error exit, which it has reported.
std::optional<RegressionOutcome> run_ci_regressions(
    const CiArgs& args, std::span<const EvalTrial> candidate,
    std::span<const std::string> gated_config_ids,
    const std::optional<std::vector<ModelRate>>& rates, RatesInForce& in_force,
    CiFindings& findings);

// How the baseline save ended: `fatal` ends the run at once (already reported); otherwise a
// refused or failed save leaves its error text for the final block. `landed` once the record is
// on the branch: from then on the run reports, whatever signal came.
struct BaselineSaveOutcome {
  bool fatal = false;
  bool landed = false;
  std::optional<std::string> pending_error;
};

// Saves the candidate as the baseline of the commit under test when the gate passed and the
// save plan allows it, after the save guards.
BaselineSaveOutcome run_ci_baseline_save(const CiArgs& args, bool passed,
                                         const std::vector<EvalTrial>& candidate,
                                         const boost::json::value& event);

}  // namespace korvex

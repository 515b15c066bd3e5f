#pragma once

// The Markdown gate report of a ci run: the step summary, the --report file and the body of the
// pull-request comment.

#include <optional>
#include <string>
#include <vector>

#include "analysis/frontier.h"
#include "analysis/paired_comparison.h"
#include "ci/gating_mode.h"

namespace korvex {

struct GateReportInput {
  // Markdown texts, inserted as they are: the names in them are already escaped (the Markdown
  // forms of format_finding, finding_text.h).
  std::vector<std::string> violations;
  std::vector<std::string> warnings;
  std::optional<PairedComparisonResult> baseline_comparison;
  std::optional<PairedComparisonResult> anchor_comparison;
  double min_acc = 0;  // widens the chart's accuracy range
  bool passed = true;  // no violations, whatever the gating mode
  GatingMode gating_mode = GatingMode::Hard;
  // Where the mode came from (GatingModeChoice::source); empty for the default.
  std::string gating_source;
};

// The whole report; its lines end with "\n" and the last line has none. Configuration names,
// model names and descriptions are made safe for Markdown (markdown_text.h) on the way in; the
// chart's labels keep only letters, digits and a few marks. Never fails.
std::string render_gate_markdown(const ParetoResult& result, const GateReportInput& input);

}  // namespace korvex

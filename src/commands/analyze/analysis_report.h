#pragma once

// The text report of `analyze`: banner, one table row per configuration,
// summary, sweet spot and knee point, failure breakdown and recommendations.

#include <string>
#include <vector>

#include "analysis/frontier.h"
#include "analysis/pareto_options.h"

namespace korvex {

// The report's lines, in order, styled when `color_enabled`; each is printed with a line break
// after it. `min_success_rate` is the minimum the analysis used, named when no configuration
// became the sweet spot.
std::vector<std::string> render_analysis_report(const ParetoResult& result, bool color_enabled,
                                                double min_success_rate = kDefaultMinSuccessRate);

// Prints the report on standard output with the process's colour decision.
void print_analysis_report(const ParetoResult& result, double min_success_rate);

}  // namespace korvex

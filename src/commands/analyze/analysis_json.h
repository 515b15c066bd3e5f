#pragma once

// The JSON document of `analyze --json`: the frontier analysis, and with
// `--by-step` the step cost table and the step analysis.

#include <boost/json/object.hpp>

#include "analysis/frontier.h"
#include "analysis/step_analysis.h"
#include "commands/analyze/step_reports.h"

namespace korvex {

// The document, members in their fixed order; the step members only when `by_step`.
boost::json::object analysis_to_json(const ParetoResult& result, bool by_step,
                                     const StepCostTable& step_costs,
                                     const StepAnalysisResult& step_analysis);

boost::json::object recommendation_to_json(const Recommendation& recommendation);

}  // namespace korvex

#pragma once

// The threshold checks that `gate` and `ci` run on one configuration: which bars it misses and
// which cautions apply. Each command words the outcome in its own way.

#include <optional>

#include "analysis/config_metrics.h"

namespace korvex {

struct ThresholdCheck {
  bool below_min_success_rate = false;
  bool above_max_cost_per_success = false;  // strictly above; an infinite cost is above any limit
  bool dominated = false;                   // off the Pareto frontier
  bool preliminary = false;                 // too few trials for a robust result
};

// Checks the configuration against the minimum success rate and, when given, the maximum cost per
// successful task.
ThresholdCheck check_thresholds(const ModelMetrics& metrics, double min_success_rate,
                                std::optional<double> max_cost_per_success);

}  // namespace korvex

/*
 * Flags which bars one configuration's metrics miss and which cautions apply, each flag read from
 * a single metric.
 */
#include "ci/threshold_check.h"

namespace korvex {

ThresholdCheck check_thresholds(const ModelMetrics& metrics, double min_success_rate,
                                std::optional<double> max_cost_per_success) {
  // Without a maximum cost, that flag stays false.
  return {
      .below_min_success_rate = metrics.success_rate < min_success_rate,
      .above_max_cost_per_success =
          max_cost_per_success && metrics.cost_per_successful_task_usd > *max_cost_per_success,
      .dominated = !metrics.is_pareto_optimal,
      .preliminary = metrics.sample_size_adequacy == SampleSizeAdequacy::PreliminaryLowSample,
  };
}

}  // namespace korvex

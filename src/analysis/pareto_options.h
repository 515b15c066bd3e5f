#pragma once

#include <cstdint>
#include <optional>

namespace korvex {

// The success rate a configuration (or a step's model) must reach to be recommended when the
// caller names none.
inline constexpr double kDefaultMinSuccessRate = 0.8;

// Options of the frontier analysis, also read by the step analysis. Absent values switch the
// corresponding rule off, except `min_success_rate`, which falls back to kDefaultMinSuccessRate.
struct ParetoAnalysisOptions {
  std::optional<double> min_success_rate;
  // Budget ceiling on each configuration's cost per successful task.
  std::optional<double> max_cost_per_task_usd;
  // Only its presence matters: it switches on the latency guard of the two-objective test.
  std::optional<double> max_p95_duration_ms;
  // When above 0, configurations with fewer trials are set aside as dominated.
  std::optional<std::uint64_t> min_sample_size;
  bool enable_3d_optimization = false;
  bool use_statistical_confidence = false;

  double effective_min_success_rate() const {
    return min_success_rate.value_or(kDefaultMinSuccessRate);
  }
};

}  // namespace korvex

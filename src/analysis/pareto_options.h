#pragma once

#include <cstddef>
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
  // When present, each dominated_by list keeps at most this many names and counts the others in
  // `dominated_by_omitted`: a text report that shows a few names needs no list of thousands, and
  // with thousands of configurations the whole lists grow with the square of their number.
  std::optional<std::size_t> dominated_by_limit;

  double effective_min_success_rate() const {
    return min_success_rate.value_or(kDefaultMinSuccessRate);
  }
};

}  // namespace korvex

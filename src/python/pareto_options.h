#pragma once

// `ParetoAnalysisOptions`: the options record of `ParetoOptimizer.compute`,
// `ParetoOptimizer.analyze_steps` and `compute_step_analysis`. Nothing is range-checked.

#include <cstdint>
#include <optional>

#include "analysis/pareto_options.h"
#include "python/class_machinery.h"

namespace korvex::python {

struct PyParetoAnalysisOptions {
  double min_success_rate = kDefaultMinSuccessRate;
  std::optional<double> max_cost_per_task_usd;
  std::optional<double> max_p95_duration_ms;
  bool enable_3d_optimization = false;
  bool use_statistical_confidence = false;
  std::optional<std::uint64_t> min_sample_size;
};

// The engines' options record with every field copied; `min_success_rate` is always present.
ParetoAnalysisOptions core_analysis_options(const PyParetoAnalysisOptions& options);

}  // namespace korvex::python

#pragma once

// `ParetoResult`: the read-only result of `ParetoOptimizer.compute`. It holds its own copies of
// every configuration it names, so no read ever goes back to the engine.

#include <cstdint>
#include <optional>
#include <vector>

#include "analysis/frontier.h"
#include "python/class_machinery.h"
#include "python/model_metrics.h"

namespace korvex::python {

struct PyParetoResult {
  std::vector<PyModelMetrics> frontier;
  std::vector<PyModelMetrics> all_configurations;
  std::optional<PyModelMetrics> sweet_spot;
  std::optional<PyModelMetrics> knee_point;
  std::vector<PyRecommendation> recommendations;
  std::uint64_t total_evaluated = 0;
  std::uint64_t optimal_count = 0;
  std::uint64_t dominated_count = 0;
  std::optional<PyModelMetrics> highest_accuracy;
  std::optional<PyModelMetrics> lowest_cost;
  std::optional<PyModelMetrics> maximum_yield;
};

PyParetoResult to_py_pareto_result(const ParetoResult& result);

}  // namespace korvex::python

#pragma once

// `ModelMetrics` and `Recommendation`: the per-configuration metrics and the advice of a frontier
// analysis, as plain mutable Python records.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "analysis/config_metrics.h"
#include "analysis/frontier.h"
#include "python/class_machinery.h"

namespace korvex::python {

// The Python records are mutable and take wider values than the core's for a few fields: any
// text for an enumeration, whole numbers for token totals and percentages, a dict of error counts,
// a list for `dominated_by`. Those fields are held in their Python form beside the core record,
// whose own values of them are not read; every other attribute is the core's field itself.

struct PyModelMetrics : ModelMetrics {
  std::string python_sample_size_adequacy;
  std::optional<std::int64_t> python_total_prompt_tokens;
  std::optional<std::int64_t> python_total_completion_tokens;
  std::optional<std::int64_t> python_total_cached_tokens;
  std::optional<std::int64_t> python_total_reasoning_tokens;
  std::string python_dominance_status;
  std::vector<std::string> python_dominated_by;
  // Ascending by the keys' UTF-8 bytes (std::string compares bytes as unsigned values).
  std::optional<std::map<std::string, std::uint64_t>> python_error_breakdown;
};

struct PyRecommendation : Recommendation {
  std::string python_type;
  // A whole number of percent.
  std::optional<std::int64_t> python_estimated_cost_savings_percent;
};

PyModelMetrics to_py_model_metrics(const ModelMetrics& metrics);
PyRecommendation to_py_recommendation(const Recommendation& recommendation);

}  // namespace korvex::python

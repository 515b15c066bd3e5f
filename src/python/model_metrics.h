#pragma once

// `ModelMetrics` and `Recommendation`: the per-configuration metrics and the advice of a frontier
// analysis, as plain mutable Python records. Enumerations are held as their texts and token
// totals as integers.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "analysis/config_metrics.h"
#include "analysis/frontier.h"
#include "python/class_machinery.h"

namespace korvex::python {

struct PyModelMetrics {
  std::string config_id;
  std::string config_name;
  std::string model;
  std::string provider;
  std::optional<std::string> prompt_version;
  std::uint64_t total_trials = 0;
  std::uint64_t passed_trials = 0;
  double success_rate = 0;
  double success_rate_wilson_lower = 0;
  std::string sample_size_adequacy;
  double total_cost_usd = 0;
  double avg_cost_per_task_usd = 0;
  double cost_per_successful_task_usd = 0;
  std::optional<double> p50_duration_ms;
  std::optional<double> p95_duration_ms;
  std::optional<std::int64_t> total_prompt_tokens;
  std::optional<std::int64_t> total_completion_tokens;
  std::optional<std::int64_t> total_cached_tokens;
  std::optional<std::int64_t> total_reasoning_tokens;
  bool is_pareto_optimal = false;
  std::string dominance_status;
  std::vector<std::string> dominated_by;
  // Ascending by the keys' UTF-8 bytes (std::string compares bytes as unsigned values).
  std::optional<std::map<std::string, std::uint64_t>> error_breakdown;
  std::optional<double> marginal_cost_per_accuracy_gain;
};

struct PyRecommendation {
  std::string type;
  std::string title;
  std::string description;
  std::string suggested_config_id;
  std::optional<std::string> current_config_id;
  // A whole number of percent.
  std::optional<std::int64_t> estimated_cost_savings_percent;
  std::optional<double> estimated_success_rate_delta_percent;
};

PyModelMetrics to_py_model_metrics(const ModelMetrics& metrics);
PyRecommendation to_py_recommendation(const Recommendation& recommendation);

}  // namespace korvex::python

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <boost/json/object.hpp>

#include "analysis/config_metrics.h"
#include "analysis/pareto_options.h"
#include "records/trial.h"

namespace korvex {

// The calls of one model at one step of the pipeline.
struct StepModelMetrics {
  std::string step;
  std::string model;
  // The provider of the first call that names one.
  std::optional<std::string> provider;
  std::uint64_t total_calls = 0;
  std::uint64_t passed_calls = 0;
  // Whether any call carries a pass/fail verdict; without one the rates are taken as 1.
  bool has_accuracy = false;
  double success_rate = 1.0;
  double success_rate_wilson_lower = 1.0;
  double total_cost_usd = 0;
  double avg_cost_per_call_usd = 0;
  // May be +infinity (calls that all failed and cost something).
  double cost_per_successful_call_usd = 0;
  std::optional<double> avg_duration_ms;
  std::optional<double> p95_duration_ms;
  double total_prompt_tokens = 0;
  double total_completion_tokens = 0;
  bool is_step_pareto_optimal = true;
  // OPTIMAL or DOMINATED; the step analysis never assigns TIE.
  DominanceStatus dominance_status = DominanceStatus::Optimal;
  std::optional<std::vector<std::string>> dominated_by;

  bool operator==(const StepModelMetrics&) const = default;
};

// One step of the pipeline: its models, their frontier and the step's pick.
struct StepFrontierAnalysis {
  std::string step;
  std::vector<StepModelMetrics> models;
  // Indices into `models`, in `models` order.
  std::vector<std::size_t> frontier;
  std::optional<std::size_t> sweet_spot;
  // Failed calls of this step inside failed trials.
  std::uint64_t step_failure_count = 0;

  bool operator==(const StepFrontierAnalysis&) const = default;
};

// One model per step, its estimated cost, and the comparison with running one model everywhere.
struct CompoundRoutingRecommendation {
  // Step name -> chosen model name, in step order.
  std::vector<std::pair<std::string, std::string>> step_assignments;
  double estimated_cost_per_task_usd = 0;
  std::optional<std::string> monolithic_baseline_model;
  std::optional<double> monolithic_baseline_cost_usd;
  // A whole number of percent.
  std::optional<double> estimated_cost_savings_percent;
  std::optional<std::string> bottleneck_step;

  bool operator==(const CompoundRoutingRecommendation&) const = default;
};

struct StepAnalysisResult {
  std::vector<StepFrontierAnalysis> step_frontiers;
  std::optional<CompoundRoutingRecommendation> compound_routing;

  bool operator==(const StepAnalysisResult&) const = default;
};

// Per step of the pipeline: the metrics of every model used there, the step's own frontier of
// cost per successful call against accuracy, its sweet spot and failure count; then the compound
// routing over all steps. Reads only the trials' `steps` and `passed`. Never fails.
StepAnalysisResult build_step_analysis(std::span<const EvalTrial> trials,
                                       const ParetoAnalysisOptions& options);

boost::json::object step_analysis_to_json(const StepAnalysisResult& result);

}  // namespace korvex

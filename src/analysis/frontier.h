#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/config_metrics.h"
#include "analysis/pareto_options.h"
#include "records/trial.h"

namespace korvex {

// The kinds of advice; the frontier analysis writes every kind but KneePoint, which exists for
// readers and renderers of recommendations (the knee point is reported as a result field).
enum class RecommendationType {
  Upgrade = 0,
  Downgrade = 1,
  Eliminate = 2,
  SweetSpot = 3,
  KneePoint = 4,
  SampleSizeWarning = 5,
};

// "UPGRADE", "DOWNGRADE", "ELIMINATE", "SWEET_SPOT", "KNEE_POINT", "SAMPLE_SIZE_WARNING".
std::string_view to_text(RecommendationType type);

struct Recommendation {
  RecommendationType type = RecommendationType::SweetSpot;
  std::string title;
  std::string description;
  std::optional<std::string> current_config_id;
  std::string suggested_config_id;
  // A whole number of percent.
  std::optional<double> estimated_cost_savings_percent;
  // A signed change in percentage points.
  std::optional<double> estimated_success_rate_delta_percent;

  bool operator==(const Recommendation&) const = default;
};

// The frontier analysis of a set of configurations. Every index refers to all_configurations.
struct ParetoResult {
  std::vector<ModelMetrics> all_configurations;
  // The configurations on the frontier (TIE included), ascending by success rate, then by cost
  // per successful task.
  std::vector<std::size_t> frontier;
  std::optional<std::size_t> sweet_spot;
  std::optional<std::size_t> knee_point;
  std::optional<std::size_t> highest_accuracy;
  std::optional<std::size_t> lowest_cost;
  std::optional<std::size_t> maximum_yield;
  std::uint64_t total_evaluated = 0;
  std::uint64_t optimal_count = 0;
  std::uint64_t dominated_count = 0;
  std::vector<Recommendation> recommendations;
};

// Groups the trials into configurations, decides dominance on success rate against cost per
// successful task (optionally p95 latency), orders the frontier, picks the knee point, the sweet
// spot and the summary configurations, and writes the recommendations. Never fails; the result
// owns all of its data.
ParetoResult compute_frontier_analysis(std::span<const EvalTrial> trials,
                                       const ParetoAnalysisOptions& options);

// The same from the configurations' metrics (build_config_metrics, ConfigMetricsBuilder).
ParetoResult frontier_analysis_of_metrics(std::vector<ModelMetrics> metrics,
                                          const ParetoAnalysisOptions& options);

// " and N more" after a dominated_by list for the dominators a name limit left out of it
// (ModelMetrics::dominated_by_omitted); empty when none were.
std::string omitted_dominators_note(const ModelMetrics& metrics);

// The dominated_by marker of a configuration set aside for a cost per successful task above the
// budget ceiling (ParetoAnalysisOptions::max_cost_per_task_usd): kept in JSON for scripts, while
// text reports say that it is over the budget.
inline constexpr std::string_view kBudgetCeilingMarker = "BUDGET_CEILING_EXCEEDED";

// Whether the configuration was set aside for being over the budget ceiling.
bool set_aside_over_budget(const ModelMetrics& metrics);

}  // namespace korvex

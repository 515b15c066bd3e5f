#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json/object.hpp>

#include "records/trial.h"

namespace korvex {

// How far a configuration's trial count can be trusted; the thresholds are fixed.
enum class SampleSizeAdequacy {
  Robust = 0,                // 30 trials or more
  Sufficient = 1,            // 10 to 29 trials
  PreliminaryLowSample = 2,  // fewer than 10 trials
};

// Where a configuration (or a step's model) stands against the others. A TIE configuration is on
// the frontier; only the configuration frontier assigns it.
enum class DominanceStatus {
  Optimal = 0,
  Dominated = 1,
  Tie = 2,
};

// "ROBUST", "SUFFICIENT", "PRELIMINARY_LOW_SAMPLE".
std::string_view to_text(SampleSizeAdequacy adequacy);
// "OPTIMAL", "DOMINATED", "TIE".
std::string_view to_text(DominanceStatus status);

SampleSizeAdequacy sample_size_adequacy_for(std::uint64_t trial_count);

// Failures per error category, in the order of each category's first failure.
using ErrorBreakdown = std::vector<std::pair<std::string, std::uint64_t>>;

// One configuration's aggregate over its trials. It owns its texts and refers to no trial.
struct ModelMetrics {
  std::string config_id;
  std::string config_name;
  std::string model;
  std::string provider;
  std::optional<std::string> prompt_version;
  std::uint64_t total_trials = 0;
  std::uint64_t passed_trials = 0;
  double success_rate = 0;
  double success_rate_wilson_lower = 0;
  SampleSizeAdequacy sample_size_adequacy = SampleSizeAdequacy::PreliminaryLowSample;
  double total_cost_usd = 0;
  double avg_cost_per_task_usd = 0;
  // +infinity when no trial passed and the configuration cost something.
  double cost_per_successful_task_usd = 0;
  std::optional<double> p50_duration_ms;
  std::optional<double> p95_duration_ms;
  std::optional<double> total_prompt_tokens;
  std::optional<double> total_completion_tokens;
  std::optional<double> total_cached_tokens;
  std::optional<double> total_reasoning_tokens;
  bool is_pareto_optimal = false;
  DominanceStatus dominance_status = DominanceStatus::Optimal;
  std::optional<ErrorBreakdown> error_breakdown;
  std::optional<std::vector<std::string>> dominated_by;
  std::optional<double> marginal_cost_per_accuracy_gain;
  // Dominators left out of `dominated_by` under ParetoAnalysisOptions::dominated_by_limit.
  std::uint64_t dominated_by_omitted = 0;

  bool operator==(const ModelMetrics&) const = default;
};

// What the configuration metrics read of one trial, its texts viewed where they are: a caller
// whose trials are not EvalTrial records (the Python layer's) passes these instead of copying
// every trial into a record.
struct TrialFigures {
  std::string_view config_id;
  std::string_view config_name;
  std::string_view model;
  std::string_view provider;
  std::optional<std::string_view> prompt_version;
  std::optional<std::string_view> error_category;
  double cost_usd = 0;
  bool passed = false;
  std::optional<double> duration_ms;
  std::optional<double> prompt_tokens;
  std::optional<double> completion_tokens;
  std::optional<double> cached_tokens;
  std::optional<double> reasoning_tokens;
};

// One record per distinct config_id, in order of first appearance. The dominance fields keep
// their starting values (not optimal, OPTIMAL, nothing dominating, no marginal cost).
std::vector<ModelMetrics> build_config_metrics(std::span<const EvalTrial> trials);

// build_config_metrics fed one trial at a time, in input order, by a caller that holds its
// trials in another form. The texts the figures view must stay valid and unchanged until
// finish().
class ConfigMetricsBuilder {
 public:
  ConfigMetricsBuilder();
  ~ConfigMetricsBuilder();
  ConfigMetricsBuilder(const ConfigMetricsBuilder&) = delete;
  ConfigMetricsBuilder& operator=(const ConfigMetricsBuilder&) = delete;

  void add(const TrialFigures& trial);
  std::vector<ModelMetrics> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Wilson score 95% lower bound (z = 1.95996) of success rate p over n trials, rounded to four
// decimals and never below +0.
double wilson_lower_bound(double p, std::uint64_t n);

// Sorts durations ascending with the stable merge sort's result (IEEE less-than; a NaN stays
// where the merge leaves it, equal values keep their input order).
void sort_ascending(std::vector<double>& values);

// The element at index floor(q * count) of a non-empty ascending list (nearest rank, no
// interpolation).
double nearest_rank(std::span<const double> ascending, double q);

// The JSON object of one configuration; non-finite numbers become null, absent members are left
// out.
boost::json::object config_metrics_to_json(const ModelMetrics& metrics);

// A cost per successful task as a report shows it: "$0.0012", or "no success" for a
// configuration without a successful task (its cost per successful task is infinite).
std::string cost_per_success_text(double usd);

}  // namespace korvex

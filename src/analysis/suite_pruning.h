#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>

#include "records/trial.h"

namespace korvex {

// Options of one pruning run; the callers' defaults are 0.30, 0.70, 1 and true. None is
// validated.
struct PruneOptions {
  double min_pass_rate = 0.30;            // below: too hard
  double max_pass_rate = 0.70;            // above: too easy
  std::uint64_t min_trials_per_task = 1;  // fewer trials: not classified by pass rate
  bool by_entropy = true;                 // order the retained tasks by descending entropy
};

// The refusal of a minimum pass rate above the maximum, which would retain no
// task: the bounds named as the caller names them ("--min-pass" or
// "min_pass_rate"); nullopt when the minimum is at most the maximum.
std::optional<std::string> pass_rate_bounds_refusal(double min_pass_rate, double max_pass_rate,
                                                    std::string_view min_name,
                                                    std::string_view max_name);

enum class TaskStatus {
  Retained = 0,
  PrunedTooEasy = 1,
  PrunedTooHard = 2,
  PrunedInsufficientTrials = 3,
};

// "retained", "pruned_too_easy", "pruned_too_hard", "pruned_insufficient_trials".
std::string_view to_text(TaskStatus status);

// One task's signal: its pass rate and the binary entropy of that rate.
struct TaskSignalMetrics {
  std::string task_id;
  TaskStatus status = TaskStatus::Retained;
  std::uint64_t total_trials = 0;
  std::uint64_t passed_trials = 0;
  double pass_rate = 0;
  double shannon_entropy = 0;  // bits, 0 to 1
  double avg_cost_usd = 0;
  std::optional<double> avg_duration_ms;  // over the trials that carry a duration

  bool operator==(const TaskSignalMetrics&) const = default;
};

struct PruneSuiteResult {
  std::vector<TaskSignalMetrics> tasks;    // first-appearance order, never sorted
  std::vector<EvalTrial> retained_trials;  // task by task in retention order
  std::uint64_t original_task_count = 0;
  std::uint64_t retained_task_count = 0;
  std::uint64_t pruned_task_count = 0;
  std::uint64_t pruned_too_easy_count = 0;
  std::uint64_t pruned_too_hard_count = 0;
  std::uint64_t pruned_insufficient_trials_count = 0;
  std::uint64_t original_trial_count = 0;
  std::uint64_t retained_trial_count = 0;
  std::uint64_t pruned_trial_count = 0;
  double estimated_cost_reduction_percent = 0;  // share of spend in pruned trials, >= 0
  double original_avg_entropy = 0;
  double retained_avg_entropy = 0;
};

// Binary Shannon entropy of a Bernoulli parameter, in bits: 0 outside the open interval (0, 1)
// and for NaN, exactly 1 at 0.5.
double shannon_entropy_bits(double p);

// Classifies every task by its pass rate and keeps the trials of the informative ones. Never
// fails; the input is not changed.
PruneSuiteResult prune_tasks(std::span<const EvalTrial> trials, const PruneOptions& options);

// The same, the retained trials taken over from `trials` (rearranged in
// place) instead of copied.
PruneSuiteResult prune_tasks_taking(std::vector<EvalTrial>&& trials, const PruneOptions& options);

// prune_tasks without the retained trials themselves (retained_trials stays
// empty, their count is set), for a caller that does not write them.
PruneSuiteResult classify_suite_tasks(std::span<const EvalTrial> trials,
                                      const PruneOptions& options);

// {"summary": {...}, "tasks": [...]}, with the rates and entropies rounded half away from zero.
boost::json::object prune_result_to_json(const PruneSuiteResult& result);

}  // namespace korvex

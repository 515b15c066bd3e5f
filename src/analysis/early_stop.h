#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <boost/json/object.hpp>

#include "records/trial.h"

namespace korvex {

// Settings of one monitor. Absent values take the defaults of the monitor (alpha 0.05, 20 paired
// tasks) or switch their test off. No value is validated.
struct EarlyStopSettings {
  std::optional<double> alpha;                    // maximum false-stop probability
  std::optional<std::uint64_t> min_paired_tasks;  // fewest paired tasks / trials for a stop
  std::optional<std::uint64_t> total_tasks;       // size of the full run, for savings
  std::optional<double> min_success_rate;
  std::optional<double> max_cost_per_success_usd;
  std::optional<double> max_spend_usd;
  std::optional<std::string> candidate_config_id;  // else the first observed trial's config
  std::optional<std::string> baseline_config_id;   // else the only reference config, if one
  bool stop_when_better = false;

  bool operator==(const EarlyStopSettings&) const = default;
};

inline constexpr double kDefaultEarlyStopAlpha = 0.05;
inline constexpr std::uint64_t kDefaultEarlyStopMinPairedTasks = 20;

// The outcome of one task for one configuration: for a reference configuration the majority
// pass and the mean cost of its trials, for the candidate its first recorded trial.
struct TaskOutcome {
  bool passed = false;
  double cost_usd = 0;

  bool operator==(const TaskOutcome&) const = default;
};

// Task id -> outcome, iterated in the order in which the task ids were first added.
struct TaskOutcomeIndex {
  std::vector<std::string> task_ids;
  std::vector<TaskOutcome> outcomes;  // parallel to task_ids
  std::unordered_map<std::string, std::size_t> positions;

  std::size_t size() const { return task_ids.size(); }
  bool empty() const { return task_ids.empty(); }
  const TaskOutcome* find(const std::string& task_id) const;
  // Adds the task when it is new; returns false (and changes nothing) when it is known.
  bool insert(const std::string& task_id, TaskOutcome outcome);
};

// One reference configuration with its tasks.
struct ReferenceConfiguration {
  std::string config_id;
  TaskOutcomeIndex tasks;
};

enum class EarlyStopAction {
  Continue = 0,
  StopBudgetExceeded = 1,
  StopBelowMinAccuracy = 2,
  StopAboveMaxCostPerSuccess = 3,
  StopWorseThanBaseline = 4,
  StopDominatedByCheaper = 5,
  StopBetterThanBaseline = 6,
};

// "CONTINUE", "STOP_BUDGET_EXCEEDED", ... as written in JSON and printed.
std::string_view to_text(EarlyStopAction action);

enum class ThresholdKind {
  MinAccuracy = 0,
  MaxCostPerSuccess = 1,
};

// "MIN_ACCURACY", "MAX_COST_PER_SUCCESS".
std::string_view to_text(ThresholdKind kind);

// One threshold test of an evaluation.
struct ThresholdCheck {
  ThresholdKind kind = ThresholdKind::MinAccuracy;
  double limit = 0;                // minimum success rate, or maximum cost per success (USD)
  double tested_success_rate = 0;  // the rate whose breach is weighed
  double bayes_factor = 0;
  double threshold = 0;  // the Bayes factor at which the monitor stops

  bool operator==(const ThresholdCheck&) const = default;
};

// The candidate against one reference configuration on the tasks both have.
struct ReferenceComparison {
  std::string reference;
  std::uint64_t paired_tasks = 0;
  double candidate_success_rate = 0;
  double reference_success_rate = 0;
  double reference_avg_cost_per_task_usd = 0;
  std::uint64_t discordant_against = 0;  // reference passed, candidate failed
  std::uint64_t discordant_favor = 0;    // candidate passed, reference failed
  double bayes_factor_worse = 0;
  double bayes_factor_better = 0;
  double threshold = 0;

  bool operator==(const ReferenceComparison&) const = default;
};

struct EarlyStopDecision {
  EarlyStopAction action = EarlyStopAction::Continue;
  std::string message;
  // The configuration behind a comparison stop; absent for the other actions.
  std::optional<std::string> reference;
  // Present on stop decisions when the full run's task count is known.
  std::optional<double> estimated_savings_usd;
  std::uint64_t paired_tasks = 0;  // the largest paired count among the comparisons
  std::uint64_t candidate_tasks = 0;
  std::uint64_t candidate_trials = 0;
  double candidate_spend_usd = 0;
  double candidate_avg_cost_per_task_usd = 0;
  double candidate_success_rate = 0;
  double candidate_cost_per_success_usd = 0;  // +infinity with trials but no pass
  std::vector<ThresholdCheck> thresholds;
  std::vector<ReferenceComparison> comparisons;

  bool operator==(const EarlyStopDecision&) const = default;
};

// The monitor's incremental figures (early_stop_state.h): memo, integration grid and running
// tallies, which only the monitor's own functions read.
struct EarlyStopRunningState;

// Owns one EarlyStopRunningState; copies copy it, so that a monitor copies as a value.
class EarlyStopRunningStateHolder {
 public:
  EarlyStopRunningStateHolder();
  EarlyStopRunningStateHolder(const EarlyStopRunningStateHolder& other);
  EarlyStopRunningStateHolder(EarlyStopRunningStateHolder&& other) noexcept;
  EarlyStopRunningStateHolder& operator=(const EarlyStopRunningStateHolder& other);
  EarlyStopRunningStateHolder& operator=(EarlyStopRunningStateHolder&& other) noexcept;
  ~EarlyStopRunningStateHolder();

  EarlyStopRunningState& operator*() const { return *state_; }
  EarlyStopRunningState* operator->() const { return state_.get(); }

 private:
  std::unique_ptr<EarlyStopRunningState> state_;
};

// One candidate run under watch. Built by create_early_stop_monitor and changed only by
// observe_trial; the owner serialises the calls.
struct EarlyStopMonitor {
  EarlyStopSettings settings;  // baseline resolved; candidate set by the first trial if absent
  std::optional<EarlyStopDecision> frozen_decision;  // the first stop decision
  std::vector<ReferenceConfiguration> reference_index;
  TaskOutcomeIndex candidate_outcomes;
  std::vector<double> candidate_costs;  // every recorded candidate trial, in arrival order
  double alpha = kDefaultEarlyStopAlpha;
  std::uint64_t min_paired_tasks = kDefaultEarlyStopMinPairedTasks;
  double candidate_spend_usd = 0;
  std::uint64_t candidate_trials = 0;
  std::uint64_t candidate_passed = 0;
  EarlyStopRunningStateHolder running;
};

// Indexes the reference trials and checks the settings. Fails when there is neither a usable
// reference nor a threshold, or when the baseline is not among the reference configurations.
std::expected<EarlyStopMonitor, std::string> create_early_stop_monitor(
    std::span<const EvalTrial> reference_trials, EarlyStopSettings settings);

// Records the trial when it belongs to the candidate, evaluates, and freezes the monitor on the
// first stop. A stopped monitor records nothing and answers with its frozen decision.
EarlyStopDecision observe_trial(EarlyStopMonitor& monitor, const EvalTrial& trial);

// The decision for the trials recorded so far. Changes nothing and never freezes.
EarlyStopDecision evaluate_early_stop(const EarlyStopMonitor& monitor);

// The monitor's current decision without adding a trial: a copy of the frozen decision once it
// has stopped, else a fresh evaluation.
EarlyStopDecision current_early_stop_decision(const EarlyStopMonitor& monitor);

// The decision record: the action with its texts plus the monitor's candidate figures, copies of
// the two lists and the largest paired count.
EarlyStopDecision assemble_early_stop_decision(const EarlyStopMonitor& monitor,
                                               EarlyStopAction action, std::string message,
                                               std::optional<std::string> reference,
                                               std::optional<double> estimated_savings_usd,
                                               const std::vector<ThresholdCheck>& thresholds,
                                               const std::vector<ReferenceComparison>& comparisons);

boost::json::object early_stop_decision_to_json(const EarlyStopDecision& decision);

}  // namespace korvex

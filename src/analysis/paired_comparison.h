#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "records/trial.h"

namespace korvex {

// Options of one paired comparison. The defaults are those every caller passes unless told
// otherwise.
struct PairedComparisonOptions {
  double confidence = 0.95;       // coverage of the bootstrap intervals
  double accuracy_margin = 0.02;  // how far the success rate may fall (0.02 = 2 points)
  double cost_margin = 0.1;       // how far the cost per success may rise (0.1 = +10%)
  std::uint64_t bootstrap_samples = 2000;
  std::uint64_t min_paired_tasks = 20;  // fewest shared tasks for a verdict
  std::uint32_t seed = 1337;            // initial state of the generator

  bool operator==(const PairedComparisonOptions&) const = default;
};

// One task on one side: repeated trials of a task count as one task with a fractional pass rate.
struct TaskTally {
  std::uint64_t trial_count = 0;
  std::uint64_t passed_count = 0;
  double total_cost_usd = 0;

  bool operator==(const TaskTally&) const = default;
};

// One side's trials grouped by task id, task ids in the order of their first trial.
struct TaskTallies {
  std::vector<std::string> task_ids;
  std::vector<TaskTally> tallies;  // parallel to task_ids
  std::unordered_map<std::string, std::size_t> positions;
  std::uint64_t trials_without_task_id = 0;

  // The tally of a task id, or nullptr when the side has no trial of it.
  const TaskTally* find(const std::string& task_id) const;
  // Adds the trial to its task's tally, or counts it when it has no (or an empty) task id.
  void add(const EvalTrial& trial);
};

// One side summarised over the paired tasks.
struct ArmSummary {
  double success_rate = 0;
  double cost_per_success_usd = 0;  // +infinity without a pass
  double avg_cost_per_task_usd = 0;

  bool operator==(const ArmSummary&) const = default;
};

// A point estimate with its bootstrap interval. Fractions for the accuracy change, ratios for
// the cost.
struct Interval {
  double estimate = 0;
  double lower = 0;
  double upper = 0;

  bool operator==(const Interval&) const = default;
};

enum class Verdict {
  Better = 0,
  NonInferior = 1,
  Worse = 2,
  Inconclusive = 3,
};

// "BETTER", "NON_INFERIOR", "WORSE", "INCONCLUSIVE".
std::string_view to_text(Verdict verdict);

struct PairedComparisonResult {
  std::uint64_t paired_tasks = 0;
  std::uint64_t unpaired_candidate_tasks = 0;
  std::uint64_t unpaired_baseline_tasks = 0;
  std::uint64_t trials_without_task_id = 0;  // both sides together
  ArmSummary candidate;
  ArmSummary baseline;
  Interval accuracy_delta;          // candidate success rate minus the baseline's
  Interval cost_per_success_ratio;  // candidate cost per success over the baseline's
  PairedComparisonOptions options;
  Verdict accuracy_verdict = Verdict::Inconclusive;
  Verdict cost_verdict = Verdict::Inconclusive;
  Verdict verdict = Verdict::Inconclusive;
  std::vector<std::string> reasons;
};

// The Mulberry32 generator: a 32-bit state, one multiply-xorshift output per draw. The bootstrap
// depends on its exact output sequence, so results are reproducible from the seed.
class Mulberry32 {
 public:
  explicit Mulberry32(std::uint32_t seed) : state_(seed) {}

  std::uint32_t next();

  // A draw turned into an index below `count` (count >= 1): floor(output * 2^-32 * count).
  std::size_t next_index(std::size_t count);

 private:
  std::uint32_t state_;
};

TaskTallies aggregate_task_trials(std::span<const EvalTrial> trials);

// Pairs candidate and baseline by task id and judges the candidate. Fails only when either side
// has no trial with a task id.
std::expected<PairedComparisonResult, std::string> run_paired_comparison(
    std::span<const EvalTrial> candidate_trials, std::span<const EvalTrial> baseline_trials,
    const PairedComparisonOptions& options);

}  // namespace korvex

/*
 * Groups trials into tasks, measures each task's pass rate and the binary entropy of that rate,
 * and labels it retained or pruned as too easy, too hard or short of trials. classify_tasks does
 * the shared work: group_by_task yields groups in first-appearance order, measure_task turns each
 * group into a row, and the retained rows' indices form a retention order, re-sorted by entropy
 * when asked, which is then flattened into trial positions. The three public entry points differ
 * only in what they do with those positions: copy the trials, move them by rearranging the
 * caller's vector, or drop them. prune_result_to_json renders the result.
 */
#include "analysis/suite_pruning.h"

#include <cmath>
#include <cstddef>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "records/json_writer.h"
#include "records/number_text.h"
#include "records/stable_sort.h"

namespace korvex {

namespace {

// Trials of one task, by their positions in the input.
struct TaskGroup {
  // The key that task_key gave the group's first trial.
  std::string key;
  // Positions into the input span, in ascending order, never empty: a group is created together
  // with its first member.
  std::vector<std::size_t> members;
};

// Uses the task id, else the trial id, else a key built from the position, so the eighth trial
// with neither id is keyed task_7.
std::string task_key(const EvalTrial& trial, std::size_t position) {
  if (trial.task_id) return *trial.task_id;
  if (trial.trial_id) return *trial.trial_id;
  return fmt::format("task_{}", position);
}

std::vector<TaskGroup> group_by_task(std::span<const EvalTrial> trials) {
  std::vector<TaskGroup> groups;
  std::unordered_map<std::string, std::size_t> positions;
  for (std::size_t i = 0; i < trials.size(); ++i) {
    std::string key = task_key(trials[i], i);
    // try_emplace proposes the next group index. When the key is new, the map stores it and a
    // group is appended at that index; otherwise the existing index is reused. key is moved only
    // after the map has copied it.
    const auto [slot, inserted] = positions.try_emplace(key, groups.size());
    if (inserted) groups.push_back(TaskGroup{.key = std::move(key), .members = {}});
    groups[slot->second].members.push_back(i);
  }
  return groups;
}

// The trial count is checked first, so a task with too few trials is never labelled too hard or
// too easy. Rates equal to a bound are retained: with bounds 0.30 and 0.70, 1 of 2 passed (0.5) is
// retained, 4 of 5 (0.8) is too easy, and 1 of 4 (0.25) is too hard.
TaskStatus classify(const TaskSignalMetrics& row, const PruneOptions& options) {
  if (row.total_trials < options.min_trials_per_task) return TaskStatus::PrunedInsufficientTrials;
  if (row.pass_rate < options.min_pass_rate) return TaskStatus::PrunedTooHard;
  if (row.pass_rate > options.max_pass_rate) return TaskStatus::PrunedTooEasy;
  return TaskStatus::Retained;
}

TaskSignalMetrics measure_task(const TaskGroup& group, std::span<const EvalTrial> trials,
                               const PruneOptions& options) {
  TaskSignalMetrics row;
  row.task_id = group.key;
  row.total_trials = group.members.size();
  double cost_sum = 0;
  double duration_sum = 0;
  std::size_t duration_count = 0;
  for (std::size_t position : group.members) {
    const EvalTrial& trial = trials[position];
    if (trial.passed) ++row.passed_trials;
    cost_sum += trial.cost_usd;
    // Trials without a duration are left out of the average rather than counted as zero; when none
    // has one, avg_duration_ms stays empty.
    if (trial.duration_ms) {
      duration_sum += *trial.duration_ms;
      ++duration_count;
    }
  }
  // total is at least 1 because every group holds its first member, so neither division below
  // divides by zero.
  const auto total = static_cast<double>(row.total_trials);
  row.pass_rate = static_cast<double>(row.passed_trials) / total;
  row.shannon_entropy = shannon_entropy_bits(row.pass_rate);
  row.avg_cost_usd = cost_sum / total;
  if (duration_count > 0) row.avg_duration_ms = duration_sum / static_cast<double>(duration_count);
  row.status = classify(row, options);
  return row;
}

// Descending entropy, equal entropies by ascending task id.
bool comes_before(const TaskSignalMetrics& left, const TaskSignalMetrics& right) {
  // Task ids are unique across groups, so this order has no ties and the sorted result does not
  // depend on how equal elements are treated.
  if (left.shannon_entropy > right.shannon_entropy) return true;
  return left.shannon_entropy == right.shannon_entropy && left.task_id < right.task_id;
}

// Adds one to the counter that matches the status; the four counters together equal the task
// count.
void count_status(PruneSuiteResult& result, TaskStatus status) {
  switch (status) {
    case TaskStatus::Retained:
      ++result.retained_task_count;
      break;
    case TaskStatus::PrunedTooEasy:
      ++result.pruned_too_easy_count;
      break;
    case TaskStatus::PrunedTooHard:
      ++result.pruned_too_hard_count;
      break;
    case TaskStatus::PrunedInsufficientTrials:
      ++result.pruned_insufficient_trials_count;
      break;
  }
}

// The share of the trials' spend that the trials at `retained` (positions,
// in retention order) leave out, in percent.
double cost_reduction_percent(std::span<const EvalTrial> trials,
                              const std::vector<std::size_t>& retained) {
  double total = 0;
  for (const EvalTrial& trial : trials) total += trial.cost_usd;
  double kept = 0;
  for (std::size_t position : retained) kept += trials[position].cost_usd;
  // A zero, negative or NaN total gives 0 instead of being divided by. Example: trials costing 10
  // in all, retained ones costing 4, give (10 − 4) / 10 × 100 = 60. A negative percent, which
  // arises when kept exceeds total, is reported as 0.
  if (!(total > 0)) return 0;
  const double percent = (total - kept) / total * 100;
  return percent > 0 ? percent : 0;
}

// Rearranges `trials` in place so that it holds the trials at `retained`
// (positions, each at most once), in that order, and nothing else: a
// permutation applied cycle by cycle, so that no trial is copied and no
// second list of them is made.
void keep_in_order(std::vector<EvalTrial>& trials, const std::vector<std::size_t>& retained) {
  // source[k]: the position the trial that ends up at k comes from.
  std::vector<std::size_t> source(retained);
  // source starts as retained and gets every unretained position appended in ascending order,
  // making it a full permutation of all positions; the reserve keeps that growth to one
  // allocation.
  source.reserve(trials.size());
  std::vector<bool> taken(trials.size());
  for (std::size_t position : retained) taken[position] = true;
  for (std::size_t position = 0; position < trials.size(); ++position) {
    if (!taken[position]) source.push_back(position);
  }
  std::vector<bool> placed(trials.size());
  // Each cycle of the permutation is rotated once: the trial at start is set aside, each slot
  // takes the trial from source[slot], and the set-aside trial fills the slot whose source is
  // start. Example: 4 trials with retained {2, 0} give source [2, 0, 1, 3]; the cycle from 0
  // yields [t2, t0, t1, t3], slot 3 maps to itself, and the resize leaves [t2, t0].
  for (std::size_t start = 0; start < trials.size(); ++start) {
    if (placed[start] || source[start] == start) continue;
    EvalTrial first = std::move(trials[start]);
    std::size_t slot = start;
    while (source[slot] != start) {
      trials[slot] = std::move(trials[source[slot]]);
      placed[slot] = true;
      slot = source[slot];
    }
    trials[slot] = std::move(first);
    placed[slot] = true;
  }
  // The unretained trials now sit after the retained ones, and they are destroyed here.
  trials.resize(retained.size());
}

// x rounded to `decimals` places, halves away from zero.
double round_to(double value, int decimals) {
  // kScales is indexed by decimals; the callers here pass 1, 3 or 4. Example: 0.66666 at 4 places
  // is round(6666.6) / 10000 = 0.6667, and std::round takes 2.5 to 3 and −2.5 to −3.
  static constexpr double kScales[] = {1.0, 10.0, 100.0, 1000.0, 10000.0};
  const double scale = kScales[decimals];
  return std::round(value * scale) / scale;
}

void add_rounded_field(boost::json::object& object, std::string_view key, double value,
                       int decimals) {
  add_number_field(object, key, round_to(value, decimals));
}

boost::json::object task_row_to_json(const TaskSignalMetrics& row) {
  boost::json::object json;
  json["taskId"] = row.task_id;
  json["status"] = to_text(row.status);
  json["totalTrials"] = row.total_trials;
  json["passedTrials"] = row.passed_trials;
  add_rounded_field(json, "passRate", row.pass_rate, 4);
  add_rounded_field(json, "shannonEntropyBits", row.shannon_entropy, 3);
  // Cost is written unrounded, unlike the rate and the entropy.
  add_number_field(json, "avgCostUsd", row.avg_cost_usd);
  // A task whose trials carry no duration gets an explicit null, so the key is always present.
  if (row.avg_duration_ms) {
    add_number_field(json, "avgDurationMs", *row.avg_duration_ms);
  } else {
    json["avgDurationMs"] = nullptr;
  }
  return json;
}

}  // namespace

std::optional<std::string> pass_rate_bounds_refusal(double min_pass_rate, double max_pass_rate,
                                                    std::string_view min_name,
                                                    std::string_view max_name) {
  // Equal bounds are accepted: then a task is retained only when its pass rate equals them
  // exactly.
  if (min_pass_rate <= max_pass_rate) return std::nullopt;
  return fmt::format(
      "{} {} is more than {} {}: no task could be retained; give a minimum of at most the "
      "maximum",
      min_name, number_to_text(min_pass_rate), max_name, number_to_text(max_pass_rate));
}

std::string_view to_text(TaskStatus status) {
  switch (status) {
    case TaskStatus::Retained:
      return "retained";
    case TaskStatus::PrunedTooEasy:
      return "pruned_too_easy";
    case TaskStatus::PrunedTooHard:
      return "pruned_too_hard";
    case TaskStatus::PrunedInsufficientTrials:
      return "pruned_insufficient_trials";
  }
  // Reached only for a value outside the four enumerators, which is then written as retained.
  return "retained";
}

double shannon_entropy_bits(double p) {
  // The negated test also catches NaN, because every comparison with NaN is false. A rate of 0 or
  // 1 gives 0 because every trial then has the same outcome. Example: p = 0.25 gives 0.25 × 2 +
  // 0.75 × 0.415 ≈ 0.811 bits.
  if (!(p > 0 && p < 1)) return 0.0;
  const double q = 1 - p;
  const double negated = -(q * std::log2(q) + p * std::log2(p));
  // Keeps the result at least 0 even if rounding lands just below zero.
  return negated >= 0 ? negated : 0.0;
}

namespace {

// prune_tasks without the retained trials: the positions of those go to
// `retained`, in retention order.
PruneSuiteResult classify_tasks(std::span<const EvalTrial> trials, const PruneOptions& options,
                                std::vector<std::size_t>& retained) {
  PruneSuiteResult result;
  result.original_trial_count = trials.size();
  const std::vector<TaskGroup> groups = group_by_task(trials);

  // Holds indices into groups and result.tasks, which run in parallel; it does not hold trial
  // positions.
  std::vector<std::size_t> retention_order;
  double entropy_sum = 0;
  result.tasks.reserve(groups.size());
  for (std::size_t i = 0; i < groups.size(); ++i) {
    TaskSignalMetrics row = measure_task(groups[i], trials, options);
    count_status(result, row.status);
    entropy_sum += row.shannon_entropy;
    if (row.status == TaskStatus::Retained) retention_order.push_back(i);
    result.tasks.push_back(std::move(row));
  }
  result.original_task_count = groups.size();
  result.pruned_task_count = result.original_task_count - result.retained_task_count;
  // original_avg_entropy averages over every task, pruned ones included. With no trials, both
  // averages stay 0.
  if (!groups.empty()) {
    result.original_avg_entropy = entropy_sum / static_cast<double>(groups.size());
  }

  // Without by_entropy, the retained tasks keep their first-appearance order.
  if (options.by_entropy && retention_order.size() >= 2) {
    stable_merge_sort(retention_order, [&](std::size_t left, std::size_t right) {
      return comes_before(result.tasks[left], result.tasks[right]);
    });
  }

  double retained_entropy_sum = 0;
  // Each task's trials stay together and in input order, and the tasks follow the retention order.
  for (std::size_t index : retention_order) {
    retained_entropy_sum += result.tasks[index].shannon_entropy;
    retained.insert(retained.end(), groups[index].members.begin(), groups[index].members.end());
  }
  if (!retention_order.empty()) {
    result.retained_avg_entropy =
        retained_entropy_sum / static_cast<double>(retention_order.size());
  }
  // These counts hold only if retained is empty on entry; each caller passes a fresh vector.
  result.retained_trial_count = retained.size();
  result.pruned_trial_count = result.original_trial_count - result.retained_trial_count;
  result.estimated_cost_reduction_percent = cost_reduction_percent(trials, retained);
  return result;
}

}  // namespace

PruneSuiteResult prune_tasks(std::span<const EvalTrial> trials, const PruneOptions& options) {
  std::vector<std::size_t> retained;
  // The positions index trials, which this function leaves unchanged, so the retained trials are
  // copied straight from it.
  PruneSuiteResult result = classify_tasks(trials, options, retained);
  result.retained_trials.reserve(retained.size());
  for (std::size_t position : retained) result.retained_trials.push_back(trials[position]);
  return result;
}

PruneSuiteResult classify_suite_tasks(std::span<const EvalTrial> trials,
                                      const PruneOptions& options) {
  std::vector<std::size_t> retained;
  // The positions are computed and discarded; retained_trial_count and the cost estimate are still
  // set.
  return classify_tasks(trials, options, retained);
}

PruneSuiteResult prune_tasks_taking(std::vector<EvalTrial>&& trials, const PruneOptions& options) {
  std::vector<std::size_t> retained;
  // Classification has to run before keep_in_order, because the positions it returns index the
  // vector's original order.
  PruneSuiteResult result = classify_tasks(trials, options, retained);
  keep_in_order(trials, retained);
  // After keep_in_order the vector holds exactly the retained trials in retention order, so it
  // becomes the result without a copy.
  result.retained_trials = std::move(trials);
  return result;
}

boost::json::object prune_result_to_json(const PruneSuiteResult& result) {
  boost::json::object summary;
  summary["originalTaskCount"] = result.original_task_count;
  summary["retainedTaskCount"] = result.retained_task_count;
  summary["prunedTaskCount"] = result.pruned_task_count;
  summary["prunedTooEasyCount"] = result.pruned_too_easy_count;
  summary["prunedTooHardCount"] = result.pruned_too_hard_count;
  summary["prunedInsufficientTrialsCount"] = result.pruned_insufficient_trials_count;
  summary["originalTrialCount"] = result.original_trial_count;
  summary["retainedTrialCount"] = result.retained_trial_count;
  summary["prunedTrialCount"] = result.pruned_trial_count;
  // The cost reduction is rounded to one place and the entropies to three; the counts are written
  // as they are.
  add_rounded_field(summary, "estimatedCostReductionPercent",
                    result.estimated_cost_reduction_percent, 1);
  add_rounded_field(summary, "originalAvgEntropyBits", result.original_avg_entropy, 3);
  add_rounded_field(summary, "retainedAvgEntropyBits", result.retained_avg_entropy, 3);

  boost::json::array tasks;
  tasks.reserve(result.tasks.size());
  for (const TaskSignalMetrics& row : result.tasks) tasks.push_back(task_row_to_json(row));

  boost::json::object json;
  json["summary"] = std::move(summary);
  json["tasks"] = std::move(tasks);
  return json;
}

}  // namespace korvex

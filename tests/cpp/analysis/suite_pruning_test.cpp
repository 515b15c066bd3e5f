/*
 * Exercises suite pruning: prune_tasks groups trials into tasks, computes each task's pass rate
 * and binary entropy, and classifies it as retained, too easy, too hard or short of trials. It
 * keeps only the retained tasks' trials, optionally reordered by entropy, and summarises counts,
 * average entropies and the share of spend removed. prune_result_to_json rounding and layout are
 * pinned through compact JSON text. A randomised test requires prune_tasks_taking and
 * classify_suite_tasks to agree with the copying prune_tasks on every generated suite.
 */
#include "analysis/suite_pruning.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/json_writer.h"
#include "support/trials.h"

namespace korvex {
namespace {

using testing::trial;

// `passes` passed trials followed by `total - passes` failed ones, all of one task.
void add_task(std::vector<EvalTrial>& trials, const std::string& task, int passes, int total,
              double cost = 0) {
  // Every trial of the task gets the same cost, so a task's total spend is total × cost.
  for (int i = 0; i < total; ++i)
    trials.push_back(trial({.task_id = task, .cost_usd = cost, .passed = i < passes}));
}

// Runs of consecutive trials collapse to one name, which assumes each task's retained trials are
// contiguous. It dereferences task_id, so every trial passed in must have one.
std::vector<std::string> task_order(const std::vector<EvalTrial>& trials) {
  std::vector<std::string> order;
  for (const EvalTrial& t : trials) {
    const std::string& task = *t.task_id;
    if (order.empty() || order.back() != task) order.push_back(task);
  }
  return order;
}

std::string json_text(const PruneSuiteResult& result) {
  return to_json_text(prune_result_to_json(result), false);
}

// Binary entropy −p·log2 p − (1−p)·log2(1−p) is symmetric about 0.5, where it peaks at 1. Any
// input outside the open interval (0, 1), including NaN and infinities, gives 0.
TEST(ShannonEntropyBits, BinaryEntropyInBits) {
  EXPECT_EQ(shannon_entropy_bits(0.5), 1.0);
  EXPECT_NEAR(shannon_entropy_bits(0.25), 0.8112781244591328, 1e-15);
  EXPECT_EQ(shannon_entropy_bits(0.25), shannon_entropy_bits(0.75));
  for (double outside :
       {0.0, 1.0, -0.2, 1.5, -1.0, std::nan(""), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(shannon_entropy_bits(outside), 0.0) << outside;
  }
}

// Even with no input, the JSON carries a full summary of zeroes and an empty task array.
TEST(PruneTasks, EmptyInputGivesZeroes) {
  const PruneSuiteResult result = prune_tasks({}, PruneOptions{});
  EXPECT_TRUE(result.tasks.empty());
  EXPECT_TRUE(result.retained_trials.empty());
  EXPECT_EQ(json_text(result),
            "{\"summary\":{\"originalTaskCount\":0,\"retainedTaskCount\":0,\"prunedTaskCount\":0,"
            "\"prunedTooEasyCount\":0,\"prunedTooHardCount\":0,"
            "\"prunedInsufficientTrialsCount\":0,\"originalTrialCount\":0,"
            "\"retainedTrialCount\":0,\"prunedTrialCount\":0,"
            "\"estimatedCostReductionPercent\":0,\"originalAvgEntropyBits\":0,"
            "\"retainedAvgEntropyBits\":0},\"tasks\":[]}");
}

TEST(PruneTasks, ClassifiesByPassRateWithInclusiveBounds) {
  struct Case {
    int passes;
    int total;
    std::uint64_t min_trials;
    TaskStatus status;
    const char* pass_rate_json;
    const char* entropy_json;
  };
  // The default bounds keep rates of 0.3 and 0.7 and reject 0.2 and 1. With a minimum of three
  // trials, a two-trial task is short of trials. A minimum of zero still classifies a single trial
  // by its rate. The JSON rounds the pass rate to four places (2/3 → 0.6667) and entropy to three
  // (0.918).
  const Case cases[] = {
      {3, 10, 1, TaskStatus::Retained, "0.3", "0.881"},
      {7, 10, 1, TaskStatus::Retained, "0.7", "0.881"},
      {2, 3, 1, TaskStatus::Retained, "0.6667", "0.918"},
      {10, 10, 1, TaskStatus::PrunedTooEasy, "1", "0"},
      {0, 10, 1, TaskStatus::PrunedTooHard, "0", "0"},
      {2, 10, 1, TaskStatus::PrunedTooHard, "0.2", "0.722"},
      {1, 2, 3, TaskStatus::PrunedInsufficientTrials, "0.5", "1"},
      {0, 1, 0, TaskStatus::PrunedTooHard, "0", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.passes << "/" << c.total << " min " << c.min_trials);
    std::vector<EvalTrial> trials;
    add_task(trials, "t", c.passes, c.total);
    PruneOptions options;
    options.min_trials_per_task = c.min_trials;
    const PruneSuiteResult result = prune_tasks(trials, options);
    ASSERT_EQ(result.tasks.size(), 1u);
    EXPECT_EQ(result.tasks[0].status, c.status);
    const std::string row = to_json_text(prune_result_to_json(result).at("tasks").at(0), false);
    // Matching the trailing comma ensures the whole number is checked, not just a prefix such as
    // 0.3 of 0.35.
    EXPECT_NE(row.find(std::string("\"passRate\":") + c.pass_rate_json + ","), std::string::npos)
        << row;
    EXPECT_NE(row.find(std::string("\"shannonEntropyBits\":") + c.entropy_json + ","),
              std::string::npos)
        << row;
    const bool retained = c.status == TaskStatus::Retained;
    EXPECT_EQ(result.retained_task_count, retained ? 1u : 0u);
    EXPECT_EQ(result.retained_trials.size(), retained ? trials.size() : 0u);
  }
}

TEST(PruneTasks, TaskKeysFallBackToTrialIdThenPosition) {
  std::vector<EvalTrial> trials;
  trials.push_back(trial({.passed = true}));  // position 0: "task_0"
  EvalTrial with_trial_id = trial({});
  with_trial_id.trial_id = "run-1";
  trials.push_back(with_trial_id);
  trials.push_back(trial({.task_id = "", .passed = true}));  // empty task id: the empty key
  trials.push_back(trial({}));  // position 3: joins the task_3 group below
  trials.push_back(trial({.task_id = "task_3", .passed = true}));
  EvalTrial empty_trial_id = trial({.task_id = ""});  // task id wins over trial id
  empty_trial_id.trial_id = "ignored";
  trials.push_back(empty_trial_id);

  // Key precedence is task id, even when empty, then trial id, then "task_" plus the trial's
  // position. A position-derived key therefore merges with a real task id of the same text.
  const PruneSuiteResult result = prune_tasks(trials, PruneOptions{});
  std::vector<std::string> keys;
  for (const TaskSignalMetrics& row : result.tasks) keys.push_back(row.task_id);
  EXPECT_EQ(keys, (std::vector<std::string>{"task_0", "run-1", "", "task_3"}));
  EXPECT_EQ(result.tasks[2].total_trials, 2u);
  EXPECT_EQ(result.tasks[3].total_trials, 2u);
  EXPECT_EQ(result.tasks[3].pass_rate, 0.5);
  EXPECT_EQ(result.retained_task_count, 2u);
}

TEST(PruneTasks, RetentionOrderFollowsEntropyOnlyWhenAsked) {
  std::vector<EvalTrial> trials;
  add_task(trials, "b", 2, 5);  // entropy 0.971
  add_task(trials, "c", 1, 2);  // entropy 1
  add_task(trials, "x", 5, 5);  // too easy
  add_task(trials, "a", 3, 5);  // entropy 0.971
  PruneOptions options;
  // Retained trials are ordered by descending entropy by default, with ties by task id ("a" before
  // "b"), and in first-appearance order when by_entropy is off. The per-task rows keep
  // first-appearance order either way.
  const PruneSuiteResult by_entropy = prune_tasks(trials, options);
  EXPECT_EQ(task_order(by_entropy.retained_trials), (std::vector<std::string>{"c", "a", "b"}));
  options.by_entropy = false;
  const PruneSuiteResult by_input = prune_tasks(trials, options);
  EXPECT_EQ(task_order(by_input.retained_trials), (std::vector<std::string>{"b", "c", "a"}));
  for (const PruneSuiteResult* result : {&by_entropy, &by_input}) {
    std::vector<std::string> rows;
    for (const TaskSignalMetrics& row : result->tasks) rows.push_back(row.task_id);
    EXPECT_EQ(rows, (std::vector<std::string>{"b", "c", "x", "a"}));
  }
  // Each task's trials stay in input order and are full copies.
  EXPECT_EQ(by_entropy.retained_trials[0], trials[5]);
  // trials[5] and trials[6] are task c's two trials, the first retained task by entropy.
  EXPECT_EQ(by_entropy.retained_trials[1], trials[6]);
}

TEST(PruneTasks, RetentionOrderBreaksEntropyTiesByTaskIdBytes) {
  std::vector<EvalTrial> trials;
  // Tied task ids compare by raw bytes, not case-folded: "B" (0x42) precedes lowercase letters,
  // and a leading 0xC3 byte sorts after every ASCII byte.
  for (const char* task : {"ab", "\xc3\xa9", "a", "B"}) add_task(trials, task, 2, 5);  // 0.971
  add_task(trials, "y", 1, 2);                                                         // entropy 1
  PruneOptions options;
  const PruneSuiteResult result = prune_tasks(trials, options);
  EXPECT_EQ(task_order(result.retained_trials),
            (std::vector<std::string>{"y", "B", "a", "ab", "\xc3\xa9"}));
}

TEST(PruneTasks, CostReductionIsTheSpendShareOfPrunedTrials) {
  struct Case {
    const char* name;
    double retained_cost;
    double pruned_cost;
    const char* json;
  };
  // The reduction is pruned spend over total spend × 100, rounded to one decimal in JSON: 1 / 3 →
  // 33.3 and 2.5 / 10.25 → 24.4. A zero total gives 0, and a negative pruned spend never yields a
  // negative percentage.
  const Case cases[] = {
      {"a third pruned", 2, 1, "33.3"},
      {"rounded to one decimal", 7.75, 2.5, "24.4"},
      {"nothing costs", 0, 0, "0"},
      {"negative pruned costs", 1, -0.5, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<EvalTrial> trials;
    add_task(trials, "kept", 1, 2, c.retained_cost / 2);
    add_task(trials, "easy", 2, 2, c.pruned_cost / 2);
    const PruneSuiteResult result = prune_tasks(trials, PruneOptions{});
    EXPECT_GE(result.estimated_cost_reduction_percent, 0);
    const std::string text = json_text(result);
    EXPECT_NE(text.find(std::string("\"estimatedCostReductionPercent\":") + c.json + ","),
              std::string::npos)
        << text;
  }
}

TEST(PruneResultToJson, RoundsHalvesAwayFromZero) {
  PruneSuiteResult result;
  result.estimated_cost_reduction_percent = 12.25;
  result.original_avg_entropy = 0.0005;
  result.retained_avg_entropy = std::numeric_limits<double>::infinity();
  const boost::json::object json = prune_result_to_json(result);
  const auto& summary = json.at("summary").as_object();
  EXPECT_EQ(summary.at("estimatedCostReductionPercent").as_double(), 12.3);
  EXPECT_EQ(summary.at("originalAvgEntropyBits").as_double(), 0.001);
  EXPECT_TRUE(summary.at("retainedAvgEntropyBits").is_null());
}

TEST(PruneResultToJson, WritesSummaryAndRowsInFirstAppearanceOrder) {
  std::vector<EvalTrial> trials = {
      trial({.task_id = "t2", .cost_usd = 0.25, .passed = true, .duration_ms = 100}),
      trial({.task_id = "t1", .cost_usd = 0.5, .passed = true}),
      trial({.task_id = "t2", .cost_usd = 0.25, .duration_ms = 300}),
      trial({.task_id = "t1", .cost_usd = 0.5, .passed = true}),
      trial({.task_id = "t3", .cost_usd = 0.125, .duration_ms = 50}),
  };
  // t2 (1 of 2) is retained, t1 (2 of 2) is too easy and t3 (0 of 1) is too hard. The original
  // average entropy is (1 + 0 + 0) / 3. Pruned spend is 1.0 + 0.125 = 1.125 of 1.625 total, giving
  // 69.2%. The average duration covers only trials that have one, and is null when none do.
  const PruneSuiteResult result = prune_tasks(trials, PruneOptions{});
  EXPECT_EQ(result.original_trial_count, 5u);
  EXPECT_EQ(result.retained_trial_count, 2u);
  EXPECT_EQ(result.pruned_trial_count, 3u);
  EXPECT_EQ(result.original_avg_entropy, 1.0 / 3);
  EXPECT_EQ(result.retained_avg_entropy, 1.0);
  EXPECT_EQ(json_text(result),
            "{\"summary\":{\"originalTaskCount\":3,\"retainedTaskCount\":1,\"prunedTaskCount\":2,"
            "\"prunedTooEasyCount\":1,\"prunedTooHardCount\":1,"
            "\"prunedInsufficientTrialsCount\":0,\"originalTrialCount\":5,"
            "\"retainedTrialCount\":2,\"prunedTrialCount\":3,"
            "\"estimatedCostReductionPercent\":69.2,\"originalAvgEntropyBits\":0.333,"
            "\"retainedAvgEntropyBits\":1},\"tasks\":["
            "{\"taskId\":\"t2\",\"status\":\"retained\",\"totalTrials\":2,\"passedTrials\":1,"
            "\"passRate\":0.5,\"shannonEntropyBits\":1,\"avgCostUsd\":0.25,\"avgDurationMs\":200},"
            "{\"taskId\":\"t1\",\"status\":\"pruned_too_easy\",\"totalTrials\":2,"
            "\"passedTrials\":2,\"passRate\":1,\"shannonEntropyBits\":0,\"avgCostUsd\":0.5,"
            "\"avgDurationMs\":null},"
            "{\"taskId\":\"t3\",\"status\":\"pruned_too_hard\",\"totalTrials\":1,"
            "\"passedTrials\":0,\"passRate\":0,\"shannonEntropyBits\":0,\"avgCostUsd\":0.125,"
            "\"avgDurationMs\":50}]}");
}

TEST(PruneTasks, ContradictoryBoundsRetainNothing) {
  std::vector<EvalTrial> trials;
  add_task(trials, "a", 1, 2);
  add_task(trials, "b", 9, 10);
  add_task(trials, "c", 1, 10);
  PruneOptions options;
  options.min_pass_rate = 0.8;
  options.max_pass_rate = 0.2;
  // With a minimum above the maximum, task a's 0.5 is both below 0.8 and above 0.2 and counts as
  // too hard, so the minimum check decides first. With nothing retained, the retained average
  // entropy is 0.
  const PruneSuiteResult result = prune_tasks(trials, options);
  EXPECT_EQ(result.retained_task_count, 0u);
  EXPECT_EQ(result.pruned_too_hard_count, 2u);
  EXPECT_EQ(result.pruned_too_easy_count, 1u);
  EXPECT_EQ(result.pruned_task_count, 3u);
  EXPECT_EQ(result.retained_avg_entropy, 0);
}

}  // namespace
}  // namespace korvex

namespace korvex {
namespace {

// Taking the trials over rearranges them in place instead of copying the retained ones, and
// classifying alone leaves them out: the results must be exactly the copying one's, for any mix
// of tasks, interleavings and options.
TEST(PruneTasksTaking, GivesWhatCopyingGives) {
  // A fixed seed keeps the 200 random suites the same on every run.
  std::mt19937 random(11);
  for (int round = 0; round < 200; ++round) {
    std::vector<EvalTrial> trials;
    const int count = static_cast<int>(random() % 60);
    const int tasks = 1 + static_cast<int>(random() % 8);
    for (int i = 0; i < count; ++i) {
      std::optional<std::string> task;
      // About one trial in ten has no task id. Because trial ids are unique, each such trial forms
      // its own task.
      if (random() % 10 != 0) task = "task-" + std::to_string(random() % tasks);
      const bool passed = random() % 2 == 0;
      const double cost = static_cast<double>(random() % 100) / 7;
      const std::optional<double> duration =
          random() % 3 == 0 ? std::optional<double>(i) : std::nullopt;
      EvalTrial t =
          trial({.task_id = task, .cost_usd = cost, .passed = passed, .duration_ms = duration});
      t.trial_id = std::to_string(i);
      trials.push_back(std::move(t));
    }
    PruneOptions options;
    options.min_pass_rate = static_cast<double>(random() % 5) / 10;
    // The minimum is at most 0.4 and the maximum at least 0.5, so these bounds never contradict.
    options.max_pass_rate = 0.5 + static_cast<double>(random() % 6) / 10;
    options.min_trials_per_task = 1 + random() % 3;
    options.by_entropy = random() % 2 == 0;
    const PruneSuiteResult copied = prune_tasks(trials, options);
    // The taking variant consumes its argument, so it gets a fresh copy and trials stay intact for
    // the later calls.
    const PruneSuiteResult taken = prune_tasks_taking(std::vector<EvalTrial>(trials), options);
    EXPECT_EQ(json_text(taken), json_text(copied)) << round;
    EXPECT_EQ(taken.retained_trials, copied.retained_trials) << round;
    EXPECT_EQ(taken.estimated_cost_reduction_percent, copied.estimated_cost_reduction_percent);
    // The JSON carries no retained trials, so the classification-only result can be compared
    // through it alone.
    EXPECT_EQ(json_text(classify_suite_tasks(trials, options)), json_text(copied)) << round;
  }
}

}  // namespace
}  // namespace korvex

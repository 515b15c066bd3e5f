/*
 * Checks the paired comparison of a candidate run against a baseline. Trials are tallied per task
 * id, tasks present in both arms are paired, and run_paired_comparison reports per-arm summaries,
 * bootstrap intervals for the accuracy delta and the cost-per-success ratio, verdicts against
 * margins, and reason texts. The bootstrap draws from a seeded Mulberry32, so the tests compare
 * exact doubles. Cases cover missing task ids, too few pairs, disjoint tasks, infinite costs, and
 * confidence values at and beyond the ends of its range.
 */
#include "analysis/paired_comparison.h"
#include "support/trials.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace korvex {
namespace {

using testing::trial;

// The expected cost per success, and ratio, when an arm passes nothing.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Must match the error text exactly; it is returned when either arm has no trial with a task id.
const char* const kNoTaskIdMessage =
    "Paired comparison needs a taskId on each trial (test case / dataset example ID). Supported "
    "adapters fill it automatically; for custom JSON/CSV add a \"taskId\" / \"task_id\" field.";
// The reason texts given when the accuracy verdict, or the cost verdict, comes out inconclusive.
const char* const kAccuracyNoise =
    "Accuracy change is within noise; more tasks or repeats are needed to rule out a regression.";
const char* const kCostNoise = "Cost-per-success change is within noise.";

// Compares each bound exactly. Infinities compare equal but NaN never does, so NaN bounds are
// checked with std::isnan instead.
void expect_interval(const Interval& actual, double estimate, double lower, double upper) {
  EXPECT_EQ(actual.estimate, estimate);
  EXPECT_EQ(actual.lower, lower);
  EXPECT_EQ(actual.upper, upper);
}

// Unwraps the result. An error is recorded as a failure with its message and a default result is
// returned, so the calling test goes on to its other checks.
PairedComparisonResult compare(const std::vector<EvalTrial>& candidate,
                               const std::vector<EvalTrial>& baseline,
                               PairedComparisonOptions options = {}) {
  auto result = run_paired_comparison(candidate, baseline, options);
  EXPECT_TRUE(result.has_value()) << (result ? "" : result.error());
  return result ? *result : PairedComparisonResult{};
}

// Pins the generator to known outputs for seed 1337. The indices from a second generator with the
// same seed agree with scaling those outputs into [0, 10): 792042790 / 2^32 × 10 ≈ 1.84 gives 1,
// and 3480950701 / 2^32 × 10 ≈ 8.1 gives 8.
TEST(Mulberry32, MatchesReferenceOutputsAndIndices) {
  Mulberry32 outputs(1337);
  EXPECT_EQ(outputs.next(), 792042790u);
  EXPECT_EQ(outputs.next(), 815997621u);
  EXPECT_EQ(outputs.next(), 3480950701u);

  Mulberry32 indices(1337);
  EXPECT_EQ(indices.next_index(10), 1u);
  EXPECT_EQ(indices.next_index(10), 1u);
  EXPECT_EQ(indices.next_index(10), 8u);
}

// Tasks are listed in order of first appearance, b before a. Trials with no task id or an empty
// one are only counted, here 2. b's tally is 3 trials, 2 passes and 0.25 + 0.5 + 0.25 = 1.0 in
// cost. find matches ids exactly, so "B" is not found.
TEST(AggregateTaskTrials, TalliesTasksInFirstAppearanceOrder) {
  const std::vector<EvalTrial> trials = {
      trial({.task_id = "b", .cost_usd = 0.25, .passed = true}),
      trial({.cost_usd = 1, .passed = true}),
      trial({.task_id = "a", .cost_usd = 0.5}),
      trial({.task_id = "b", .cost_usd = 0.5}),
      trial({.task_id = "", .cost_usd = 1, .passed = true}),
      trial({.task_id = "b", .cost_usd = 0.25, .passed = true}),
  };
  const TaskTallies tallies = aggregate_task_trials(trials);
  EXPECT_EQ(tallies.task_ids, (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(tallies.trials_without_task_id, 2u);
  EXPECT_EQ(*tallies.find("b"), (TaskTally{3, 2, 1.0}));
  EXPECT_EQ(*tallies.find("a"), (TaskTally{1, 0, 0.5}));
  EXPECT_EQ(tallies.find("B"), nullptr);
}

// The error arises when either arm lacks task ids entirely, and also for an empty candidate arm.
TEST(PairedComparison, FailsWhenEitherSideHasNoTaskId) {
  const std::vector<EvalTrial> with_ids = {trial({.task_id = "t1", .cost_usd = 1, .passed = true})};
  const std::vector<EvalTrial> without_ids = {trial({.cost_usd = 1, .passed = true}),
                                              trial({.task_id = "", .cost_usd = 1})};
  for (const auto& [candidate, baseline] :
       {std::pair{without_ids, with_ids}, std::pair{with_ids, without_ids},
        std::pair{std::vector<EvalTrial>{}, with_ids}}) {
    const auto result = run_paired_comparison(candidate, baseline, {});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), kNoTaskIdMessage);
  }
}

// A run compared with itself gives identical arms in every bootstrap sample, so each interval
// collapses to its estimate: delta 0 and ratio 1. Both verdicts are non-inferior and no reason is
// given.
TEST(PairedComparison, IdenticalRunsAreNonInferiorWithDegenerateIntervals) {
  std::vector<EvalTrial> trials;
  for (int i = 0; i < 25; ++i)
    trials.push_back(
        trial({.task_id = fmt::format("t{}", i), .cost_usd = 0.01 + i, .passed = i % 3 != 0}));
  const PairedComparisonResult result = compare(trials, trials);
  EXPECT_EQ(result.paired_tasks, 25u);
  expect_interval(result.accuracy_delta, 0, 0, 0);
  expect_interval(result.cost_per_success_ratio, 1, 1, 1);
  EXPECT_EQ(result.accuracy_verdict, Verdict::NonInferior);
  EXPECT_EQ(result.cost_verdict, Verdict::NonInferior);
  EXPECT_EQ(result.verdict, Verdict::NonInferior);
  EXPECT_TRUE(result.reasons.empty());
}

// Expected values come from an independent implementation of the same bootstrap (the same
// generator, sums in draw order, nearest-index bounds at 49 and 1949).
TEST(PairedComparison, PinsEstimatesBoundsAndVerdicts) {
  // ArmSummary holds accuracy, cost per success and mean cost, each averaged per task first. In
  // the first case tasks 0 and 20 have one fail and one pass (0.5 each), so the candidate's
  // accuracy is (22 + 2 × 0.5) / 30 = 0.7667. Its cost per success is then 0.0244 / 0.7667 =
  // 0.0318.
  struct Case {
    const char* name;
    std::vector<EvalTrial> candidate;
    std::vector<EvalTrial> baseline;
    ArmSummary candidate_arm;
    ArmSummary baseline_arm;
    Interval accuracy;
    Interval cost;
    Verdict accuracy_verdict;
    Verdict cost_verdict;
    Verdict verdict;
    std::vector<std::string> reasons;
  };
  std::vector<Case> cases;
  {
    // The estimates are 0.7667 - 0.6667 = 0.1 and 0.0318 / 0.0365 = 0.872. Each interval reaches
    // past its margin on one side and past no change on the other, hence the two noise reasons.
    Case c{.name = "mixed, both inconclusive",
           .candidate = {},
           .baseline = {},
           .candidate_arm = {0.7666666666666667, 0.03182608695652175, 0.02440000000000001},
           .baseline_arm = {0.6666666666666666, 0.036500000000000005, 0.024333333333333335},
           .accuracy = {0.1, -0.11666666666666667, 0.31666666666666665},
           .cost = {0.8719475878499108, 0.5485714285714286, 1.3688696280245574},
           .accuracy_verdict = Verdict::Inconclusive,
           .cost_verdict = Verdict::Inconclusive,
           .verdict = Verdict::Inconclusive,
           .reasons = {kAccuracyNoise, kCostNoise}};
    for (int i = 0; i < 30; ++i) {
      const std::string task = fmt::format("t{:02}", i);
      c.baseline.push_back(
          trial({.task_id = task, .cost_usd = 0.01 * (1 + i % 4), .passed = i % 3 != 0}));
      c.candidate.push_back(
          trial({.task_id = task, .cost_usd = 0.008 * (1 + i % 5), .passed = i % 4 != 0}));
      if (i % 5 == 0)
        c.candidate.push_back(trial({.task_id = task, .cost_usd = 0.012, .passed = true}));
    }
    cases.push_back(std::move(c));
  }
  {
    // Equal costs in both arms make the ratio the inverse of the rate ratio: 0.5 / 0.95 = 0.526,
    // with every bound below 1.
    Case c{.name = "more accurate and cheaper",
           .candidate = {},
           .baseline = {},
           .candidate_arm = {0.95, 0.02105263157894738, 0.02000000000000001},
           .baseline_arm = {0.5, 0.04000000000000002, 0.02000000000000001},
           .accuracy = {0.45, 0.3, 0.6},
           .cost = {0.5263157894736842, 0.37500000000000006, 0.6923076923076923},
           .accuracy_verdict = Verdict::Better,
           .cost_verdict = Verdict::Better,
           .verdict = Verdict::Better,
           .reasons = {}};
    for (int i = 0; i < 40; ++i) {
      const std::string task = fmt::format("k{}", i);
      c.baseline.push_back(trial({.task_id = task, .cost_usd = 0.02, .passed = i % 2 == 0}));
      c.candidate.push_back(
          trial({.task_id = task, .cost_usd = 0.02, .passed = i != 3 && i != 17}));
    }
    cases.push_back(std::move(c));
  }
  {
    // The candidate fails 3 tasks in 10 (rate 0.7) at a mean cost of 0.0275, so its cost per
    // success is 0.0275 / 0.7 = 0.0393 and the ratio is 1.96. Both intervals lie wholly beyond the
    // 2-point and +10% margins. The reasons print them in points and as multipliers.
    Case c{.name = "less accurate and dearer",
           .candidate = {},
           .baseline = {},
           .candidate_arm = {0.7, 0.039285714285714306, 0.027500000000000014},
           .baseline_arm = {1.0, 0.02000000000000001, 0.02000000000000001},
           .accuracy = {-0.3, -0.45, -0.175},
           .cost = {1.9642857142857142, 1.6470588235294117, 2.5227272727272725},
           .accuracy_verdict = Verdict::Worse,
           .cost_verdict = Verdict::Worse,
           .verdict = Verdict::Worse,
           .reasons = {"Accuracy is significantly lower: -30.0pp (CI -45.0pp to -17.5pp), beyond "
                       "the 2.0pp margin.",
                       "Cost per successful task is significantly higher: \u00d71.96 (CI "
                       "\u00d71.65\u2013\u00d72.52), beyond the +10% margin."}};
    for (int i = 0; i < 40; ++i) {
      const std::string task = fmt::format("w{}", i);
      c.baseline.push_back(trial({.task_id = task, .cost_usd = 0.02, .passed = true}));
      c.candidate.push_back(trial({.task_id = task,
                                   .cost_usd = i % 2 ? 0.03 : 0.025,
                                   .passed = i % 10 != 1 && i % 10 != 4 && i % 10 != 7}));
    }
    cases.push_back(std::move(c));
  }
  {
    // With equal passes at 0.8, mean costs of 0.019936 against 0.02 give a ratio of 0.9968. The
    // whole ratio interval lies below 1, so cost is better, and with accuracy non-inferior the
    // overall verdict is better.
    Case c{.name = "same accuracy, slightly cheaper",
           .candidate = {},
           .baseline = {},
           .candidate_arm = {0.8, 0.024920000000000015, 0.019936000000000013},
           .baseline_arm = {0.8, 0.025000000000000005, 0.020000000000000004},
           .accuracy = {0, 0, 0},
           .cost = {0.9968000000000005, 0.9960000000000003, 0.9978000000000002},
           .accuracy_verdict = Verdict::NonInferior,
           .cost_verdict = Verdict::Better,
           .verdict = Verdict::Better,
           .reasons = {}};
    for (int i = 0; i < 25; ++i) {
      const std::string task = fmt::format("n{}", i);
      c.baseline.push_back(trial({.task_id = task, .cost_usd = 0.02, .passed = i % 5 != 0}));
      c.candidate.push_back(
          trial({.task_id = task, .cost_usd = i % 3 ? 0.0199 : 0.02, .passed = i % 5 != 0}));
    }
    cases.push_back(std::move(c));
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PairedComparisonResult result = compare(c.candidate, c.baseline);
    EXPECT_EQ(result.candidate, c.candidate_arm);
    EXPECT_EQ(result.baseline, c.baseline_arm);
    expect_interval(result.accuracy_delta, c.accuracy.estimate, c.accuracy.lower, c.accuracy.upper);
    expect_interval(result.cost_per_success_ratio, c.cost.estimate, c.cost.lower, c.cost.upper);
    EXPECT_EQ(result.accuracy_verdict, c.accuracy_verdict);
    EXPECT_EQ(result.cost_verdict, c.cost_verdict);
    EXPECT_EQ(result.verdict, c.verdict);
    EXPECT_EQ(result.reasons, c.reasons);
  }
}

// 15 paired tasks fall short of the default minimum of 20, so the verdicts are inconclusive with a
// single reason. The estimates are still computed: the candidate fails everything, giving a delta
// of -1 and an infinite ratio. Tasks found in one arm only are counted per arm, and trials without
// a task id are summed over both arms.
TEST(PairedComparison, TooFewPairedTasksAreInconclusiveButStillMeasured) {
  std::vector<EvalTrial> candidate;
  std::vector<EvalTrial> baseline;
  for (int i = 0; i < 15; ++i) {
    candidate.push_back(trial({.task_id = fmt::format("t{}", i), .cost_usd = 1}));
    baseline.push_back(trial({.task_id = fmt::format("t{}", i), .cost_usd = 1, .passed = true}));
  }
  candidate.push_back(trial({.task_id = "only-candidate", .cost_usd = 1, .passed = true}));
  candidate.push_back(trial({.cost_usd = 1, .passed = true}));
  baseline.push_back(trial({.task_id = "only-baseline-1", .cost_usd = 1, .passed = true}));
  baseline.push_back(trial({.task_id = "only-baseline-2", .cost_usd = 1, .passed = true}));
  baseline.push_back(trial({.task_id = "", .cost_usd = 1, .passed = true}));

  const PairedComparisonResult result = compare(candidate, baseline);
  EXPECT_EQ(result.paired_tasks, 15u);
  EXPECT_EQ(result.unpaired_candidate_tasks, 1u);
  EXPECT_EQ(result.unpaired_baseline_tasks, 2u);
  EXPECT_EQ(result.trials_without_task_id, 2u);
  EXPECT_EQ(result.accuracy_verdict, Verdict::Inconclusive);
  EXPECT_EQ(result.cost_verdict, Verdict::Inconclusive);
  EXPECT_EQ(result.verdict, Verdict::Inconclusive);
  EXPECT_EQ(result.reasons,
            std::vector<std::string>{"Only 15 paired tasks (minimum 20); results are too noisy to "
                                     "judge."});
  expect_interval(result.accuracy_delta, -1, -1, -1);
  expect_interval(result.cost_per_success_ratio, kInf, kInf, kInf);
}

// With nothing paired, each arm summary is 0 accuracy, infinite cost per success and 0 cost. The
// intervals take fixed values that span every outcome: delta 0 in [-1, 1] and ratio 1 in [0, inf].
TEST(PairedComparison, DisjointTasksGiveTheFixedEmptyIntervals) {
  const std::vector<EvalTrial> candidate = {trial({.task_id = "a", .cost_usd = 1, .passed = true})};
  const std::vector<EvalTrial> baseline = {trial({.task_id = "b", .cost_usd = 1, .passed = true}),
                                           trial({.task_id = "c", .cost_usd = 1})};
  const PairedComparisonResult result = compare(candidate, baseline);
  EXPECT_EQ(result.paired_tasks, 0u);
  EXPECT_EQ(result.unpaired_candidate_tasks, 1u);
  EXPECT_EQ(result.unpaired_baseline_tasks, 2u);
  EXPECT_EQ(result.candidate, (ArmSummary{0, kInf, 0}));
  EXPECT_EQ(result.baseline, (ArmSummary{0, kInf, 0}));
  expect_interval(result.accuracy_delta, 0, -1, 1);
  expect_interval(result.cost_per_success_ratio, 1, 0, kInf);
  EXPECT_EQ(result.reasons,
            std::vector<std::string>{"Only 0 paired tasks (minimum 20); results are too noisy to "
                                     "judge."});

  // With no minimum, the fixed intervals are judged like any other.
  PairedComparisonOptions no_minimum;
  no_minimum.min_paired_tasks = 0;
  // Those wide intervals cross both margins, so both verdicts come out inconclusive with the two
  // noise reasons.
  const PairedComparisonResult judged = compare(candidate, baseline, no_minimum);
  EXPECT_EQ(judged.accuracy_verdict, Verdict::Inconclusive);
  EXPECT_EQ(judged.cost_verdict, Verdict::Inconclusive);
  EXPECT_EQ(judged.reasons, (std::vector<std::string>{kAccuracyNoise, kCostNoise}));
}

// Exactly 20 pairs meet the minimum. The candidate never passes, so every bootstrap sample gives a
// delta of -1 and an infinite ratio, which the reason prints as ×Infinity.
TEST(PairedComparison, CandidateFailingEverythingIsWorseWithInfiniteCostRatio) {
  std::vector<EvalTrial> candidate;
  std::vector<EvalTrial> baseline;
  for (int i = 0; i < 20; ++i) {
    candidate.push_back(trial({.task_id = fmt::format("t{}", i), .cost_usd = 0.5}));
    baseline.push_back(trial({.task_id = fmt::format("t{}", i), .cost_usd = 0.5, .passed = true}));
  }
  const PairedComparisonResult result = compare(candidate, baseline);
  expect_interval(result.accuracy_delta, -1, -1, -1);
  expect_interval(result.cost_per_success_ratio, kInf, kInf, kInf);
  EXPECT_EQ(result.verdict, Verdict::Worse);
  EXPECT_EQ(result.reasons,
            (std::vector<std::string>{
                "Accuracy is significantly lower: -100.0pp (CI -100.0pp to -100.0pp), beyond the "
                "2.0pp margin.",
                "Cost per successful task is significantly higher: \u00d7Infinity (CI "
                "\u00d7Infinity\u2013\u00d7Infinity), beyond the +10% margin."}));
}

TEST(PairedComparison, CostRatioRuleForNonFiniteCosts) {
  // Neither side passes anything: both costs per success are infinite, the ratio is 1.
  std::vector<EvalTrial> neither;
  for (int i = 0; i < 20; ++i)
    neither.push_back(trial({.task_id = fmt::format("t{}", i), .cost_usd = 1}));
  expect_interval(compare(neither, neither).cost_per_success_ratio, 1, 1, 1);

  // Only the candidate passes: a finite cost over an infinite one gives 0.
  std::vector<EvalTrial> passing;
  for (int i = 0; i < 20; ++i)
    passing.push_back(trial({.task_id = fmt::format("t{}", i), .cost_usd = 1, .passed = true}));
  const PairedComparisonResult result = compare(passing, neither);
  expect_interval(result.cost_per_success_ratio, 0, 0, 0);
  // A ratio interval lying wholly at 0 is below any margin, so the cost verdict is better.
  EXPECT_EQ(result.cost_verdict, Verdict::Better);
}

// The same inputs and seed repeat every bound exactly. Another seed keeps the point estimates but
// moves the bounds. Reversing only the candidate's trials moves them as well, so the candidate's
// trial order changes which tasks the draws pick.
TEST(PairedComparison, SeedAndTaskOrderDetermineTheIntervals) {
  std::vector<EvalTrial> candidate;
  std::vector<EvalTrial> baseline;
  for (int i = 0; i < 30; ++i) {
    candidate.push_back(trial(
        {.task_id = fmt::format("t{}", i), .cost_usd = 0.01 * (i % 7 + 1), .passed = i % 3 != 0}));
    baseline.push_back(trial(
        {.task_id = fmt::format("t{}", i), .cost_usd = 0.01 * (i % 5 + 1), .passed = i % 2 == 0}));
  }
  const PairedComparisonResult first = compare(candidate, baseline);
  const PairedComparisonResult again = compare(candidate, baseline);
  EXPECT_EQ(first.accuracy_delta, again.accuracy_delta);
  EXPECT_EQ(first.cost_per_success_ratio, again.cost_per_success_ratio);

  PairedComparisonOptions other_seed;
  other_seed.seed = 7;
  const PairedComparisonResult reseeded = compare(candidate, baseline, other_seed);
  EXPECT_EQ(reseeded.accuracy_delta.estimate, first.accuracy_delta.estimate);
  EXPECT_EQ(reseeded.cost_per_success_ratio.estimate, first.cost_per_success_ratio.estimate);
  EXPECT_NE(reseeded.cost_per_success_ratio, first.cost_per_success_ratio);

  std::vector<EvalTrial> reversed(candidate.rbegin(), candidate.rend());
  const PairedComparisonResult reordered = compare(reversed, baseline);
  EXPECT_NE(reordered.cost_per_success_ratio, first.cost_per_success_ratio);
}

// The candidate passes tasks 0 to 9 and the baseline tasks 10 to 19, all at cost 1, so both rates
// are 0.5 and the estimates are delta 0 and ratio 1. Confidence 1 takes the smallest and largest
// bootstrap values, while 0.5 takes a narrower central range.
TEST(PairedComparison, FullConfidenceSpansSmallestAndLargestSample) {
  std::vector<EvalTrial> candidate;
  std::vector<EvalTrial> baseline;
  for (int i = 0; i < 20; ++i) {
    candidate.push_back(trial({.task_id = fmt::format("t{}", i), .cost_usd = 1, .passed = i < 10}));
    baseline.push_back(trial({.task_id = fmt::format("t{}", i), .cost_usd = 1, .passed = i >= 10}));
  }
  PairedComparisonOptions options;
  for (const auto& [confidence, accuracy, cost] :
       {std::tuple{1.0, Interval{0, -0.7, 0.8},
                   Interval{1, 0.11111111111111112, 5.666666666666667}},
        std::tuple{0.5, Interval{0, -0.2, 0.2}, Interval{1, 0.6666666666666667, 1.5}},
        // Indices beyond the list are clamped to its ends.
        std::tuple{1.5, Interval{0, -0.7, 0.8},
                   Interval{1, 0.11111111111111112, 5.666666666666667}}}) {
    SCOPED_TRACE(confidence);
    options.confidence = confidence;
    const PairedComparisonResult result = compare(candidate, baseline, options);
    EXPECT_EQ(result.accuracy_delta, accuracy);
    EXPECT_EQ(result.cost_per_success_ratio, cost);
  }
}

// Without a bootstrap sample, or with a NaN confidence, which yields no index, there is no
// interval bound: the bounds are NaN and both verdicts inconclusive, instead of reading outside
// the list.
TEST(PairedComparison, NoSamplesOrNaNConfidenceGiveNaNBounds) {
  // The candidate fails every task, so the estimates are -1 and infinity regardless of the
  // samples; only the bounds depend on them.
  std::vector<EvalTrial> candidate;
  std::vector<EvalTrial> baseline;
  for (int i = 0; i < 20; ++i) {
    candidate.push_back(trial({.task_id = fmt::format("t{}", i), .cost_usd = 1}));
    baseline.push_back(trial({.task_id = fmt::format("t{}", i), .cost_usd = 1, .passed = true}));
  }
  PairedComparisonOptions no_samples;
  no_samples.bootstrap_samples = 0;
  PairedComparisonOptions nan_confidence;
  nan_confidence.confidence = std::nan("");
  for (const PairedComparisonOptions& options : {no_samples, nan_confidence}) {
    const PairedComparisonResult result = compare(candidate, baseline, options);
    EXPECT_EQ(result.accuracy_delta.estimate, -1);
    EXPECT_TRUE(std::isnan(result.accuracy_delta.lower));
    EXPECT_TRUE(std::isnan(result.accuracy_delta.upper));
    EXPECT_EQ(result.cost_per_success_ratio.estimate, kInf);
    EXPECT_TRUE(std::isnan(result.cost_per_success_ratio.lower));
    EXPECT_TRUE(std::isnan(result.cost_per_success_ratio.upper));
    EXPECT_EQ(result.verdict, Verdict::Inconclusive);
    EXPECT_EQ(result.reasons, (std::vector<std::string>{kAccuracyNoise, kCostNoise}));
  }
}

// An infinite confidence puts the index beyond an end of the samples, and the clamp takes that
// end: +inf spans the samples as confidence 1 does, -inf swaps the two ends. A single sample is
// both ends.
TEST(PairedComparison, InfiniteConfidenceClampsToTheEnds) {
  // The candidate passes 20 of 30 tasks at mixed costs and the baseline 22 of 30 at cost 2.
  // Bootstrap values therefore differ from sample to sample, and swapped ends are visible.
  std::vector<EvalTrial> candidate;
  std::vector<EvalTrial> baseline;
  for (int i = 0; i < 30; ++i) {
    candidate.push_back(
        trial({.task_id = fmt::format("t{}", i), .cost_usd = 1.0 + i % 4, .passed = i % 3 != 0}));
    baseline.push_back(
        trial({.task_id = fmt::format("t{}", i), .cost_usd = 2, .passed = i % 4 != 0}));
  }
  // Each call builds fresh options from the given confidence and number of bootstrap samples.
  const auto with_confidence = [&](double confidence, std::size_t samples) {
    PairedComparisonOptions options;
    options.confidence = confidence;
    options.bootstrap_samples = samples;
    return compare(candidate, baseline, options);
  };
  for (const std::size_t samples : {std::size_t{1}, std::size_t{200}}) {
    SCOPED_TRACE(samples);
    const PairedComparisonResult whole = with_confidence(1, samples);
    const PairedComparisonResult plus = with_confidence(kInf, samples);
    EXPECT_EQ(plus.accuracy_delta, whole.accuracy_delta);
    EXPECT_EQ(plus.cost_per_success_ratio, whole.cost_per_success_ratio);
    EXPECT_EQ(plus.verdict, whole.verdict);
    const PairedComparisonResult minus = with_confidence(-kInf, samples);
    EXPECT_EQ(minus.accuracy_delta.lower, whole.accuracy_delta.upper);
    EXPECT_EQ(minus.accuracy_delta.upper, whole.accuracy_delta.lower);
    EXPECT_EQ(minus.cost_per_success_ratio.lower, whole.cost_per_success_ratio.upper);
    EXPECT_EQ(minus.cost_per_success_ratio.upper, whole.cost_per_success_ratio.lower);
  }
}

// Pins the text form of each verdict.
TEST(Verdict, Texts) {
  EXPECT_EQ(to_text(Verdict::Better), "BETTER");
  EXPECT_EQ(to_text(Verdict::NonInferior), "NON_INFERIOR");
  EXPECT_EQ(to_text(Verdict::Worse), "WORSE");
  EXPECT_EQ(to_text(Verdict::Inconclusive), "INCONCLUSIVE");
}

}  // namespace
}  // namespace korvex

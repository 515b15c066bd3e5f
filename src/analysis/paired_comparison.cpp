/*
 * Compares a candidate's eval trials against a baseline's, task by task. Each side's trials are
 * tallied per task id, and tasks present on both sides are paired by position, each giving one
 * fractional pass rate and one average cost per side. Point estimates of the success-rate
 * difference and of the cost-per-success ratio get percentile intervals from a seeded bootstrap
 * over the paired tasks. judge then turns those intervals and the option margins into per-metric
 * and overall verdicts with text reasons. The same trials, options and seed always give the same
 * result, because the generator's sequence fixes every resample.
 */
#include "analysis/paired_comparison.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "records/number_text.h"
#include "records/stable_sort.h"

namespace korvex {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Per-task pass rates and average costs of both sides, indexed by paired position.
struct PairedTasks {
  std::vector<double> candidate_pass;
  std::vector<double> baseline_pass;
  std::vector<double> candidate_cost;
  std::vector<double> baseline_cost;

  std::size_t size() const { return candidate_pass.size(); }
};

// Walks candidate tasks in first-seen order and skips those the baseline lacks, so index i of all
// four vectors is the same task and the candidate's order sets the pairing. Every tally reached
// here has at least one trial, so each division has a nonzero count. A task with 3 trials, 2
// passed and $0.30 total gives a pass rate of 0.667 and a cost of 0.10.
PairedTasks pair_tasks(const TaskTallies& candidate, const TaskTallies& baseline) {
  PairedTasks paired;
  for (std::size_t i = 0; i < candidate.task_ids.size(); ++i) {
    const TaskTally* other = baseline.find(candidate.task_ids[i]);
    if (other == nullptr) continue;
    const TaskTally& own = candidate.tallies[i];
    const auto own_count = static_cast<double>(own.trial_count);
    const auto other_count = static_cast<double>(other->trial_count);
    paired.candidate_pass.push_back(static_cast<double>(own.passed_count) / own_count);
    paired.baseline_pass.push_back(static_cast<double>(other->passed_count) / other_count);
    paired.candidate_cost.push_back(own.total_cost_usd / own_count);
    paired.baseline_cost.push_back(other->total_cost_usd / other_count);
  }
  return paired;
}

double sum_of(const std::vector<double>& values) {
  double sum = 0;
  for (double value : values) sum += value;
  return sum;
}

// Candidate value over baseline value; infinite or NaN values compare as "no finite cost".
double cost_ratio(double candidate, double baseline) {
  // Infinite costs come from cost_per_success with no passes. Both infinite gives 1 (no change),
  // only the baseline infinite gives 0, and a finite baseline divides as usual.
  if (std::isfinite(baseline)) return candidate / baseline;
  if (!std::isfinite(candidate)) return 1.0;
  return 0.0;
}

double cost_per_success(double cost_sum, double pass_sum) {
  // No pass means no success to spread the cost over, so the result is +infinity rather than a
  // division by zero.
  return pass_sum > 0 ? cost_sum / pass_sum : kInfinity;
}

// Called only with at least one paired task, so count is nonzero. Cost per success is the summed
// average cost over the summed pass rate: pass rates 1.0 and 0.5 with costs 0.2 and 0.4 give 0.6 /
// 1.5 = 0.4.
ArmSummary summarise_arm(const std::vector<double>& pass, const std::vector<double>& cost) {
  const auto count = static_cast<double>(pass.size());
  const double pass_sum = sum_of(pass);
  const double cost_sum = sum_of(cost);
  return ArmSummary{.success_rate = pass_sum / count,
                    .cost_per_success_usd = cost_per_success(cost_sum, pass_sum),
                    .avg_cost_per_task_usd = cost_sum / count};
}

// The sample at floor((B - 1) * fraction) of an ascending list, clamped to the list. An infinite
// fraction (an infinite confidence) clamps to an end like any index beyond it, so +inf
// confidence spans the samples as confidence 1 does. Without samples, or with a NaN fraction
// (a NaN confidence), there is no bound: NaN, which every verdict rule reads as inconclusive.
double sample_at(const std::vector<double>& ascending, double fraction) {
  if (ascending.empty() || std::isnan(fraction)) return kNaN;
  // One sample is every index's clamp (and 0 x inf would be NaN).
  if (ascending.size() == 1) return ascending.front();
  const double last = static_cast<double>(ascending.size() - 1);
  const double index = std::floor(last * fraction);
  // With 2000 samples and fraction 0.025 the index is floor(1999 x 0.025) = floor(49.975) = 49,
  // and fraction 0.975 gives 1949. A negative or oversized index clamps to the first or last
  // sample.
  return ascending[static_cast<std::size_t>(std::clamp(index, 0.0, last))];
}

Interval bootstrap_interval(double estimate, std::vector<double>& samples, double confidence) {
  // The sort reorders the caller's samples in place; the percentile lookups below need them
  // ascending.
  stable_merge_sort(samples, [](double a, double b) { return a < b; });
  // Splits the uncovered share evenly between both tails: confidence 0.95 leaves 0.025 below the
  // lower bound and takes the upper bound at fraction 0.975.
  const double tail = (1 - confidence) * 0.5;
  return Interval{.estimate = estimate,
                  .lower = sample_at(samples, tail),
                  .upper = sample_at(samples, 1 - tail)};
}

struct Intervals {
  Interval accuracy;
  Interval cost;
};

// Resamples the paired tasks with replacement; each resample gives one accuracy and one cost
// sample, every sum taken in draw order.
Intervals bootstrap(const PairedTasks& paired, const Intervals& estimates,
                    const PairedComparisonOptions& options) {
  const std::size_t count = paired.size();
  const auto count_value = static_cast<double>(count);
  std::vector<double> accuracy_samples;
  std::vector<double> cost_samples;
  // Reserve up front only for sample counts a caller can mean; larger ones grow as they go.
  const std::size_t expected_samples = std::min<std::uint64_t>(options.bootstrap_samples, 1 << 24);
  accuracy_samples.reserve(expected_samples);
  cost_samples.reserve(expected_samples);
  // One generator serves all resamples, with draws taken in sample order, then task order.
  // Changing either loop's order or length therefore changes every later sample.
  Mulberry32 generator(options.seed);
  for (std::uint64_t sample = 0; sample < options.bootstrap_samples; ++sample) {
    double candidate_pass = 0;
    double baseline_pass = 0;
    double candidate_cost = 0;
    double baseline_cost = 0;
    // Each resample draws as many tasks as there are pairs, with replacement, and takes both sides
    // from the same drawn task, which keeps the pairing.
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t drawn = generator.next_index(count);
      candidate_pass += paired.candidate_pass[drawn];
      baseline_pass += paired.baseline_pass[drawn];
      candidate_cost += paired.candidate_cost[drawn];
      baseline_cost += paired.baseline_cost[drawn];
    }
    // The resample's mean paired difference in pass rate, as a fraction (0.03 = 3 points).
    accuracy_samples.push_back((candidate_pass - baseline_pass) / count_value);
    // A side with no pass in this resample gets an infinite cost per success, which cost_ratio
    // maps to 0 or 1.
    cost_samples.push_back(cost_ratio(cost_per_success(candidate_cost, candidate_pass),
                                      cost_per_success(baseline_cost, baseline_pass)));
  }
  return Intervals{
      .accuracy =
          bootstrap_interval(estimates.accuracy.estimate, accuracy_samples, options.confidence),
      .cost = bootstrap_interval(estimates.cost.estimate, cost_samples, options.confidence)};
}

// Better needs the whole interval above zero, Worse needs all of it below minus the margin, and
// NonInferior needs the lower bound above minus the margin. With margin 0.02, [-0.01, 0.03] is
// NonInferior and [-0.05, 0.01] is Inconclusive. NaN bounds fail every comparison and fall through
// to Inconclusive.
Verdict judge_accuracy(const Interval& delta, double margin) {
  if (delta.lower > 0) return Verdict::Better;
  if (delta.upper < -margin) return Verdict::Worse;
  if (delta.lower > -margin) return Verdict::NonInferior;
  return Verdict::Inconclusive;
}

// Same scheme on a ratio where 1 means no change. With margin 0.1, an upper bound of 0.95 is
// Better, a lower bound of 1.2 is Worse, and [0.9, 1.05] is NonInferior because its upper bound is
// at most 1.1.
Verdict judge_cost(const Interval& ratio, double margin) {
  if (ratio.upper < 1) return Verdict::Better;
  if (ratio.lower > 1 + margin) return Verdict::Worse;
  if (ratio.upper <= 1 + margin) return Verdict::NonInferior;
  return Verdict::Inconclusive;
}

// Any Worse wins, then any Inconclusive. Only two conclusive, non-Worse verdicts reach the last
// checks, so Better with NonInferior gives Better.
Verdict overall_verdict(Verdict accuracy, Verdict cost) {
  if (accuracy == Verdict::Worse || cost == Verdict::Worse) return Verdict::Worse;
  if (accuracy == Verdict::Inconclusive || cost == Verdict::Inconclusive) {
    return Verdict::Inconclusive;
  }
  if (accuracy == Verdict::Better || cost == Verdict::Better) return Verdict::Better;
  return Verdict::NonInferior;
}

std::string points(double fraction) {
  // Scales a fraction to percentage points with a "pp" suffix, for the accuracy interval and
  // margin in the reasons.
  return to_fixed(fraction * 100, 1) + "pp";
}

void judge(PairedComparisonResult& result) {
  const PairedComparisonOptions& options = result.options;
  // Too few pairs skips the margin rules entirely: every verdict is Inconclusive and this is the
  // only reason added.
  if (result.paired_tasks < options.min_paired_tasks) {
    result.accuracy_verdict = Verdict::Inconclusive;
    result.cost_verdict = Verdict::Inconclusive;
    result.verdict = Verdict::Inconclusive;
    result.reasons.push_back(
        fmt::format("Only {} paired tasks (minimum {}); results are too noisy to judge.",
                    result.paired_tasks, options.min_paired_tasks));
    return;
  }
  result.accuracy_verdict = judge_accuracy(result.accuracy_delta, options.accuracy_margin);
  result.cost_verdict = judge_cost(result.cost_per_success_ratio, options.cost_margin);
  result.verdict = overall_verdict(result.accuracy_verdict, result.cost_verdict);

  // Reasons are appended in a fixed order: an accuracy regression, then a cost regression, then
  // inconclusive accuracy, then inconclusive cost. A Better or NonInferior metric adds none.
  if (result.accuracy_verdict == Verdict::Worse) {
    const Interval& delta = result.accuracy_delta;
    result.reasons.push_back(
        fmt::format("Accuracy is significantly lower: {} (CI {} to {}), beyond the {} margin.",
                    points(delta.estimate), points(delta.lower), points(delta.upper),
                    points(options.accuracy_margin)));
  }
  if (result.cost_verdict == Verdict::Worse) {
    const Interval& ratio = result.cost_per_success_ratio;
    result.reasons.push_back(fmt::format(
        "Cost per successful task is significantly higher: \u00d7{} (CI \u00d7{}\u2013\u00d7{}), "
        "beyond the +{}% margin.",
        to_fixed(ratio.estimate, 2), to_fixed(ratio.lower, 2), to_fixed(ratio.upper, 2),
        to_fixed(options.cost_margin * 100, 0)));
  }
  if (result.accuracy_verdict == Verdict::Inconclusive) {
    result.reasons.push_back(
        "Accuracy change is within noise; more tasks or repeats are needed to rule out a "
        "regression.");
  }
  if (result.cost_verdict == Verdict::Inconclusive) {
    result.reasons.push_back("Cost-per-success change is within noise.");
  }
}

}  // namespace

std::string_view to_text(Verdict verdict) {
  switch (verdict) {
    case Verdict::Better:
      return "BETTER";
    case Verdict::NonInferior:
      return "NON_INFERIOR";
    case Verdict::Worse:
      return "WORSE";
    case Verdict::Inconclusive:
      return "INCONCLUSIVE";
  }
  // Reached only for a value outside the four enumerators, which then reads as inconclusive.
  return "INCONCLUSIVE";
}

const TaskTally* TaskTallies::find(const std::string& task_id) const {
  const auto found = positions.find(task_id);
  // positions holds each task's index into tallies, as assigned by add.
  return found == positions.end() ? nullptr : &tallies[found->second];
}

std::uint32_t Mulberry32::next() {
  state_ += 0x6D2B79F5u;
  std::uint32_t t = (state_ ^ (state_ >> 15)) * (state_ | 1u);
  t = (t + (t ^ (t >> 7)) * (t | 61u)) ^ t;
  return t ^ (t >> 14);
}

std::size_t Mulberry32::next_index(std::size_t count) {
  // 0x1p-32 turns the 32-bit output into a fraction in [0, 1). For example, an output of 2^31 with
  // count 10 gives 0.5 x 10, which is index 5.
  const double scaled = static_cast<double>(next()) * 0x1p-32 * static_cast<double>(count);
  // The product stays below count for every count a list can have; the clamp only guards the
  // rounding of astronomically large counts.
  return std::min(static_cast<std::size_t>(scaled), count - 1);
}

void TaskTallies::add(const EvalTrial& trial) {
  // A trial without a usable task id cannot be paired, so it only raises the count.
  if (!trial.task_id || trial.task_id->empty()) {
    ++trials_without_task_id;
    return;
  }
  // The next free position is offered as the index, but only a new task id takes it. The id and an
  // empty tally are appended together, so task_ids, tallies and positions stay parallel.
  const auto [slot, inserted] = positions.try_emplace(*trial.task_id, task_ids.size());
  if (inserted) {
    task_ids.push_back(*trial.task_id);
    tallies.emplace_back();
  }
  TaskTally& tally = tallies[slot->second];
  ++tally.trial_count;
  if (trial.passed) ++tally.passed_count;
  tally.total_cost_usd += trial.cost_usd;
}

TaskTallies aggregate_task_trials(std::span<const EvalTrial> trials) {
  TaskTallies result;
  for (const EvalTrial& trial : trials) result.add(trial);
  return result;
}

std::expected<PairedComparisonResult, std::string> run_paired_comparison(
    std::span<const EvalTrial> candidate_trials, std::span<const EvalTrial> baseline_trials,
    const PairedComparisonOptions& options) {
  const TaskTallies candidate = aggregate_task_trials(candidate_trials);
  const TaskTallies baseline = aggregate_task_trials(baseline_trials);
  // Pairing is impossible when either side has no task id at all, and this is the only failure.
  // Sides that merely share no ids still succeed, with zero paired tasks.
  if (candidate.task_ids.empty() || baseline.task_ids.empty()) {
    return std::unexpected(
        "Paired comparison needs a taskId on each trial (test case / dataset example ID). "
        "Supported adapters fill it automatically; for custom JSON/CSV add a \"taskId\" / "
        "\"task_id\" field.");
  }

  const PairedTasks paired = pair_tasks(candidate, baseline);
  const std::size_t count = paired.size();

  PairedComparisonResult result;
  result.options = options;
  result.paired_tasks = count;
  // Each paired task is a distinct candidate id that the baseline also has, so count never exceeds
  // either side's task count and these subtractions cannot wrap.
  result.unpaired_candidate_tasks = candidate.task_ids.size() - count;
  result.unpaired_baseline_tasks = baseline.task_ids.size() - count;
  result.trials_without_task_id =
      candidate.trials_without_task_id + baseline.trials_without_task_id;

  // Without pairs there is nothing to average or resample, so fixed values are used. -1 to 1 spans
  // every possible difference of pass rates, and 0 to infinity spans every ratio. judge reports
  // too few tasks whenever min_paired_tasks is above zero.
  if (count == 0) {
    result.candidate = ArmSummary{0, kInfinity, 0};
    result.baseline = ArmSummary{0, kInfinity, 0};
    result.accuracy_delta = Interval{0, -1, 1};
    result.cost_per_success_ratio = Interval{1, 0, kInfinity};
  } else {
    result.candidate = summarise_arm(paired.candidate_pass, paired.candidate_cost);
    result.baseline = summarise_arm(paired.baseline_pass, paired.baseline_cost);
    Intervals estimates;
    // The mean of the per-task differences, the same statistic each bootstrap resample computes.
    estimates.accuracy.estimate =
        (sum_of(paired.candidate_pass) - sum_of(paired.baseline_pass)) / static_cast<double>(count);
    // Uses the full-data costs per success, so an infinite side maps through cost_ratio exactly as
    // in the resamples.
    estimates.cost.estimate =
        cost_ratio(result.candidate.cost_per_success_usd, result.baseline.cost_per_success_usd);
    const Intervals intervals = bootstrap(paired, estimates, options);
    result.accuracy_delta = intervals.accuracy;
    result.cost_per_success_ratio = intervals.cost;
  }

  judge(result);
  return result;
}

}  // namespace korvex

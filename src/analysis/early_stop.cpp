/*
 * Decides whether to stop evaluating a candidate configuration early, by comparing its trials with
 * reference results and fixed thresholds through Bayes factors. create_early_stop_monitor builds
 * the reference index, picks a default baseline and sets up the running tallies. Each
 * observe_trial then folds one candidate trial into the totals, the per-task outcomes and the
 * per-reference discordance counts, refreshing only the Bayes factors whose inputs changed.
 * evaluate_early_stop tests the budget, the thresholds and the reference comparisons in that order
 * against one shared threshold. The first decision that is not Continue is frozen and returned for
 * every later trial. The integrals behind the factors are taken by Simpson's rule over a
 * 2001-point grid in log space.
 */
#include "analysis/early_stop.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

#include <fmt/format.h>

#include "analysis/early_stop_state.h"
#include "analysis/paired_comparison.h"
#include "records/json_writer.h"
#include "records/number_text.h"

namespace korvex {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Must stay even: Simpson's rule pairs intervals, and log_simpson's weights end on 4 at index 1999
// and 1 at index 2000.
constexpr std::size_t kIntervals = 2000;
constexpr std::size_t kGridPoints = kIntervals + 1;
// Two-sided 99% normal quantile for the lower end of the mean cost per trial.
constexpr double kCostQuantile = 2.576;
// The memo of upper-half integrals is dropped when it reaches this many entries, which bounds
// its memory on very long runs; it only saves work, so clearing it changes no result.
constexpr std::size_t kMemoLimit = std::size_t{1} << 16;
// exp() of anything below this is exactly 0 (the smallest subnormal is e^-744.4), so such points
// add nothing to the Simpson sum and their exponential need not be taken. With many discordant
// pairs the integrand is a narrow peak and most of the grid lies below it.
constexpr double kExpUnderflow = -746.0;

// Composite Simpson's rule on logarithms: ln(h/3 * sum of w_i * exp(v_i)), scaled by the largest
// finite v_i so that the exponentials cannot overflow. Points whose v_i is not finite are left
// out.
double log_simpson(double h, const std::array<double, kGridPoints>& values) {
  double largest = -kInfinity;
  for (double value : values) {
    if (std::isfinite(value) && value > largest) largest = value;
  }
  // Every point is -infinity or not finite (an integrand that is 0 everywhere on the grid), so the
  // integral is 0 and its logarithm -infinity; exp() of that later gives a factor of 0.
  if (largest == -kInfinity) return -kInfinity;
  double sum = 0;
  for (std::size_t i = 0; i < kGridPoints; ++i) {
    const double value = values[i];
    if (!std::isfinite(value)) continue;
    const double shifted = value - largest;
    if (shifted < kExpUnderflow) continue;
    // Weights 1, 4, 2, 4, ..., 2, 4, 1. With every v_i = 0 the sum is 1 + 4*1000 + 2*999 + 1 =
    // 6000, and h*6000/3 = 2000h = b - a, the exact integral of 1 over [a, b].
    const double weight = (i == 0 || i == kIntervals) ? 1.0 : (i % 2 == 1 ? 4.0 : 2.0);
    sum += weight * std::exp(shifted);
  }
  return std::log(h * sum / 3) + largest;
}

// Built once, on first use, and shared by every monitor: the discordance integrals always run over
// [1/2, 1].
const LogBetaGrid& upper_half_grid() {
  static const LogBetaGrid grid = make_log_beta_grid(0.5, 1);
  return grid;
}

// ln of the integral over [1/2, 1] of p^c (1-p)^d, memoised per (c, d) in the running state,
// because the same discordance counts recur as trials arrive. At p = 1 the grid holds ln 0 =
// -infinity, which log_simpson skips when d > 0.
double upper_half_log_integral(EarlyStopRunningState& running, std::uint64_t c, std::uint64_t d) {
  const DiscordanceKey key{c, d};
  if (const auto found = running.upper_half_memo.find(key);
      found != running.upper_half_memo.end()) {
    return found->second;
  }
  const double value =
      log_beta_integral(upper_half_grid(), static_cast<double>(c), static_cast<double>(d));
  if (running.upper_half_memo.size() >= kMemoLimit) running.upper_half_memo.clear();
  running.upper_half_memo.emplace(key, value);
  return value;
}

// 2^(D+1) times the integral over [1/2, 1] of p^toward (1-p)^away: the evidence that discordant
// pairs lean towards `toward` against even odds.
double discordance_bayes_factor(std::uint64_t discordant, double log_integral) {
  constexpr double kLn2 = std::numbers::ln2_v<double>;
  // Uniform prior on [1/2, 1] (density 2) against p = 1/2, whose likelihood is 2^-D. With no
  // discordant pair the integral is 1/2 and the factor exactly 1. With 3 pairs all toward:
  // integral (1 - 1/16)/4 = 15/64, times 2^4, gives 3.75.
  return std::exp(static_cast<double>(discordant) * kLn2 + kLn2 + log_integral);
}

void refresh_bayes_factors(EarlyStopRunningState& running, ComparisonTally& tally) {
  const std::uint64_t against = tally.discordant_against;
  const std::uint64_t favor = tally.discordant_favor;
  const std::uint64_t discordant = against + favor;
  // `worse` puts the exponent on pairs where the reference passed and the candidate failed,
  // `better` on the reverse; both read the same memo, keyed by the ordered pair.
  tally.bayes_factor_worse =
      discordance_bayes_factor(discordant, upper_half_log_integral(running, against, favor));
  tally.bayes_factor_better =
      discordance_bayes_factor(discordant, upper_half_log_integral(running, favor, against));
}

// The evidence that the candidate's true success rate lies below x, from its passes and
// failures: the likelihood averaged over a rate uniform on [0, x] against the likelihood at x.
double success_rate_bayes_factor(double x, std::uint64_t passes, std::uint64_t failures,
                                 const LogBetaGrid* grid) {
  // A rate at or below 0 cannot be undercut, so there is no evidence. At or above 1, any failure
  // rules out a rate of 1 outright (infinite evidence), and with none the factor is 1.
  if (x <= 0) return 0;
  if (x >= 1) return failures == 0 ? 1 : kInfinity;
  const auto s = static_cast<double>(passes);
  const auto f = static_cast<double>(failures);
  const double log_x = std::log(x);
  // The grid is used only when x is the fixed minimum rate, whose grid over [0, x] is built once;
  // the cost test's x changes every call, so its logarithms are taken afresh.
  const double integral =
      grid != nullptr ? log_beta_integral(*grid, s, f) : log_beta_integral(0, x, s, f);
  // The averaged likelihood is the integral divided by the width x, against x^s (1-x)^f. With no
  // trials both are 1 and the factor is 1.
  return std::exp(integral - log_x - (s * log_x + f * std::log(1 - x)));
}

// Runs on every candidate trial, whether or not it has a task id, because passes and trial counts
// change each time.
void refresh_min_accuracy(EarlyStopMonitor& monitor) {
  if (!monitor.settings.min_success_rate) return;
  EarlyStopRunningState& running = *monitor.running;
  running.min_accuracy_bayes_factor =
      success_rate_bayes_factor(*monitor.settings.min_success_rate, monitor.candidate_passed,
                                monitor.candidate_trials - monitor.candidate_passed,
                                running.min_accuracy_grid ? &*running.min_accuracy_grid : nullptr);
}

// Each reference configuration with its tasks' majority pass and mean cost, in order of the
// configuration's first trial; configurations without a trial that has a task id are left out.
std::vector<ReferenceConfiguration> build_reference_index(
    std::span<const EvalTrial> reference_trials) {
  std::vector<std::pair<std::string, TaskTallies>> groups;
  std::unordered_map<std::string, std::size_t> group_positions;
  for (const EvalTrial& trial : reference_trials) {
    // Groups keep the order of each configuration's first trial; the map only finds a group's
    // slot.
    const auto [slot, new_group] = group_positions.try_emplace(trial.config_id, groups.size());
    if (new_group) groups.emplace_back(trial.config_id, TaskTallies{});
    groups[slot->second].second.add(trial);
  }

  std::vector<ReferenceConfiguration> index;
  for (auto& [config_id, tasks] : groups) {
    // A configuration with no task ids cannot be paired with the candidate, so it takes no part in
    // comparisons.
    if (tasks.task_ids.empty()) continue;
    ReferenceConfiguration config{.config_id = std::move(config_id), .tasks = {}};
    for (std::size_t i = 0; i < tasks.task_ids.size(); ++i) {
      const TaskTally& tally = tasks.tallies[i];
      config.tasks.insert(
          tasks.task_ids[i],
          TaskOutcome{.passed = 2 * tally.passed_count >= tally.trial_count,
                      .cost_usd = tally.total_cost_usd / static_cast<double>(tally.trial_count)});
    }
    index.push_back(std::move(config));
  }
  return index;
}

bool has_task_id(const EvalTrial& trial) {
  return trial.task_id && !trial.task_id->empty();
}

// Records one candidate trial in the totals, the cost list, the task map and the comparisons.
void record_candidate_trial(EarlyStopMonitor& monitor, const EvalTrial& trial) {
  // Spend, trial and pass counts take every candidate trial, including repeats of a task and
  // trials without a task id; only the pairing below is limited to a task's first outcome.
  monitor.candidate_spend_usd += trial.cost_usd;
  ++monitor.candidate_trials;
  if (trial.passed) ++monitor.candidate_passed;
  monitor.candidate_costs.push_back(trial.cost_usd);
  refresh_min_accuracy(monitor);

  if (!has_task_id(trial)) return;
  const TaskOutcome outcome{.passed = trial.passed, .cost_usd = trial.cost_usd};
  // A repeated task id keeps its first outcome and adds nothing to the comparisons, so each task
  // is paired at most once with each reference.
  if (!monitor.candidate_outcomes.insert(*trial.task_id, outcome)) return;

  EarlyStopRunningState& running = *monitor.running;
  // Summed over first outcomes only, so candidate_avg_cost_per_task divides it by the number of
  // distinct tasks.
  running.candidate_outcome_cost_sum += outcome.cost_usd;
  for (std::size_t i = 0; i < monitor.reference_index.size(); ++i) {
    const TaskOutcome* reference = monitor.reference_index[i].tasks.find(*trial.task_id);
    if (reference == nullptr) continue;
    ComparisonTally& tally = running.tallies[i];
    ++tally.paired_tasks;
    if (outcome.passed) ++tally.candidate_passes;
    if (reference->passed) ++tally.reference_passes;
    tally.reference_cost_sum += reference->cost_usd;
    if (reference->passed != outcome.passed) {
      // Reference passed and candidate failed counts against the candidate, the reverse in its
      // favour; tasks where both agree change no factor, so the factors are refreshed only here.
      ++(reference->passed ? tally.discordant_against : tally.discordant_favor);
      refresh_bayes_factors(running, tally);
    }
  }
}

// Zero, not NaN, when nothing has been counted yet, so that an empty comparison still prints as
// 0.0%.
double ratio_or_zero(double numerator, std::uint64_t count) {
  return count == 0 ? 0 : numerator / static_cast<double>(count);
}

ReferenceComparison make_comparison(const ReferenceConfiguration& config,
                                    const ComparisonTally& tally, double threshold) {
  const std::uint64_t paired = tally.paired_tasks;
  return ReferenceComparison{
      .reference = config.config_id,
      .paired_tasks = paired,
      .candidate_success_rate = ratio_or_zero(static_cast<double>(tally.candidate_passes), paired),
      .reference_success_rate = ratio_or_zero(static_cast<double>(tally.reference_passes), paired),
      .reference_avg_cost_per_task_usd = ratio_or_zero(tally.reference_cost_sum, paired),
      .discordant_against = tally.discordant_against,
      .discordant_favor = tally.discordant_favor,
      .bayes_factor_worse = tally.bayes_factor_worse,
      .bayes_factor_better = tally.bayes_factor_better,
      .threshold = threshold};
}

// The cost test: t is the success rate the candidate needs to stay within the cost limit, taken
// at the lower end of the 99% interval of its mean cost per trial.
ThresholdCheck cost_check(const EarlyStopMonitor& monitor, double limit, double threshold) {
  const std::uint64_t n = monitor.candidate_trials;
  const auto count = static_cast<double>(n);
  // The spend is the sum of candidate_costs, taken in the same order.
  const double mean = monitor.candidate_spend_usd / count;
  double squares = 0;
  for (double cost : monitor.candidate_costs) squares += (cost - mean) * (cost - mean);
  // Sample variance (n - 1) over n, the squared standard error of the mean. The caller runs this
  // test only from two trials on, so count - 1 is never 0.
  const double standard_error = std::sqrt(squares / (count - 1) / count);
  const double lower = std::max(mean - kCostQuantile * standard_error, 0.0);
  // The success rate at which the mean cost per trial divided by that rate equals the limit. Mean
  // lower bound $0.002 against a $0.01 limit tests 0.2: strong evidence that the rate lies below
  // 0.2 means the cost per success is above the limit. A lower bound of 0 tests 0 and gives a
  // factor of 0.
  const double tested = lower / limit;
  return ThresholdCheck{
      .kind = ThresholdKind::MaxCostPerSuccess,
      .limit = limit,
      .tested_success_rate = tested,
      .bayes_factor = success_rate_bayes_factor(tested, monitor.candidate_passed,
                                                n - monitor.candidate_passed, nullptr),
      .threshold = threshold};
}

std::string percent(double rate) {
  // A rate of 0.1234 prints as "12.3%".
  return to_fixed(rate * 100, 1) + "%";
}

double candidate_cost_per_success(const EarlyStopMonitor& monitor) {
  if (monitor.candidate_passed > 0) {
    return monitor.candidate_spend_usd / static_cast<double>(monitor.candidate_passed);
  }
  // Infinite once any trial ran without a pass; 0 only before the first candidate trial.
  return monitor.candidate_trials > 0 ? kInfinity : 0;
}

double candidate_success_rate(const EarlyStopMonitor& monitor) {
  return ratio_or_zero(static_cast<double>(monitor.candidate_passed), monitor.candidate_trials);
}

double candidate_avg_cost_per_task(const EarlyStopMonitor& monitor) {
  return ratio_or_zero(monitor.running->candidate_outcome_cost_sum,
                       monitor.candidate_outcomes.size());
}

std::optional<double> estimated_savings(const EarlyStopMonitor& monitor) {
  if (!monitor.settings.total_tasks) return std::nullopt;
  const std::uint64_t n = monitor.candidate_trials;
  // The larger of distinct tasks and trials counts as work done. With 100 tasks, 20 trials over 18
  // tasks and $1 spent: 80 remaining times $0.05 gives $4.
  const std::uint64_t done = std::max<std::uint64_t>(monitor.candidate_outcomes.size(), n);
  const std::uint64_t total = *monitor.settings.total_tasks;
  const std::uint64_t remaining = total > done ? total - done : 0;
  // Checked after the clamp but before the division, so a stop before any candidate trial reports
  // zero savings, not NaN.
  if (n == 0) return 0.0;
  return static_cast<double>(remaining) * monitor.candidate_spend_usd / static_cast<double>(n);
}

struct Stop {
  EarlyStopAction action;
  std::string message;
  // The config id of the reference that caused the stop; absent for budget and threshold stops.
  std::optional<std::string> reference;
};

std::optional<Stop> threshold_stop(const EarlyStopMonitor& monitor,
                                   const std::vector<ThresholdCheck>& thresholds,
                                   double threshold) {
  // Thresholds are judged only once the candidate has as many trials as min_paired_tasks asks of
  // paired comparisons.
  if (monitor.candidate_trials < monitor.min_paired_tasks) return std::nullopt;
  for (const ThresholdCheck& check : thresholds) {
    // Written as a negation so that a NaN factor, which compares false both ways, never stops the
    // run.
    if (!(check.bayes_factor >= threshold)) continue;
    // Checks come in the order evaluate_early_stop built them: minimum accuracy before cost, so
    // the first check past the threshold decides.
    if (check.kind == ThresholdKind::MinAccuracy) {
      return Stop{EarlyStopAction::StopBelowMinAccuracy,
                  fmt::format("Success rate is significantly below the {} minimum ({} over {} "
                              "trials).",
                              percent(check.limit), percent(candidate_success_rate(monitor)),
                              monitor.candidate_trials),
                  std::nullopt};
    }
    // Without a successful task the cost per successful task is infinite: say so instead.
    const double cost = candidate_cost_per_success(monitor);
    const std::string observed = std::isinf(cost) ? std::string("no successful task")
                                                  : fmt::format("${}", to_fixed(cost, 4));
    return Stop{EarlyStopAction::StopAboveMaxCostPerSuccess,
                fmt::format("Cost per successful task is significantly above the ${} limit ({} "
                            "over {} trials).",
                            to_fixed(check.limit, 4), observed, monitor.candidate_trials),
                std::nullopt};
  }
  return std::nullopt;
}

std::optional<Stop> comparison_stop(const EarlyStopMonitor& monitor,
                                    const std::vector<ReferenceComparison>& comparisons,
                                    double threshold) {
  const std::optional<std::string>& baseline = monitor.settings.baseline_config_id;
  const double candidate_avg_cost = candidate_avg_cost_per_task(monitor);
  for (const ReferenceComparison& comparison : comparisons) {
    // Each reference needs its own count of shared tasks before it can stop the run.
    if (comparison.paired_tasks < monitor.min_paired_tasks) continue;
    const std::string candidate_rate = percent(comparison.candidate_success_rate);
    const std::string reference_rate = percent(comparison.reference_success_rate);
    if (baseline && comparison.reference == *baseline) {
      if (comparison.bayes_factor_worse >= threshold) {
        return Stop{EarlyStopAction::StopWorseThanBaseline,
                    fmt::format("Candidate is significantly less accurate than baseline \"{}\" "
                                "({} vs {} on {} shared tasks).",
                                comparison.reference, candidate_rate, reference_rate,
                                comparison.paired_tasks),
                    comparison.reference};
      }
      if (monitor.settings.stop_when_better && comparison.bayes_factor_better >= threshold) {
        return Stop{EarlyStopAction::StopBetterThanBaseline,
                    fmt::format("Candidate is significantly more accurate than baseline \"{}\" "
                                "({} vs {}).",
                                comparison.reference, candidate_rate, reference_rate),
                    comparison.reference};
      }
      // The baseline is never tested for being cheaper; it can only stop the run as worse, or as
      // better when stop_when_better is set.
      continue;
    }
    if (comparison.bayes_factor_worse >= threshold &&
        candidate_avg_cost >= comparison.reference_avg_cost_per_task_usd) {
      return Stop{EarlyStopAction::StopDominatedByCheaper,
                  fmt::format("Candidate is significantly less accurate than \"{}\" ({} vs {}), "
                              "which also costs less per task (${} vs ${}).",
                              comparison.reference, candidate_rate, reference_rate,
                              to_fixed(comparison.reference_avg_cost_per_task_usd, 4),
                              to_fixed(candidate_avg_cost, 4)),
                  comparison.reference};
    }
  }
  return std::nullopt;
}

}  // namespace

std::string_view to_text(EarlyStopAction action) {
  switch (action) {
    case EarlyStopAction::Continue:
      return "CONTINUE";
    case EarlyStopAction::StopBudgetExceeded:
      return "STOP_BUDGET_EXCEEDED";
    case EarlyStopAction::StopBelowMinAccuracy:
      return "STOP_BELOW_MIN_ACCURACY";
    case EarlyStopAction::StopAboveMaxCostPerSuccess:
      return "STOP_ABOVE_MAX_COST_PER_SUCCESS";
    case EarlyStopAction::StopWorseThanBaseline:
      return "STOP_WORSE_THAN_BASELINE";
    case EarlyStopAction::StopDominatedByCheaper:
      return "STOP_DOMINATED_BY_CHEAPER";
    case EarlyStopAction::StopBetterThanBaseline:
      return "STOP_BETTER_THAN_BASELINE";
  }
  // Reached only for a value outside the enumerators.
  return "CONTINUE";
}

std::string_view to_text(ThresholdKind kind) {
  return kind == ThresholdKind::MinAccuracy ? "MIN_ACCURACY" : "MAX_COST_PER_SUCCESS";
}

EarlyStopRunningStateHolder::EarlyStopRunningStateHolder()
    : state_(std::make_unique<EarlyStopRunningState>()) {}

// A deep copy, so a copied monitor's memo and tallies evolve apart from the original's.
EarlyStopRunningStateHolder::EarlyStopRunningStateHolder(const EarlyStopRunningStateHolder& other)
    : state_(std::make_unique<EarlyStopRunningState>(*other)) {}

// A moved-from holder, like a moved-from monitor, may only be assigned to or destroyed.
EarlyStopRunningStateHolder::EarlyStopRunningStateHolder(
    EarlyStopRunningStateHolder&& other) noexcept
    : state_(std::exchange(other.state_, nullptr)) {}

EarlyStopRunningStateHolder& EarlyStopRunningStateHolder::operator=(
    const EarlyStopRunningStateHolder& other) {
  // The new state is fully built before the old one is released, so a failed copy leaves this
  // holder unchanged.
  if (this != &other) state_ = std::make_unique<EarlyStopRunningState>(*other);
  return *this;
}

EarlyStopRunningStateHolder& EarlyStopRunningStateHolder::operator=(
    EarlyStopRunningStateHolder&& other) noexcept {
  // A swap, not a release: `other` ends up holding this holder's former state.
  std::swap(state_, other.state_);
  return *this;
}

EarlyStopRunningStateHolder::~EarlyStopRunningStateHolder() = default;

const TaskOutcome* TaskOutcomeIndex::find(const std::string& task_id) const {
  const auto found = positions.find(task_id);
  // The pointer aims into `outcomes`; a later insert may reallocate that vector, so it must not be
  // kept across inserts.
  return found == positions.end() ? nullptr : &outcomes[found->second];
}

bool TaskOutcomeIndex::insert(const std::string& task_id, TaskOutcome outcome) {
  const auto [slot, inserted] = positions.try_emplace(task_id, task_ids.size());
  // A duplicate task id keeps its first outcome and reports false, which record_candidate_trial
  // uses to skip the pairing.
  if (!inserted) return false;
  task_ids.push_back(task_id);
  outcomes.push_back(outcome);
  return true;
}

LogBetaGrid make_log_beta_grid(double a, double b) {
  LogBetaGrid grid{.a = a,
                   .b = b,
                   .h = (b - a) / static_cast<double>(kIntervals),
                   .log_x = {},
                   .log_one_minus_x = {}};
  grid.log_x.resize(kGridPoints);
  grid.log_one_minus_x.resize(kGridPoints);
  for (std::size_t i = 0; i < kGridPoints; ++i) {
    // The grid holds logarithms only. At x = 0 or x = 1 one of them is -infinity, which
    // log_beta_integral leaves out when its exponent is 0 and log_simpson skips otherwise.
    const double x = a + static_cast<double>(i) * grid.h;
    grid.log_x[i] = std::log(x);
    grid.log_one_minus_x[i] = std::log(1 - x);
  }
  return grid;
}

double log_beta_integral(const LogBetaGrid& grid, double c, double d) {
  std::array<double, kGridPoints> values;
  for (std::size_t i = 0; i < kGridPoints; ++i) {
    // A zero exponent leaves its term out, so that 0 * ln 0 never arises.
    const double left = c > 0 ? c * grid.log_x[i] : 0.0;
    const double right = d > 0 ? d * grid.log_one_minus_x[i] : 0.0;
    values[i] = left + right;
  }
  return log_simpson(grid.h, values);
}

// The same integral as the grid overload, taking its logarithms on each call for limits that
// change between calls.
double log_beta_integral(double a, double b, double c, double d) {
  const double h = (b - a) / static_cast<double>(kIntervals);
  std::array<double, kGridPoints> values;
  for (std::size_t i = 0; i < kGridPoints; ++i) {
    const double x = a + static_cast<double>(i) * h;
    const double left = c > 0 ? c * std::log(x) : 0.0;
    const double right = d > 0 ? d * std::log(1 - x) : 0.0;
    values[i] = left + right;
  }
  return log_simpson(h, values);
}

std::expected<EarlyStopMonitor, std::string> create_early_stop_monitor(
    std::span<const EvalTrial> reference_trials, EarlyStopSettings settings) {
  std::vector<ReferenceConfiguration> index = build_reference_index(reference_trials);
  // A monitor with no paired references and no threshold could never stop the run, so it is
  // refused; a spend limit alone is enough.
  if (index.empty() && !settings.min_success_rate && !settings.max_cost_per_success_usd &&
      !settings.max_spend_usd) {
    return std::unexpected(
        "Early stopping needs reference results with taskIds (e.g. the last baseline run) "
        "and/or a threshold (min success rate, max cost per success, max spend).");
  }
  // A single reference configuration is taken as the baseline when none is named.
  if (!settings.baseline_config_id && index.size() == 1) {
    settings.baseline_config_id = index.front().config_id;
  }
  if (settings.baseline_config_id) {
    const std::string& baseline = *settings.baseline_config_id;
    const bool found = std::any_of(index.begin(), index.end(), [&](const auto& config) {
      return config.config_id == baseline;
    });
    if (!found) {
      return std::unexpected(
          fmt::format("Baseline config \"{}\" not found in reference results.", baseline));
    }
  }

  EarlyStopMonitor monitor;
  // Alpha and min_paired_tasks are read before `settings` is moved into the monitor below;
  // reversing the order would read moved-from options.
  monitor.alpha = settings.alpha.value_or(kDefaultEarlyStopAlpha);
  monitor.min_paired_tasks = settings.min_paired_tasks.value_or(kDefaultEarlyStopMinPairedTasks);
  monitor.settings = std::move(settings);
  monitor.reference_index = std::move(index);

  EarlyStopRunningState& running = *monitor.running;
  running.tallies.resize(monitor.reference_index.size());
  // With all counts at zero each factor comes out exactly 1, so a fresh monitor shows no evidence
  // either way.
  for (ComparisonTally& tally : running.tallies) refresh_bayes_factors(running, tally);
  // The grid spans [0, rate] and is built only for a rate strictly inside (0, 1);
  // success_rate_bayes_factor answers rates at the ends without it.
  if (const auto& rate = monitor.settings.min_success_rate; rate && *rate > 0 && *rate < 1) {
    running.min_accuracy_grid = make_log_beta_grid(0, *rate);
  }
  refresh_min_accuracy(monitor);
  return monitor;
}

EarlyStopDecision observe_trial(EarlyStopMonitor& monitor, const EvalTrial& trial) {
  // Once stopped, the same decision is returned and the trial is not recorded.
  if (monitor.frozen_decision) return *monitor.frozen_decision;
  if (!monitor.settings.candidate_config_id) {
    // Without a named candidate, the configuration of the first observed trial becomes the
    // candidate for the rest of the run.
    monitor.settings.candidate_config_id = trial.config_id;
  }
  if (trial.config_id == *monitor.settings.candidate_config_id) {
    record_candidate_trial(monitor, trial);
  }
  // Trials of other configurations change no tally but still yield a fresh decision.
  EarlyStopDecision decision = evaluate_early_stop(monitor);
  if (decision.action != EarlyStopAction::Continue) monitor.frozen_decision = decision;
  return decision;
}

EarlyStopDecision evaluate_early_stop(const EarlyStopMonitor& monitor) {
  const EarlyStopSettings& settings = monitor.settings;
  std::size_t test_count = monitor.reference_index.size();
  if (settings.min_success_rate) ++test_count;
  if (settings.max_cost_per_success_usd) ++test_count;
  if (test_count == 0) test_count = 1;
  // One threshold is shared by every test and scaled by how many there are: with an alpha of 0.05,
  // two references and a minimum rate, 3 / 0.05 = 60. With no test at all the count stays 1, so
  // the division still has a test to scale.
  const double threshold = static_cast<double>(test_count) / monitor.alpha;

  std::vector<ReferenceComparison> comparisons;
  comparisons.reserve(monitor.reference_index.size());
  for (std::size_t i = 0; i < monitor.reference_index.size(); ++i) {
    comparisons.push_back(
        make_comparison(monitor.reference_index[i], monitor.running->tallies[i], threshold));
  }

  std::vector<ThresholdCheck> thresholds;
  if (settings.min_success_rate) {
    const double rate = *settings.min_success_rate;
    thresholds.push_back(ThresholdCheck{.kind = ThresholdKind::MinAccuracy,
                                        .limit = rate,
                                        .tested_success_rate = rate,
                                        .bayes_factor = monitor.running->min_accuracy_bayes_factor,
                                        .threshold = threshold});
  }
  // The cost test needs two trials for its standard error; before that it is left out of the
  // decision altogether.
  if (settings.max_cost_per_success_usd && monitor.candidate_trials >= 2) {
    thresholds.push_back(cost_check(monitor, *settings.max_cost_per_success_usd, threshold));
  }

  std::optional<Stop> stop;
  // The budget comes first and, unlike the other tests, needs no minimum trial count.
  if (settings.max_spend_usd && monitor.candidate_spend_usd >= *settings.max_spend_usd) {
    stop = Stop{EarlyStopAction::StopBudgetExceeded,
                fmt::format("Eval spend reached the ${} budget after {} trials (${}).",
                            to_fixed(*settings.max_spend_usd, 2), monitor.candidate_trials,
                            to_fixed(monitor.candidate_spend_usd, 4)),
                std::nullopt};
  }
  if (!stop) stop = threshold_stop(monitor, thresholds, threshold);
  if (!stop) stop = comparison_stop(monitor, comparisons, threshold);
  if (!stop) {
    // A Continue decision carries no reference and no savings estimate.
    return assemble_early_stop_decision(monitor, EarlyStopAction::Continue,
                                        "No significant difference yet; keep evaluating.",
                                        std::nullopt, std::nullopt, thresholds, comparisons);
  }
  return assemble_early_stop_decision(monitor, stop->action, std::move(stop->message),
                                      std::move(stop->reference), estimated_savings(monitor),
                                      thresholds, comparisons);
}

EarlyStopDecision current_early_stop_decision(const EarlyStopMonitor& monitor) {
  // Evaluates without freezing, so it leaves the monitor unchanged.
  return monitor.frozen_decision ? *monitor.frozen_decision : evaluate_early_stop(monitor);
}

EarlyStopDecision assemble_early_stop_decision(
    const EarlyStopMonitor& monitor, EarlyStopAction action, std::string message,
    std::optional<std::string> reference, std::optional<double> estimated_savings_usd,
    const std::vector<ThresholdCheck>& thresholds,
    const std::vector<ReferenceComparison>& comparisons) {
  std::uint64_t paired_tasks = 0;
  for (const ReferenceComparison& comparison : comparisons) {
    // The most shared tasks with any one reference, not their sum over references.
    paired_tasks = std::max(paired_tasks, comparison.paired_tasks);
  }
  return EarlyStopDecision{.action = action,
                           .message = std::move(message),
                           .reference = std::move(reference),
                           .estimated_savings_usd = estimated_savings_usd,
                           .paired_tasks = paired_tasks,
                           .candidate_tasks = monitor.candidate_outcomes.size(),
                           .candidate_trials = monitor.candidate_trials,
                           .candidate_spend_usd = monitor.candidate_spend_usd,
                           .candidate_avg_cost_per_task_usd = candidate_avg_cost_per_task(monitor),
                           .candidate_success_rate = candidate_success_rate(monitor),
                           .candidate_cost_per_success_usd = candidate_cost_per_success(monitor),
                           .thresholds = thresholds,
                           .comparisons = comparisons};
}

boost::json::object early_stop_decision_to_json(const EarlyStopDecision& decision) {
  boost::json::object json;
  // Members are written in this insertion order, which fixes their order in the output text.
  json["candidateTrials"] = decision.candidate_trials;
  add_number_field(json, "candidateSuccessRate", decision.candidate_success_rate);
  add_number_field(json, "candidateCostPerSuccessUsd", decision.candidate_cost_per_success_usd);
  boost::json::array thresholds;
  for (const ThresholdCheck& check : decision.thresholds) {
    boost::json::object item;
    item["kind"] = to_text(check.kind);
    add_number_field(item, "limit", check.limit);
    add_number_field(item, "testedSuccessRate", check.tested_success_rate);
    add_number_field(item, "bayesFactor", check.bayes_factor);
    add_number_field(item, "threshold", check.threshold);
    thresholds.push_back(std::move(item));
  }
  json["thresholds"] = std::move(thresholds);
  json["pairedTasks"] = decision.paired_tasks;
  json["candidateTasks"] = decision.candidate_tasks;
  add_number_field(json, "candidateSpendUsd", decision.candidate_spend_usd);
  add_number_field(json, "candidateAvgCostPerTaskUsd", decision.candidate_avg_cost_per_task_usd);
  boost::json::array comparisons;
  for (const ReferenceComparison& comparison : decision.comparisons) {
    boost::json::object item;
    item["reference"] = comparison.reference;
    item["pairedTasks"] = comparison.paired_tasks;
    add_number_field(item, "candidateSuccessRate", comparison.candidate_success_rate);
    add_number_field(item, "referenceSuccessRate", comparison.reference_success_rate);
    add_number_field(item, "referenceAvgCostPerTaskUsd",
                     comparison.reference_avg_cost_per_task_usd);
    item["discordantAgainst"] = comparison.discordant_against;
    item["discordantFavor"] = comparison.discordant_favor;
    add_number_field(item, "bayesFactorWorse", comparison.bayes_factor_worse);
    add_number_field(item, "bayesFactorBetter", comparison.bayes_factor_better);
    add_number_field(item, "threshold", comparison.threshold);
    comparisons.push_back(std::move(item));
  }
  json["comparisons"] = std::move(comparisons);
  json["action"] = to_text(decision.action);
  add_optional_text_field(json, "reference", decision.reference);
  add_optional_number_field(json, "estimatedSavingsUsd", decision.estimated_savings_usd);
  json["message"] = decision.message;
  return json;
}

}  // namespace korvex

/*
 * Tests the early-stop monitor. create_early_stop_monitor builds a per-configuration index of
 * reference task outcomes, observe_trial feeds each candidate trial and re-evaluates, and the
 * first decision other than CONTINUE freezes the monitor so that later trials change nothing.
 * ScratchMonitor recomputes every figure from its plain lists on each trial, and a randomized test
 * requires the incremental monitor to match it bit for bit. The other tests pin down the
 * construction errors, each stop action with its message, the threshold tests, estimated savings,
 * the JSON layout and the log-space quadrature behind the Bayes factors.
 */
#include "analysis/early_stop.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "analysis/early_stop_state.h"
#include "records/json_writer.h"
#include "support/trials.h"

namespace korvex {
namespace {

using testing::trial;

// Infinite costs per success and infinite Bayes factors appear as expected values below.
constexpr double kInf = std::numeric_limits<double>::infinity();

// The error given when the reference has no configuration with a usable task id and no threshold
// is set; a maximum spend alone is enough to avoid it.
const char* const kNoReferenceMessage =
    "Early stopping needs reference results with taskIds (e.g. the last baseline run) and/or a "
    "threshold (min success rate, max cost per success, max spend).";

// `count` trials of one configuration on tasks t0, t1, ..., each passing or not, at one cost.
std::vector<EvalTrial> run_of(const std::string& config, int count, bool passed, double cost) {
  // Every run uses the same ids t0, t1, ..., so a candidate run pairs task by task with a
  // reference run of at least as many trials.
  std::vector<EvalTrial> trials;
  for (int i = 0; i < count; ++i)
    trials.push_back(trial({.task_id = fmt::format("t{}", i),
                            .config_id = config,
                            .cost_usd = cost,
                            .passed = passed}));
  return trials;
}

EarlyStopMonitor make_monitor(const std::vector<EvalTrial>& reference,
                              const EarlyStopSettings& settings) {
  // A failed creation is reported as a test failure with its message, and a default monitor is
  // returned so the test can go on.
  auto monitor = create_early_stop_monitor(reference, settings);
  EXPECT_TRUE(monitor.has_value()) << (monitor ? "" : monitor.error());
  return monitor ? std::move(*monitor) : EarlyStopMonitor{};
}

// Feeds the trials in order and gives the decision after the last one.
EarlyStopDecision feed(EarlyStopMonitor& monitor, const std::vector<EvalTrial>& trials) {
  // Starting from evaluate_early_stop makes an empty list give the decision before any trial; once
  // the monitor freezes, observe_trial keeps giving the frozen decision.
  EarlyStopDecision decision = evaluate_early_stop(monitor);
  for (const EvalTrial& t : trials) decision = observe_trial(monitor, t);
  return decision;
}

std::string json_text(const EarlyStopDecision& decision) {
  return to_json_text(early_stop_decision_to_json(decision), false);
}

// ---------------------------------------------------------------------------------------------
// A from-scratch evaluation that follows the published rules literally: every figure is
// recomputed from the candidate's task map, cost list and the reference index, and every
// integral is evaluated afresh. The monitor's incremental state must reproduce it bit for bit.

double scratch_log_beta_integral(double a, double b, double c, double d) {
  // Simpson's rule on 2000 intervals over [a, b] for the log of x^c (1 − x)^d; a zero exponent
  // contributes 0 rather than 0 × log 0, which would be NaN at an endpoint.
  const double h = (b - a) / 2000;
  std::vector<double> v(2001);
  for (int i = 0; i <= 2000; ++i) {
    const double x = a + i * h;
    v[i] = (c > 0 ? c * std::log(x) : 0.0) + (d > 0 ? d * std::log(1 - x) : 0.0);
  }
  double m = -kInf;
  for (double value : v) {
    // Points whose log is infinite (x = 0 or 1 under a positive exponent) are left out of both the
    // maximum and the sum.
    if (std::isfinite(value) && value > m) m = value;
  }
  // With no finite point, the integral counts as 0 and its log as -inf.
  if (m == -kInf) return -kInf;
  double sum = 0;
  for (int i = 0; i <= 2000; ++i) {
    if (!std::isfinite(v[i])) continue;
    // The weights run 1, 4, 2, 4, ..., 2, 4, 1: odd points get 4, inner even points 2, the two
    // ends 1, which needs the even count of 2000 intervals.
    const double w = (i == 0 || i == 2000) ? 1 : (i % 2 == 1 ? 4 : 2);
    // Subtracting the largest log keeps exp from underflowing for large exponents; m is added back
    // after the log.
    sum += w * std::exp(v[i] - m);
  }
  // Example: c = d = 0 on [0, 1] makes every v 0, the weights sum to 1 + 4000 + 1998 + 1 = 6000,
  // and h × 6000 / 3 = 1, whose log is 0; on [0.5, 1] h halves and the result is log 0.5.
  return std::log(h * sum / 3) + m;
}

// The average of x'^s (1 − x')^f over x' uniform on [0, x], divided by its value at x'=x. Outside
// (0, 1) it is fixed: 0 for x ≤ 0, and for x ≥ 1 it is 1 when every trial passed (none included)
// and infinite otherwise. Example: x = 0.5, s = 1, n = 2 gives (1/12 / 0.5) / 0.25 = 2/3.
double scratch_rate_factor(double x, std::uint64_t s, std::uint64_t n) {
  const std::uint64_t f = n - s;
  if (x <= 0) return 0;
  if (x >= 1) return s == n ? 1 : kInf;
  return std::exp(scratch_log_beta_integral(0, x, s, f) - std::log(x) -
                  (s * std::log(x) + f * std::log(1 - x)));
}

// Keeps the state in plain lists: index holds, per reference configuration, each task with its
// majority outcome and mean cost; outcomes holds the first trial of each candidate task; costs
// holds every candidate trial's cost; frozen holds the first stop decision.
struct ScratchMonitor {
  using Tasks = std::vector<std::pair<std::string, TaskOutcome>>;
  EarlyStopSettings settings;
  std::vector<std::pair<std::string, Tasks>> index;
  Tasks outcomes;
  std::vector<double> costs;
  double spend = 0;
  std::uint64_t n = 0;
  std::uint64_t s = 0;
  std::optional<EarlyStopDecision> frozen;

  static const TaskOutcome* find(const Tasks& tasks, const std::string& id) {
    for (const auto& [task, outcome] : tasks) {
      if (task == id) return &outcome;
    }
    return nullptr;
  }

  ScratchMonitor(const std::vector<EvalTrial>& reference, EarlyStopSettings given)
      : settings(std::move(given)) {
    // Configurations are taken in order of first appearance; one whose trials all lack a task id
    // is dropped at the tasks.empty() check and never enters the index.
    std::vector<std::string> configs;
    for (const EvalTrial& t : reference) {
      if (std::find(configs.begin(), configs.end(), t.config_id) == configs.end()) {
        configs.push_back(t.config_id);
      }
    }
    for (const std::string& config : configs) {
      std::vector<std::string> tasks;
      for (const EvalTrial& t : reference) {
        if (t.config_id != config || !t.task_id || t.task_id->empty()) continue;
        if (std::find(tasks.begin(), tasks.end(), *t.task_id) == tasks.end()) {
          tasks.push_back(*t.task_id);
        }
      }
      if (tasks.empty()) continue;
      Tasks entries;
      for (const std::string& task : tasks) {
        std::uint64_t count = 0;
        std::uint64_t passed = 0;
        double cost = 0;
        for (const EvalTrial& t : reference) {
          if (t.config_id != config || t.task_id != task) continue;
          ++count;
          passed += t.passed;
          cost += t.cost_usd;
        }
        // A task counts as passed when at least half of its trials passed, so a tie passes: 1 of 3
        // fails, 1 of 2 passes. Its cost is the mean, for example (0.25 + 0.5 + 0.75) / 3 = 0.5.
        entries.emplace_back(task, TaskOutcome{2 * passed >= count, cost / count});
      }
      index.emplace_back(config, std::move(entries));
    }
    // A sole indexed configuration becomes the baseline when none was given; with two or more,
    // none is chosen.
    if (!settings.baseline_config_id && index.size() == 1) {
      settings.baseline_config_id = index[0].first;
    }
  }

  EarlyStopDecision observe(const EvalTrial& t) {
    // Once frozen, trials are not counted at all and the stored decision is returned as is.
    if (frozen) return *frozen;
    // The first trial observed names the candidate when the settings did not; trials of any other
    // configuration change no figure but still cause an evaluation.
    if (!settings.candidate_config_id) settings.candidate_config_id = t.config_id;
    if (t.config_id == *settings.candidate_config_id) {
      spend += t.cost_usd;
      ++n;
      s += t.passed;
      costs.push_back(t.cost_usd);
      // Only the first trial of a task becomes its outcome; later ones still add to spend, counts
      // and costs. Trials with a missing or empty task id are counted the same way but never
      // paired.
      if (t.task_id && !t.task_id->empty() && find(outcomes, *t.task_id) == nullptr) {
        outcomes.emplace_back(*t.task_id, TaskOutcome{t.passed, t.cost_usd});
      }
    }
    EarlyStopDecision decision = evaluate();
    if (decision.action != EarlyStopAction::Continue) frozen = decision;
    return decision;
  }

  EarlyStopDecision evaluate() const {
    const double alpha = settings.alpha.value_or(0.05);
    const std::uint64_t min_paired = settings.min_paired_tasks.value_or(20);
    // One test per reference configuration and per threshold set, the cost threshold counted even
    // before it has two trials to run on; threshold = k / alpha, for example 3 / 0.05 = 60 with
    // one reference and both thresholds.
    std::size_t k = index.size() + (settings.min_success_rate ? 1 : 0) +
                    (settings.max_cost_per_success_usd ? 1 : 0);
    if (k == 0) k = 1;
    const double threshold = k / alpha;

    double outcome_cost = 0;
    for (const auto& [task, outcome] : outcomes) outcome_cost += outcome.cost_usd;
    // The average cost per task uses only the first trial of each task, so a task run at 0.5 and
    // then 0.25 averages 0.5 while spend is 0.75.
    const double avg_cost = outcomes.empty() ? 0 : outcome_cost / outcomes.size();

    EarlyStopDecision d;
    for (const auto& [config, tasks] : index) {
      ReferenceComparison c;
      c.reference = config;
      std::uint64_t candidate_passes = 0;
      std::uint64_t reference_passes = 0;
      double reference_cost = 0;
      // Only candidate tasks that the reference also has are paired; a discordant pair is one
      // where exactly one side passed.
      for (const auto& [task, outcome] : outcomes) {
        const TaskOutcome* ref = find(tasks, task);
        if (ref == nullptr) continue;
        ++c.paired_tasks;
        candidate_passes += outcome.passed;
        reference_passes += ref->passed;
        if (ref->passed && !outcome.passed) ++c.discordant_against;
        if (outcome.passed && !ref->passed) ++c.discordant_favor;
        reference_cost += ref->cost_usd;
      }
      if (c.paired_tasks > 0) {
        c.candidate_success_rate = static_cast<double>(candidate_passes) / c.paired_tasks;
        c.reference_success_rate = static_cast<double>(reference_passes) / c.paired_tasks;
        c.reference_avg_cost_per_task_usd = reference_cost / c.paired_tasks;
      }
      const std::uint64_t a = c.discordant_against;
      const std::uint64_t f = c.discordant_favor;
      const double ln2 = std::log(2.0);
      // Each factor is 2^(a+f+1) × ∫ from 0.5 to 1 of p^a (1 − p)^f, with a and f swapped for the
      // better one: with no discordant pair both are 2 × 0.5 = 1; with a = 1, f = 0 the worse
      // factor is 4 × 3/8 = 1.5 and the better one 4 × 1/8 = 0.5.
      c.bayes_factor_worse =
          std::exp((a + f) * ln2 + ln2 + scratch_log_beta_integral(0.5, 1, a, f));
      c.bayes_factor_better =
          std::exp((a + f) * ln2 + ln2 + scratch_log_beta_integral(0.5, 1, f, a));
      c.threshold = threshold;
      // The decision's paired count is the largest over references, not their sum.
      d.paired_tasks = std::max(d.paired_tasks, c.paired_tasks);
      d.comparisons.push_back(c);
    }
    if (settings.min_success_rate) {
      const double r = *settings.min_success_rate;
      d.thresholds.push_back(
          {ThresholdKind::MinAccuracy, r, r, scratch_rate_factor(r, s, n), threshold});
    }
    // The cost test needs two trials for a sample variance; the mean less 2.576 standard errors,
    // floored at 0 and divided by the limit, is the rate tested. Example: costs 0.25 and 0.75 give
    // mean 0.5 and standard error 0.25, so 0.5 − 0.644 floors to 0 and the factor is 0; two costs
    // of 0.1 against a limit of 0.05 give rate 2, infinite after a failure.
    if (settings.max_cost_per_success_usd && n >= 2) {
      double sum = 0;
      for (double c : costs) sum += c;
      const double m = sum / n;
      double squares = 0;
      for (double c : costs) squares += (c - m) * (c - m);
      const double se = std::sqrt(squares / (n - 1) / n);
      const double t = std::max(m - 2.576 * se, 0.0) / *settings.max_cost_per_success_usd;
      d.thresholds.push_back({ThresholdKind::MaxCostPerSuccess, *settings.max_cost_per_success_usd,
                              t, scratch_rate_factor(t, s, n), threshold});
    }

    d.candidate_tasks = outcomes.size();
    d.candidate_trials = n;
    d.candidate_spend_usd = spend;
    d.candidate_avg_cost_per_task_usd = avg_cost;
    d.candidate_success_rate = n == 0 ? 0 : static_cast<double>(s) / n;
    // Spend per pass; with trials but no pass it is infinite, and with no trial it is 0.
    d.candidate_cost_per_success_usd = s > 0 ? spend / s : (n > 0 ? kInf : 0);

    // The budget is checked first and ignores the minimum trial count; spend equal to the limit
    // stops, so a limit of 0 stops even before the first trial.
    if (settings.max_spend_usd && spend >= *settings.max_spend_usd) {
      d.action = EarlyStopAction::StopBudgetExceeded;
    }
    // The threshold tests wait for the minimum number of candidate trials, not paired tasks, and
    // the first in list order wins, minimum accuracy before cost.
    if (d.action == EarlyStopAction::Continue && n >= min_paired) {
      for (const ThresholdCheck& check : d.thresholds) {
        if (check.bayes_factor >= threshold) {
          d.action = check.kind == ThresholdKind::MinAccuracy
                         ? EarlyStopAction::StopBelowMinAccuracy
                         : EarlyStopAction::StopAboveMaxCostPerSuccess;
          break;
        }
      }
    }
    if (d.action == EarlyStopAction::Continue) {
      for (const ReferenceComparison& c : d.comparisons) {
        // Each reference waits for its own paired count to reach the minimum.
        if (c.paired_tasks < min_paired) continue;
        // The baseline stops the run when the candidate is worse, or better if stop_when_better is
        // set; any other reference does so only when the candidate is worse and its average task
        // cost is at least the reference's. The first reference in index order that fires is
        // named.
        if (settings.baseline_config_id && c.reference == *settings.baseline_config_id) {
          if (c.bayes_factor_worse >= threshold) {
            d.action = EarlyStopAction::StopWorseThanBaseline;
          } else if (settings.stop_when_better && c.bayes_factor_better >= threshold) {
            d.action = EarlyStopAction::StopBetterThanBaseline;
          }
        } else if (c.bayes_factor_worse >= threshold &&
                   avg_cost >= c.reference_avg_cost_per_task_usd) {
          d.action = EarlyStopAction::StopDominatedByCheaper;
        }
        if (d.action != EarlyStopAction::Continue) {
          d.reference = c.reference;
          break;
        }
      }
    }
    // Savings are estimated only for a stop with total_tasks set: the tasks left after max(tasks
    // seen, trials), times spend per trial, e.g. 76 × 3 / 24 = 9.5 with 100 tasks; when none are
    // left it is 0.
    if (d.action != EarlyStopAction::Continue && settings.total_tasks) {
      const std::uint64_t done = std::max<std::uint64_t>(outcomes.size(), n);
      const std::uint64_t remaining =
          *settings.total_tasks > done ? *settings.total_tasks - done : 0;
      d.estimated_savings_usd = n == 0 ? 0 : remaining * spend / n;
    }
    return d;
  }
};

// Comparing bits makes 0 and -0 differ and lets identical NaNs match.
bool same_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Everything but the message, doubles compared bit for bit.
void expect_identical(const EarlyStopDecision& actual, const EarlyStopDecision& expected) {
  EXPECT_EQ(actual.action, expected.action);
  EXPECT_EQ(actual.reference, expected.reference);
  EXPECT_EQ(actual.estimated_savings_usd.has_value(), expected.estimated_savings_usd.has_value());
  if (actual.estimated_savings_usd && expected.estimated_savings_usd) {
    EXPECT_TRUE(same_bits(*actual.estimated_savings_usd, *expected.estimated_savings_usd));
  }
  EXPECT_EQ(actual.paired_tasks, expected.paired_tasks);
  EXPECT_EQ(actual.candidate_tasks, expected.candidate_tasks);
  EXPECT_EQ(actual.candidate_trials, expected.candidate_trials);
  EXPECT_TRUE(same_bits(actual.candidate_spend_usd, expected.candidate_spend_usd));
  EXPECT_TRUE(
      same_bits(actual.candidate_avg_cost_per_task_usd, expected.candidate_avg_cost_per_task_usd));
  EXPECT_TRUE(same_bits(actual.candidate_success_rate, expected.candidate_success_rate));
  EXPECT_TRUE(
      same_bits(actual.candidate_cost_per_success_usd, expected.candidate_cost_per_success_usd));
  ASSERT_EQ(actual.thresholds.size(), expected.thresholds.size());
  for (std::size_t i = 0; i < actual.thresholds.size(); ++i) {
    const ThresholdCheck& a = actual.thresholds[i];
    const ThresholdCheck& e = expected.thresholds[i];
    EXPECT_EQ(a.kind, e.kind);
    EXPECT_TRUE(same_bits(a.limit, e.limit));
    EXPECT_TRUE(same_bits(a.tested_success_rate, e.tested_success_rate));
    EXPECT_TRUE(same_bits(a.bayes_factor, e.bayes_factor))
        << a.bayes_factor << " " << e.bayes_factor;
    EXPECT_TRUE(same_bits(a.threshold, e.threshold));
  }
  ASSERT_EQ(actual.comparisons.size(), expected.comparisons.size());
  for (std::size_t i = 0; i < actual.comparisons.size(); ++i) {
    const ReferenceComparison& a = actual.comparisons[i];
    const ReferenceComparison& e = expected.comparisons[i];
    EXPECT_EQ(a.reference, e.reference);
    EXPECT_EQ(a.paired_tasks, e.paired_tasks);
    EXPECT_EQ(a.discordant_against, e.discordant_against);
    EXPECT_EQ(a.discordant_favor, e.discordant_favor);
    EXPECT_TRUE(same_bits(a.candidate_success_rate, e.candidate_success_rate));
    EXPECT_TRUE(same_bits(a.reference_success_rate, e.reference_success_rate));
    EXPECT_TRUE(same_bits(a.reference_avg_cost_per_task_usd, e.reference_avg_cost_per_task_usd));
    EXPECT_TRUE(same_bits(a.bayes_factor_worse, e.bayes_factor_worse));
    EXPECT_TRUE(same_bits(a.bayes_factor_better, e.bayes_factor_better));
    EXPECT_TRUE(same_bits(a.threshold, e.threshold));
  }
}

// Sixty random streams from a fixed seed, so every run is the same: up to three reference
// configurations over a pool of 10 to 69 tasks, random settings, then up to 250 candidate trials,
// each decision compared with ScratchMonitor's.
TEST(EarlyStopMonitor, IncrementalStateMatchesFromScratchEvaluation) {
  std::mt19937_64 random(20240611);
  auto chance = [&](double p) { return std::bernoulli_distribution(p)(random); };
  auto pick = [&](int below) { return std::uniform_int_distribution<int>(0, below - 1)(random); };
  auto cost = [&] { return std::uniform_real_distribution<double>(0.001, 0.1)(random); };

  int stops = 0;
  for (int stream = 0; stream < 60; ++stream) {
    SCOPED_TRACE(stream);
    const int task_pool = 10 + pick(60);
    std::vector<EvalTrial> reference;
    const int configs = pick(4);
    for (int c = 0; c < configs; ++c) {
      const double pass_rate = 0.2 + 0.7 * std::uniform_real_distribution<double>()(random);
      const double config_cost = cost();
      for (int i = 0; i < task_pool * 2; ++i) {
        std::optional<std::string> task = fmt::format("t{}", pick(task_pool));
        // Some reference trials lack a task id, so the index must skip them.
        if (chance(0.05)) task = std::nullopt;
        reference.push_back(trial({.task_id = task,
                                   .config_id = fmt::format("ref{}", c),
                                   .cost_usd = config_cost,
                                   .passed = chance(pass_rate)}));
      }
    }
    EarlyStopSettings settings;
    // Alphas of 1 and 5 bring the threshold k / alpha down to k or below, so more streams reach a
    // stop.
    if (chance(0.5)) settings.alpha = std::vector<double>{0.05, 0.2, 1.0, 5.0}[pick(4)];
    if (chance(0.7)) settings.min_paired_tasks = std::vector<std::uint64_t>{0, 3, 10, 20}[pick(4)];
    if (chance(0.5)) settings.total_tasks = 50 + pick(100);
    if (chance(0.5))
      settings.min_success_rate = std::vector<double>{0.3, 0.6, 0.9, 1.0, 0}[pick(5)];
    if (chance(0.4)) settings.max_cost_per_success_usd = 0.02 + 0.2 * cost();
    if (chance(0.3)) settings.max_spend_usd = 1 + 5 * cost();
    if (chance(0.3)) settings.candidate_config_id = "cand";
    // The named baseline, when set, is a reference that is not the first in the index.
    if (configs >= 2 && chance(0.5)) settings.baseline_config_id = "ref1";
    settings.stop_when_better = chance(0.5);

    auto created = create_early_stop_monitor(reference, settings);
    if (!created) continue;  // no usable reference and no threshold
    EarlyStopMonitor& monitor = *created;
    ScratchMonitor scratch(reference, settings);
    // The two must agree before any trial too.
    expect_identical(evaluate_early_stop(monitor), scratch.evaluate());

    const double candidate_rate = 0.1 + 0.8 * std::uniform_real_distribution<double>()(random);
    for (int step = 0; step < 250; ++step) {
      // Tasks come from ten more ids than the reference pool, so some candidate tasks are never
      // paired; a few have no id or an empty one, and a tenth of trials belong to another
      // configuration.
      std::optional<std::string> task = fmt::format("t{}", pick(task_pool + 10));
      if (chance(0.05)) task = std::nullopt;
      if (chance(0.03)) task = "";
      const std::string config = chance(0.1) ? "other" : "cand";
      const EvalTrial t = trial({.task_id = task,
                                 .config_id = config,
                                 .cost_usd = cost(),
                                 .passed = chance(candidate_rate)});
      const EarlyStopDecision decision = observe_trial(monitor, t);
      const EarlyStopDecision expected = scratch.observe(t);
      expect_identical(decision, expected);
      // Ends at the first mismatch so that one error is not repeated over hundreds of trials.
      if (::testing::Test::HasFailure()) return;
      // Once frozen, further trials change nothing, so the stream ends there.
      if (monitor.frozen_decision) {
        ++stops;
        break;
      }
    }
  }
  EXPECT_GT(stops, 5);  // the streams reach stop decisions, not only CONTINUE
}

// ---------------------------------------------------------------------------------------------

TEST(CreateEarlyStopMonitor, ConstructionErrorsInTheirOrder) {
  // One trial with no task id and one with an empty id: neither gives the index a task.
  const std::vector<EvalTrial> no_task_ids = {
      trial({.config_id = "base", .cost_usd = 1, .passed = true}),
      trial({.task_id = "", .config_id = "base", .cost_usd = 1, .passed = true})};
  // Config "b" has only a trial without task id, so it never enters the index and cannot be the
  // baseline.
  std::vector<EvalTrial> two_configs = run_of("a", 3, true, 1);
  two_configs.push_back(trial({.config_id = "b", .cost_usd = 1, .passed = true}));

  EarlyStopSettings none;
  EarlyStopSettings baseline_b;
  baseline_b.baseline_config_id = "b";
  EarlyStopSettings baseline_with_threshold = baseline_b;
  baseline_with_threshold.max_spend_usd = 1;

  struct Case {
    const char* name;
    std::vector<EvalTrial> reference;
    EarlyStopSettings settings;
    std::string message;
  };
  // The third case shows that the missing-reference check runs before the baseline check; the last
  // shows that a threshold passes the first check, yet the baseline is still looked for in the
  // empty index.
  const Case cases[] = {
      {"nothing at all", {}, none, kNoReferenceMessage},
      {"reference without task ids", no_task_ids, none, kNoReferenceMessage},
      {"the first check comes first", {}, baseline_b, kNoReferenceMessage},
      {"baseline without task ids", two_configs, baseline_b,
       "Baseline config \"b\" not found in reference results."},
      {"baseline absent from an empty index",
       {},
       baseline_with_threshold,
       "Baseline config \"b\" not found in reference results."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto monitor = create_early_stop_monitor(c.reference, c.settings);
    ASSERT_FALSE(monitor.has_value());
    EXPECT_EQ(monitor.error(), c.message);
  }
}

TEST(CreateEarlyStopMonitor, ThresholdAloneWorksWithoutReference) {
  EarlyStopSettings settings;
  settings.max_spend_usd = 10;
  // The reference's only trial has no task id, so the index stays empty and no baseline is chosen;
  // thirty trials at 0.1 spend about 3, under the budget of 10.
  EarlyStopMonitor monitor =
      make_monitor({trial({.config_id = "base", .cost_usd = 1, .passed = true})}, settings);
  EXPECT_TRUE(monitor.reference_index.empty());
  EXPECT_FALSE(monitor.settings.baseline_config_id.has_value());
  const EarlyStopDecision decision = feed(monitor, run_of("cand", 30, false, 0.1));
  EXPECT_EQ(decision.action, EarlyStopAction::Continue);
  EXPECT_TRUE(decision.comparisons.empty());
  EXPECT_EQ(decision.paired_tasks, 0u);
  EXPECT_EQ(decision.message, "No significant difference yet; keep evaluating.");
}

TEST(CreateEarlyStopMonitor, IndexesReferenceByMajorityAndMeanCost) {
  const std::vector<EvalTrial> reference = {
      trial({.config_id = "x", .cost_usd = 9, .passed = true}),
      trial({.task_id = "t1", .config_id = "y", .cost_usd = 1, .passed = true}),
      trial({.task_id = "three", .config_id = "x", .cost_usd = 0.25, .passed = true}),
      trial({.task_id = "three", .config_id = "x", .cost_usd = 0.5}),
      trial({.task_id = "three", .config_id = "x", .cost_usd = 0.75}),
      trial({.task_id = "two", .config_id = "x", .cost_usd = 0.5}),
      trial({.task_id = "two", .config_id = "x", .cost_usd = 1.5, .passed = true}),
  };
  // Config "x" comes first although its first trial has no task id; "three" has 1 pass in 3 and
  // fails at mean 0.5, "two" has 1 in 2, a tie that passes, at mean 1.0.
  const EarlyStopMonitor monitor = make_monitor(reference, EarlyStopSettings{});
  ASSERT_EQ(monitor.reference_index.size(), 2u);
  // Configurations in order of first appearance, trials without task id included.
  EXPECT_EQ(monitor.reference_index[0].config_id, "x");
  EXPECT_EQ(monitor.reference_index[1].config_id, "y");
  const TaskOutcomeIndex& x = monitor.reference_index[0].tasks;
  EXPECT_EQ(x.task_ids, (std::vector<std::string>{"three", "two"}));
  EXPECT_EQ(*x.find("three"), (TaskOutcome{false, 0.5}));
  EXPECT_EQ(*x.find("two"), (TaskOutcome{true, 1.0}));
  // Two configurations and no baseline given: the monitor has none.
  EXPECT_FALSE(monitor.settings.baseline_config_id.has_value());

  // A single indexed configuration becomes the baseline.
  const EarlyStopMonitor single = make_monitor(run_of("only", 2, true, 1), EarlyStopSettings{});
  EXPECT_EQ(single.settings.baseline_config_id, "only");
}

TEST(ObserveTrial, FirstTrialNamesTheCandidateAndOthersAreIgnored) {
  EarlyStopSettings settings;
  settings.max_spend_usd = 100;
  EarlyStopMonitor monitor = make_monitor({}, settings);
  // There is a budget but no reference or candidate, so this first trial's configuration "X"
  // becomes the candidate.
  const EarlyStopDecision first =
      observe_trial(monitor, trial({.task_id = "t1", .config_id = "X", .cost_usd = 0.5}));
  EXPECT_EQ(monitor.settings.candidate_config_id, "X");
  const EarlyStopDecision other = observe_trial(
      monitor, trial({.task_id = "t2", .config_id = "Y", .cost_usd = 1, .passed = true}));
  // A trial of another configuration adds nothing, so the decision equals the one before.
  EXPECT_EQ(other, first);
  EXPECT_EQ(monitor.candidate_trials, 1u);
  EXPECT_EQ(monitor.candidate_costs, std::vector<double>{0.5});

  // A repeated task changes the totals but not the task's recorded outcome.
  const EarlyStopDecision repeated = observe_trial(
      monitor, trial({.task_id = "t1", .config_id = "X", .cost_usd = 0.25, .passed = true}));
  EXPECT_EQ(repeated.candidate_trials, 2u);
  EXPECT_EQ(repeated.candidate_tasks, 1u);
  EXPECT_EQ(repeated.candidate_success_rate, 0.5);
  EXPECT_EQ(repeated.candidate_spend_usd, 0.75);
  EXPECT_EQ(repeated.candidate_avg_cost_per_task_usd, 0.5);
  EXPECT_EQ(*monitor.candidate_outcomes.find("t1"), (TaskOutcome{false, 0.5}));
}

TEST(EvaluateEarlyStop, CandidateFiguresWithoutPasses) {
  EarlyStopSettings settings;
  settings.max_spend_usd = 100;
  EarlyStopMonitor monitor = make_monitor({}, settings);
  // Before any trial every candidate figure is 0.
  const EarlyStopDecision empty = evaluate_early_stop(monitor);
  EXPECT_EQ(empty.candidate_cost_per_success_usd, 0);
  EXPECT_EQ(empty.candidate_success_rate, 0);
  EXPECT_EQ(empty.candidate_avg_cost_per_task_usd, 0);

  // A failed trial without task id makes the cost per success infinite, written as null, and
  // records no task.
  const EarlyStopDecision failed =
      observe_trial(monitor, trial({.config_id = "c", .cost_usd = 0.5}));
  EXPECT_EQ(failed.candidate_cost_per_success_usd, kInf);
  EXPECT_EQ(failed.candidate_tasks, 0u);
  EXPECT_NE(json_text(failed).find("\"candidateCostPerSuccessUsd\":null,"), std::string::npos);
}

// Each action with its message, reference and the trial at which it first fires.
TEST(ObserveTrial, StopActionsAndMessages) {
  struct Case {
    const char* name;
    std::vector<EvalTrial> reference;
    EarlyStopSettings settings;
    std::vector<EvalTrial> candidate;
    EarlyStopAction action;
    std::size_t stopping_trial;  // 1-based
    std::optional<std::string> reference_id;
    std::string message;
  };
  std::vector<Case> cases;
  {
    EarlyStopSettings s;
    // Spend of 0 is not below a limit of 0, so the first trial stops the run.
    s.max_spend_usd = 0;
    cases.push_back({"zero budget stops at once",
                     {},
                     s,
                     run_of("c", 3, true, 0),
                     EarlyStopAction::StopBudgetExceeded,
                     1,
                     std::nullopt,
                     "Eval spend reached the $0.00 budget after 1 trials ($0.0000)."});
  }
  {
    EarlyStopSettings s;
    s.max_spend_usd = 0.25;
    s.min_paired_tasks = 1000;  // the budget ignores the minimum
    cases.push_back({"spend equal to the budget",
                     {},
                     s,
                     run_of("c", 5, true, 0.125),
                     EarlyStopAction::StopBudgetExceeded,
                     2,
                     std::nullopt,
                     "Eval spend reached the $0.25 budget after 2 trials ($0.2500)."});
  }
  {
    EarlyStopSettings s;
    s.min_success_rate = 0.9;
    s.min_paired_tasks = 5;
    // The threshold is 1 / 0.05 = 20; after 5 failures against rate 0.9 the factor is (1 − 0.1⁶) /
    // 6 / 0.9 / 0.1⁵, about 18500, so the stop comes at the first trial allowed.
    cases.push_back({"below the minimum success rate",
                     {},
                     s,
                     run_of("c", 8, false, 0.1),
                     EarlyStopAction::StopBelowMinAccuracy,
                     5,
                     std::nullopt,
                     "Success rate is significantly below the 90.0% minimum (0.0% over 5 "
                     "trials)."});
  }
  {
    EarlyStopSettings s;
    s.max_cost_per_success_usd = 0.05;
    s.min_paired_tasks = 2;
    // Two costs of 0.1 have no spread, so the tested rate is 0.1 / 0.05 = 2, beyond 1, and with
    // one failure the factor is infinite at the second trial; the message shows 0.2 spent per
    // pass.
    std::vector<EvalTrial> candidate = {
        trial({.task_id = "a", .config_id = "c", .cost_usd = 0.1, .passed = true}),
        trial({.task_id = "b", .config_id = "c", .cost_usd = 0.1})};
    cases.push_back({"above the cost limit",
                     {},
                     s,
                     candidate,
                     EarlyStopAction::StopAboveMaxCostPerSuccess,
                     2,
                     std::nullopt,
                     "Cost per successful task is significantly above the $0.0500 limit "
                     "($0.2000 over 2 trials)."});
    // No successful task: an infinite cost per success, said in words.
    cases.push_back({"above the cost limit without a success",
                     {},
                     s,
                     run_of("c", 8, false, 0.1),
                     EarlyStopAction::StopAboveMaxCostPerSuccess,
                     2,
                     std::nullopt,
                     "Cost per successful task is significantly above the $0.0500 limit "
                     "(no successful task over 2 trials)."});
  }
  {
    // The sole reference becomes the baseline and the minimum defaults to 20 paired tasks; with 20
    // pairs against, the worse factor 2²¹ × (1 − 0.5²¹) / 21, about 99864, is far over 20.
    cases.push_back({"worse than the only reference",
                     run_of("base", 25, true, 0.02),
                     {},
                     run_of("c", 25, false, 0.05),
                     EarlyStopAction::StopWorseThanBaseline,
                     20,
                     "base",
                     "Candidate is significantly less accurate than baseline \"base\" (0.0% vs "
                     "100.0% on 20 shared tasks)."});
  }
  {
    EarlyStopSettings s;
    s.stop_when_better = true;
    // The same evidence in the candidate's favour stops the run only because stop_when_better is
    // set.
    cases.push_back({"better than the baseline", run_of("base", 25, false, 0.02), s,
                     run_of("c", 25, true, 0.05), EarlyStopAction::StopBetterThanBaseline, 20,
                     "base",
                     "Candidate is significantly more accurate than baseline \"base\" (100.0% vs "
                     "0.0%)."});
  }
  {
    // Without stop_when_better no trial fires, so fired stays 0.
    cases.push_back({"better without asking to stop",
                     run_of("base", 25, false, 0.02),
                     {},
                     run_of("c", 25, true, 0.05),
                     EarlyStopAction::Continue,
                     0,
                     std::nullopt,
                     "No significant difference yet; keep evaluating."});
  }
  {
    // The dearer reference comes first and cannot stop the run; the cheap one can.
    std::vector<EvalTrial> reference = run_of("pricey", 25, true, 0.1);
    for (const EvalTrial& t : run_of("cheap", 25, true, 0.01)) reference.push_back(t);
    // With two references the threshold is 2 / 0.05 = 40; "pricey" costs 0.1 per task, above the
    // candidate's 0.05, so only "cheap" qualifies.
    cases.push_back({"dominated by a cheaper reference",
                     reference,
                     {},
                     run_of("c", 25, false, 0.05),
                     EarlyStopAction::StopDominatedByCheaper,
                     20,
                     "cheap",
                     "Candidate is significantly less accurate than \"cheap\" (0.0% vs 100.0%), "
                     "which also costs less per task ($0.0100 vs $0.0500)."});
  }
  {
    // Both references qualify at the same trial; the one first in the index is named.
    std::vector<EvalTrial> reference = run_of("first", 25, true, 0.01);
    for (const EvalTrial& t : run_of("second", 25, true, 0.01)) reference.push_back(t);
    cases.push_back({"the earlier of two qualifying references",
                     reference,
                     {},
                     run_of("c", 25, false, 0.05),
                     EarlyStopAction::StopDominatedByCheaper,
                     20,
                     "first",
                     "Candidate is significantly less accurate than \"first\" (0.0% vs 100.0%), "
                     "which also costs less per task ($0.0100 vs $0.0500)."});
  }
  {
    // With a named baseline the other reference may still stop the run as a cheaper one.
    std::vector<EvalTrial> reference = run_of("base", 25, false, 0.01);
    for (const EvalTrial& t : run_of("cheap", 25, true, 0.01)) reference.push_back(t);
    EarlyStopSettings s;
    s.baseline_config_id = "base";
    // The all-failing baseline has no discordant pair with a failing candidate, so only the
    // cheaper rival can stop the run.
    cases.push_back({"named baseline and a cheaper rival", reference, s,
                     run_of("c", 25, false, 0.05), EarlyStopAction::StopDominatedByCheaper, 20,
                     "cheap",
                     "Candidate is significantly less accurate than \"cheap\" (0.0% vs 100.0%), "
                     "which also costs less per task ($0.0100 vs $0.0500)."});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EarlyStopMonitor monitor = make_monitor(c.reference, c.settings);
    EarlyStopDecision decision;
    std::size_t fired = 0;
    for (std::size_t i = 0; i < c.candidate.size(); ++i) {
      decision = observe_trial(monitor, c.candidate[i]);
      if (decision.action != EarlyStopAction::Continue) {
        fired = i + 1;
        break;
      }
    }
    EXPECT_EQ(decision.action, c.action);
    EXPECT_EQ(fired, c.stopping_trial);
    EXPECT_EQ(decision.reference, c.reference_id);
    EXPECT_EQ(decision.message, c.message);
    // No case sets total_tasks, so no stop carries a savings estimate.
    EXPECT_FALSE(decision.estimated_savings_usd.has_value());
  }
}

// Two threshold tests and no reference give k = 2 and threshold 2 / 0.05 = 40. After four failures
// both factors are large (equal costs make the tested cost rate 0.1 / 0.01 = 10, infinite with no
// pass), but four trials are under the minimum of 5.
TEST(ObserveTrial, ThresholdTestsWaitForEnoughTrialsButAreListed) {
  EarlyStopSettings settings;
  settings.min_success_rate = 0.9;
  settings.max_cost_per_success_usd = 0.01;
  settings.min_paired_tasks = 5;
  EarlyStopMonitor monitor = make_monitor({}, settings);

  const EarlyStopDecision one =
      observe_trial(monitor, trial({.task_id = "a", .config_id = "c", .cost_usd = 0.1}));
  ASSERT_EQ(one.thresholds.size(), 1u);  // the cost test needs two trials
  EXPECT_EQ(one.thresholds[0].kind, ThresholdKind::MinAccuracy);
  EXPECT_EQ(one.thresholds[0].threshold, 40);  // but counts in the number of tests

  const EarlyStopDecision four = feed(monitor, run_of("c", 3, false, 0.1));
  EXPECT_EQ(four.action, EarlyStopAction::Continue);
  ASSERT_EQ(four.thresholds.size(), 2u);
  EXPECT_GT(four.thresholds[0].bayes_factor, 1000);
  EXPECT_EQ(four.thresholds[1].bayes_factor, kInf);
}

// Rates of 1 or more give 1 when every trial passed, none included, and infinity after a failure;
// rates of 0 or less give 0.
TEST(EvaluateEarlyStop, MinimumSuccessRateOutsideTheOpenInterval) {
  struct Case {
    double rate;
    bool passed;
    double factor;
  };
  for (const Case& c : {Case{1.0, true, 1}, Case{1.0, false, kInf}, Case{1.5, true, 1},
                        Case{0.0, false, 0}, Case{-1.0, false, 0}}) {
    SCOPED_TRACE(c.rate);
    EarlyStopSettings settings;
    settings.min_success_rate = c.rate;
    EarlyStopMonitor monitor = make_monitor({}, settings);
    if (c.rate >= 1) {
      EXPECT_EQ(evaluate_early_stop(monitor).thresholds[0].bayes_factor, 1);
    }
    const EarlyStopDecision decision = observe_trial(
        monitor, trial({.task_id = "a", .config_id = "c", .cost_usd = 1, .passed = c.passed}));
    EXPECT_EQ(decision.thresholds[0].bayes_factor, c.factor);
  }
}

TEST(EvaluateEarlyStop, ComparisonsCountOnlyFromTheMinimumPairedTasks) {
  EarlyStopSettings settings;
  settings.min_paired_tasks = 10;
  // The sole reference becomes the baseline, with ten tasks t0 to t9.
  EarlyStopMonitor monitor = make_monitor(run_of("base", 10, true, 0.02), settings);
  // Without discordant pairs both factors are (numerically) 1.
  const EarlyStopDecision agreeing = evaluate_early_stop(monitor);
  EXPECT_NEAR(agreeing.comparisons[0].bayes_factor_worse, 1, 1e-12);
  EXPECT_NEAR(agreeing.comparisons[0].bayes_factor_better, 1, 1e-12);

  // Nine failures are overwhelming evidence but only nine paired tasks.
  const EarlyStopDecision nine = feed(monitor, run_of("c", 9, false, 0.05));
  EXPECT_EQ(nine.action, EarlyStopAction::Continue);
  // With nine pairs against, the worse factor is 2¹⁰ × (1 − 0.5¹⁰) / 10, about 102, over the
  // threshold of 20, yet the pairs are below the minimum of 10.
  EXPECT_GT(nine.comparisons[0].bayes_factor_worse, 20);
  EXPECT_EQ(nine.paired_tasks, 9u);
  // Unknown tasks are not paired.
  EXPECT_EQ(
      observe_trial(monitor, trial({.task_id = "elsewhere", .config_id = "c", .cost_usd = 0.05}))
          .action,
      EarlyStopAction::Continue);
  // The tenth paired task reaches the minimum, although the candidate has had eleven trials by
  // now.
  const EarlyStopDecision ten =
      observe_trial(monitor, trial({.task_id = "t9", .config_id = "c", .cost_usd = 0.05}));
  EXPECT_EQ(ten.action, EarlyStopAction::StopWorseThanBaseline);
  EXPECT_EQ(ten.comparisons[0].paired_tasks, 10u);
  EXPECT_EQ(ten.comparisons[0].discordant_against, 10u);
}

TEST(ObserveTrial, StopFreezesTheMonitor) {
  EarlyStopSettings settings;
  settings.max_spend_usd = 0.3;
  EarlyStopMonitor monitor = make_monitor({}, settings);
  // 0.1 + 0.1 + 0.1 gives 0.30000000000000004, not below 0.3, so the third trial stops the run.
  const EarlyStopDecision stop = feed(monitor, run_of("c", 3, true, 0.1));
  EXPECT_EQ(stop.action, EarlyStopAction::StopBudgetExceeded);
  EXPECT_EQ(stop.candidate_trials, 3u);
  ASSERT_TRUE(monitor.frozen_decision.has_value());

  // A later trial, however costly, is not counted: the frozen decision comes back unchanged.
  const EarlyStopDecision later =
      observe_trial(monitor, trial({.task_id = "z", .config_id = "c", .cost_usd = 5}));
  EXPECT_EQ(later, stop);
  EXPECT_EQ(current_early_stop_decision(monitor), stop);
  EXPECT_EQ(monitor.candidate_trials, 3u);
  EXPECT_EQ(monitor.candidate_costs.size(), 3u);
  EXPECT_EQ(monitor.candidate_outcomes.size(), 3u);
  EXPECT_EQ(monitor.candidate_spend_usd, stop.candidate_spend_usd);
}

TEST(EvaluateEarlyStop, DoesNotFreeze) {
  EarlyStopSettings settings;
  settings.max_spend_usd = 0;
  EarlyStopMonitor monitor = make_monitor({}, settings);
  // Evaluating outside observe_trial gives a stop but does not store it.
  EXPECT_EQ(evaluate_early_stop(monitor).action, EarlyStopAction::StopBudgetExceeded);
  EXPECT_EQ(current_early_stop_decision(monitor).action, EarlyStopAction::StopBudgetExceeded);
  EXPECT_FALSE(monitor.frozen_decision.has_value());
}

TEST(ObserveTrial, StopsCarryEstimatedSavings) {
  struct Case {
    std::uint64_t total_tasks;
    double savings;
  };
  // With 10 total tasks, 24 trials leave none, so the savings are 0 rather than negative.
  for (const Case& c : {Case{100, 9.5}, Case{10, 0}}) {
    SCOPED_TRACE(c.total_tasks);
    EarlyStopSettings settings;
    settings.total_tasks = c.total_tasks;
    settings.max_spend_usd = 3;
    EarlyStopMonitor monitor = make_monitor({}, settings);
    // 24 trials at 0.125 reach the budget of 3: 76 tasks remain at 0.125 each.
    const EarlyStopDecision before = feed(monitor, run_of("c", 23, true, 0.125));
    EXPECT_FALSE(before.estimated_savings_usd.has_value());
    EXPECT_EQ(json_text(before).find("estimatedSavingsUsd"), std::string::npos);
    const EarlyStopDecision stop = observe_trial(
        monitor, trial({.task_id = "last", .config_id = "c", .cost_usd = 0.125, .passed = true}));
    EXPECT_EQ(stop.action, EarlyStopAction::StopBudgetExceeded);
    EXPECT_EQ(stop.estimated_savings_usd, c.savings);
    EXPECT_EQ(stop.message, "Eval spend reached the $3.00 budget after 24 trials ($3.0000).");
  }
}

TEST(EarlyStopDecisionToJson, WritesEveryMemberInOrder) {
  EarlyStopSettings settings;
  settings.min_success_rate = 0.5;
  settings.max_cost_per_success_usd = 1;
  settings.total_tasks = 10;
  settings.max_spend_usd = 100;
  const std::vector<EvalTrial> reference = {
      trial({.task_id = "a", .config_id = "base", .cost_usd = 0.5, .passed = true}),
      trial({.task_id = "b", .config_id = "base", .cost_usd = 0.5, .passed = true}),
      trial({.task_id = "c", .config_id = "base", .cost_usd = 0.5})};
  // One reference and both thresholds give threshold 3 / 0.05 = 60; the candidate pairs on a (fail
  // against pass) and b (pass and pass), so one pair is discordant against it.
  EarlyStopMonitor monitor = make_monitor(reference, settings);
  const EarlyStopDecision decision = feed(
      monitor, {trial({.task_id = "a", .config_id = "cand", .cost_usd = 0.25}),
                trial({.task_id = "b", .config_id = "cand", .cost_usd = 0.75, .passed = true})});
  // The Bayes factors come from an independent evaluation of the same quadrature.
  EXPECT_EQ(json_text(decision),
            "{\"candidateTrials\":2,\"candidateSuccessRate\":0.5,\"candidateCostPerSuccessUsd\":1,"
            "\"thresholds\":[{\"kind\":\"MIN_ACCURACY\",\"limit\":0.5,\"testedSuccessRate\":0.5,"
            "\"bayesFactor\":0.666666666666667,\"threshold\":60},"
            "{\"kind\":\"MAX_COST_PER_SUCCESS\",\"limit\":1,\"testedSuccessRate\":0,"
            "\"bayesFactor\":0,\"threshold\":60}],"
            "\"pairedTasks\":2,\"candidateTasks\":2,\"candidateSpendUsd\":1,"
            "\"candidateAvgCostPerTaskUsd\":0.5,"
            "\"comparisons\":[{\"reference\":\"base\",\"pairedTasks\":2,"
            "\"candidateSuccessRate\":0.5,\"referenceSuccessRate\":1,"
            "\"referenceAvgCostPerTaskUsd\":0.5,\"discordantAgainst\":1,\"discordantFavor\":0,"
            "\"bayesFactorWorse\":1.4999999999999998,\"bayesFactorBetter\":0.5000000000000001,"
            "\"threshold\":60}],"
            "\"action\":\"CONTINUE\","
            "\"message\":\"No significant difference yet; keep evaluating.\"}");

  // The stop members follow action in the order reference, estimatedSavingsUsd, message.
  EarlyStopDecision stop = decision;
  stop.action = EarlyStopAction::StopWorseThanBaseline;
  stop.reference = "base";
  stop.estimated_savings_usd = 4;
  stop.message = "m";
  const std::string text = json_text(stop);
  EXPECT_NE(text.find("\"action\":\"STOP_WORSE_THAN_BASELINE\",\"reference\":\"base\","
                      "\"estimatedSavingsUsd\":4,\"message\":\"m\"}"),
            std::string::npos)
      << text;
}

TEST(EarlyStopAction, Texts) {
  const std::pair<EarlyStopAction, const char*> texts[] = {
      {EarlyStopAction::Continue, "CONTINUE"},
      {EarlyStopAction::StopBudgetExceeded, "STOP_BUDGET_EXCEEDED"},
      {EarlyStopAction::StopBelowMinAccuracy, "STOP_BELOW_MIN_ACCURACY"},
      {EarlyStopAction::StopAboveMaxCostPerSuccess, "STOP_ABOVE_MAX_COST_PER_SUCCESS"},
      {EarlyStopAction::StopWorseThanBaseline, "STOP_WORSE_THAN_BASELINE"},
      {EarlyStopAction::StopDominatedByCheaper, "STOP_DOMINATED_BY_CHEAPER"},
      {EarlyStopAction::StopBetterThanBaseline, "STOP_BETTER_THAN_BASELINE"},
  };
  for (const auto& [action, text] : texts) EXPECT_EQ(to_text(action), text);
  EXPECT_EQ(to_text(ThresholdKind::MinAccuracy), "MIN_ACCURACY");
  EXPECT_EQ(to_text(ThresholdKind::MaxCostPerSuccess), "MAX_COST_PER_SUCCESS");
}

// Expected values come from an independent evaluation of the same quadrature; an exact Beta
// function differs from them in visible digits.
TEST(LogBetaIntegral, SimpsonRuleInLogSpace) {
  struct Case {
    double a, b, c, d, expected;
  };
  const Case cases[] = {
      {0.5, 1, 7, 3, -7.305614442578757},   {0, 1, 2, 3, -4.094344562221852},
      {0, 0.8, 12, 5, -11.763358776149095}, {0, 1, 0, 0, 0.0},
      {0.5, 1, 0, 0, -0.6931471805599453},
  };
  // The interval form and the form over a grid from make_log_beta_grid must both give exactly the
  // same doubles.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.a << " " << c.b << " " << c.c << " " << c.d);
    EXPECT_EQ(log_beta_integral(c.a, c.b, c.c, c.d), c.expected);
    EXPECT_EQ(log_beta_integral(make_log_beta_grid(c.a, c.b), c.c, c.d), c.expected);
  }
  // Large exponents make a narrow peak whose tails underflow; the result still matches a literal
  // evaluation of every point bit for bit.
  const Case peaked[] = {{0.5, 1, 5000, 3000, 0},
                         {0.5, 1, 40000, 39000, 0},
                         {0, 0.3, 20000, 45000, 0},
                         {0, 0.9, 1e6, 1, 0},
                         {0.5, 1, 2, 90000, 0}};
  for (const Case& c : peaked) {
    SCOPED_TRACE(::testing::Message() << c.a << " " << c.b << " " << c.c << " " << c.d);
    const double expected = scratch_log_beta_integral(c.a, c.b, c.c, c.d);
    EXPECT_TRUE(same_bits(log_beta_integral(c.a, c.b, c.c, c.d), expected));
    EXPECT_TRUE(same_bits(log_beta_integral(make_log_beta_grid(c.a, c.b), c.c, c.d), expected));
  }
  // ln(1/60) is the exact value for c = 2, d = 3; the quadrature is close but not equal.
  EXPECT_NEAR(log_beta_integral(0, 1, 2, 3), std::log(1.0 / 60), 1e-6);
  // Every point left out: a degenerate interval at 0 with c > 0.
  EXPECT_EQ(log_beta_integral(0, 0, 1, 0), -kInf);
}

}  // namespace
}  // namespace korvex

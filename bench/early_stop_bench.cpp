// Cost per observed trial of the early-stop monitor over a long run.
//
// `watch` feeds every finished trial to the monitor, so an observation must
// not get dearer as the run grows. This feeds 100,000 candidate trials, each
// on a new task, against 10 reference configurations that all hold every
// task (no cost-per-success limit, whose standard error is linear in the
// trials by design), and compares the time per observation over the first
// and the last 10,000 trials. A ratio near 1 means constant cost per trial;
// the target is at most 2.
//
//     bench_early_stop_bench [trials] [reference-configurations]

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "analysis/early_stop.h"
#include "system/console.h"

namespace {

using Clock = std::chrono::steady_clock;

korvex::EvalTrial make_trial(std::string config, std::string task, bool passed, double cost) {
  korvex::EvalTrial trial;
  trial.config_id = std::move(config);
  trial.task_id = std::move(task);
  trial.passed = passed;
  trial.cost_usd = cost;
  return trial;
}

}  // namespace

int main(int argc, char** argv) {
  const int trial_count = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int config_count = argc > 2 ? std::atoi(argv[2]) : 10;
  const int window = std::min(10000, trial_count / 2);
  if (trial_count < 2 || config_count < 1) {
    korvex::print_error_line("usage: bench_early_stop_bench [trials >= 2] [configurations >= 1]");
    return 2;
  }

  // Same pass rate on both sides, so that the discordant counts wander and the Bayes factors are
  // recomputed throughout the run.
  std::mt19937_64 random(42);
  std::bernoulli_distribution passes(0.7);
  std::vector<korvex::EvalTrial> reference;
  reference.reserve(static_cast<std::size_t>(trial_count) * config_count);
  for (int config = 0; config < config_count; ++config) {
    for (int task = 0; task < trial_count; ++task) {
      reference.push_back(make_trial(fmt::format("ref{}", config), fmt::format("task-{}", task),
                                     passes(random), 0.01 * (config + 1)));
    }
  }
  std::vector<korvex::EvalTrial> candidate;
  candidate.reserve(trial_count);
  for (int task = 0; task < trial_count; ++task) {
    candidate.push_back(
        make_trial("candidate", fmt::format("task-{}", task), passes(random), 0.05));
  }

  korvex::EarlyStopSettings settings;
  settings.baseline_config_id = "ref0";
  // A threshold out of reach keeps the monitor collecting, so every trial is evaluated.
  settings.alpha = 1e-12;
  auto monitor = korvex::create_early_stop_monitor(reference, settings);
  if (!monitor) {
    korvex::print_error_line(monitor.error());
    return 1;
  }
  reference.clear();
  reference.shrink_to_fit();

  double first_seconds = 0;
  double last_seconds = 0;
  korvex::EarlyStopDecision decision;
  for (int i = 0; i < trial_count; ++i) {
    const auto start = Clock::now();
    decision = korvex::observe_trial(*monitor, candidate[i]);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    if (i < window) first_seconds += elapsed;
    if (i >= trial_count - window) last_seconds += elapsed;
  }

  const double first = first_seconds / window * 1e6;
  const double last = last_seconds / window * 1e6;
  korvex::print_line(
      fmt::format("early stop: {} trials, {} reference configurations", trial_count, config_count));
  korvex::print_line(fmt::format("  first {} observations: {:.2f} us per trial", window, first));
  korvex::print_line(fmt::format("  last {} observations:  {:.2f} us per trial", window, last));
  korvex::print_line(fmt::format("  ratio last/first: {:.2f} (target <= 2)", last / first));
  korvex::print_line(fmt::format("  final action: {}, paired tasks {}",
                                 korvex::to_text(decision.action), decision.paired_tasks));
  return 0;
}

// Times the frontier analysis of runs where every trial is its own configuration, the shape
// where dominated-by lists grow with the square of the configurations: all trials pass and each
// configuration costs more than the one before, so the k-th is dominated by all k before it.
// For each size it compares the analysis that keeps ten names per list (the text reports') with
// the one that keeps every name (the JSON document's), and prints both times, their ratio, the
// names held and the peak resident size after each. Expected: the cut analysis grows with the
// square of the configurations far more slowly than the whole one (it counts dominators instead of
// testing every pair) and holds about ten names per configuration; the whole analysis holds
// n(n-1)/2 names in the chain. The peak resident sizes only grow through the run (the first cut
// run of a size sees the peak of the sizes before it).
//
// The same numbers of trials are also analysed as a few configurations of many trials each (the
// shape of an ordinary comparison), where grouping the trials is the work and the name limit
// changes nothing: expected, a ratio near 1 and times far below the one-trial shapes'. It runs
// first, so that its peak resident sizes are its own.
//
// Each size runs three times in this one process, the two analyses alternating (A B A B ...), and
// the fastest run of each counts.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "analysis/frontier.h"
#include "records/trial.h"

namespace {

constexpr int kRounds = 3;
constexpr std::size_t kShownNames = 10;
// The configurations of the few-large shape.
constexpr std::size_t kFewConfigurations = 20;

enum class Shape { Chain, Shuffled, FewLarge };

const char* shape_name(Shape shape) {
  switch (shape) {
    case Shape::Chain:
      return "chain";
    case Shape::Shuffled:
      return "shuffled";
    case Shape::FewLarge:
      return "few-large";
  }
  return "";
}

// `shuffled`: costs in a scrambled order and every third trial failed, so that a configuration's
// dominators are spread over the run instead of standing first.
std::vector<korvex::EvalTrial> one_trial_configurations(std::size_t count, bool shuffled) {
  std::vector<korvex::EvalTrial> trials(count);
  for (std::size_t k = 0; k < count; ++k) {
    korvex::EvalTrial& trial = trials[k];
    trial.trial_id = fmt::format("trace-{}", k);
    trial.config_id = fmt::format("pipeline-run-{}", k);
    trial.config_name = trial.config_id;
    trial.model = "m";
    trial.provider = "p";
    trial.passed = !shuffled || k % 3 != 0;
    const std::size_t position = shuffled ? (k * 7919) % count : k;
    trial.cost_usd = 0.001 * static_cast<double>(position + 1);
  }
  return trials;
}

// `count` trials spread over kFewConfigurations configurations, each costing more than the one
// before, with every fifth trial failed.
std::vector<korvex::EvalTrial> few_large_configurations(std::size_t count) {
  std::vector<korvex::EvalTrial> trials(count);
  for (std::size_t k = 0; k < count; ++k) {
    korvex::EvalTrial& trial = trials[k];
    const std::size_t config = k % kFewConfigurations;
    trial.trial_id = fmt::format("trace-{}", k);
    trial.task_id = fmt::format("task-{}", k / kFewConfigurations);
    trial.config_id = fmt::format("config-{}", config);
    trial.config_name = trial.config_id;
    trial.model = "m";
    trial.provider = "p";
    trial.passed = k % 5 != 0;
    trial.cost_usd = 0.001 * static_cast<double>(config + 1);
  }
  return trials;
}

std::vector<korvex::EvalTrial> trials_of(Shape shape, std::size_t count) {
  if (shape == Shape::FewLarge) return few_large_configurations(count);
  return one_trial_configurations(count, shape == Shape::Shuffled);
}

std::size_t names_held(const korvex::ParetoResult& result) {
  std::size_t names = 0;
  for (const korvex::ModelMetrics& m : result.all_configurations) {
    if (m.dominated_by) names += m.dominated_by->size();
  }
  return names;
}

long peak_resident_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

struct Timed {
  double seconds = 1e300;
  std::size_t names = 0;
  std::size_t configs = 0;
};

void time_once(const std::vector<korvex::EvalTrial>& trials,
               const korvex::ParetoAnalysisOptions& options, Timed& best) {
  const auto start = std::chrono::steady_clock::now();
  const korvex::ParetoResult result = korvex::compute_frontier_analysis(trials, options);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  best.seconds = std::min(best.seconds, seconds);
  best.names = names_held(result);
  best.configs = result.all_configurations.size();
}

}  // namespace

int main() {
  std::printf("%9s %8s %8s %12s %12s %7s %12s %12s %10s %10s\n", "shape", "trials", "configs",
              "cut (ms)", "whole (ms)", "ratio", "cut names", "whole names", "cut MiB",
              "whole MiB");
  for (const Shape shape : {Shape::FewLarge, Shape::Chain, Shape::Shuffled}) {
    for (const std::size_t count : {1000, 2000, 4000}) {
      const std::vector<korvex::EvalTrial> trials = trials_of(shape, count);
      korvex::ParetoAnalysisOptions cut;
      cut.dominated_by_limit = kShownNames;
      const korvex::ParetoAnalysisOptions whole;
      Timed cut_time;
      Timed whole_time;
      long cut_peak = 0;
      for (int round = 0; round < kRounds; ++round) {
        time_once(trials, cut, cut_time);
        // The peak only grows: read after the first cut run, before any whole one of this size.
        if (round == 0) cut_peak = peak_resident_mib();
        time_once(trials, whole, whole_time);
      }
      std::printf("%9s %8zu %8zu %12.1f %12.1f %7.3f %12zu %12zu %10ld %10ld\n", shape_name(shape),
                  count, cut_time.configs, cut_time.seconds * 1e3, whole_time.seconds * 1e3,
                  cut_time.seconds / whole_time.seconds, cut_time.names, whole_time.names, cut_peak,
                  peak_resident_mib());
    }
  }
  return 0;
}

// Times the frontier analysis and the step analysis over one million synthetic trials (50
// configurations, every fifth trial with three steps) against the time it takes to build those
// trial records, and prints the ratio. Target: the engines take at most a quarter of the build.
//
// The inputs (ids, costs, verdicts, durations, token counts) are drawn once up front; the timed
// build turns them into EvalTrial records with their texts and step lists. Each phase runs
// five times in this one process and the fastest run of each counts.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "analysis/frontier.h"
#include "analysis/step_analysis.h"
#include "records/trial.h"

namespace {

constexpr std::size_t kTrials = 1'000'000;
constexpr std::size_t kConfigs = 50;
constexpr std::size_t kStepEvery = 5;
constexpr int kRounds = 5;

// Deterministic generator (SplitMix64), so every run sees the same data.
struct SplitMix64 {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Taking the top 53 bits and scaling by 2^-53 gives a double in [0, 1) with every step equally
  // likely.
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
};

// Holds the raw drawn values of one step; step and model are indexes into kStepNames and
// kStepModels, which build_trials resolves to text.
struct StepInput {
  std::uint8_t step;
  std::uint8_t model;
  bool passed;
  double cost;
  double duration;
  double prompt_tokens;
  double completion_tokens;
};

// Holds the raw drawn values of one trial. Only numbers and indexes are kept here, so that all
// string formatting falls inside the timed build.
struct TrialInput {
  std::uint32_t task;
  std::uint16_t config;
  bool passed;
  std::uint8_t error;
  double cost;
  double duration;
  double prompt_tokens;
  double completion_tokens;
  double cached_tokens;
  std::vector<StepInput> steps;  // empty: the trial has no step list
};

const char* const kStepNames[] = {"plan", "retrieve", "answer"};
const char* const kStepModels[] = {"gpt-4o",       "gpt-4o-mini",   "claude-3-5-sonnet",
                                   "claude-haiku", "llama-3.1-70b", "mistral-large"};
const char* const kErrors[] = {"timeout", "wrong_answer", "format_error", "refusal"};
const char* const kProviders[] = {"openai", "anthropic", "meta", "mistral", "google"};

std::vector<TrialInput> draw_inputs() {
  SplitMix64 rng{42};
  std::vector<double> pass_rate(kConfigs), unit_cost(kConfigs);
  for (std::size_t c = 0; c < kConfigs; ++c) {
    // Each configuration gets a fixed pass rate in [0.5, 0.99) and a unit cost in [0.0005,
    // 0.0505), so the configurations differ in both axes the frontier compares.
    pass_rate[c] = 0.5 + 0.49 * rng.uniform();
    unit_cost[c] = 0.0005 + 0.05 * rng.uniform();
  }
  std::vector<TrialInput> inputs(kTrials);
  for (std::size_t i = 0; i < kTrials; ++i) {
    TrialInput& in = inputs[i];
    // Task-major order: each task runs on every configuration in turn.
    in.task = static_cast<std::uint32_t>(i / kConfigs);
    in.config = static_cast<std::uint16_t>(i % kConfigs);
    // Every draw happens for every trial, passing or not, so each trial consumes the same amount
    // of the generator's stream apart from its steps.
    in.passed = rng.uniform() < pass_rate[in.config];
    // The error index ranges over 0 to 3, matching the four entries of kErrors; it is drawn even
    // for passing trials, which ignore it.
    in.error = static_cast<std::uint8_t>(rng.next() % 4);
    in.cost = unit_cost[in.config] * (0.5 + rng.uniform());
    in.duration = 200 + 3000 * rng.uniform();
    in.prompt_tokens = static_cast<double>(200 + rng.next() % 2000);
    in.completion_tokens = static_cast<double>(20 + rng.next() % 500);
    in.cached_tokens = static_cast<double>(rng.next() % 100);
    // Only trials whose index is a multiple of 5 get steps: 200,000 of the 1,000,000, each with
    // one step per name in kStepNames.
    if (i % kStepEvery != 0) continue;
    for (std::uint8_t s = 0; s < 3; ++s) {
      StepInput step;
      step.step = s;
      // The index ranges over 0 to 5, one for each of the six entries of kStepModels.
      step.model = static_cast<std::uint8_t>(rng.next() % 6);
      step.passed = rng.uniform() < 0.85;
      step.cost = 0.0001 + 0.01 * rng.uniform();
      step.duration = 50 + 1000 * rng.uniform();
      step.prompt_tokens = static_cast<double>(100 + rng.next() % 1000);
      step.completion_tokens = static_cast<double>(10 + rng.next() % 300);
      in.steps.push_back(step);
    }
  }
  return inputs;
}

// Turns the drawn values into full EvalTrial records, including all their formatted ids and names.
// This is the reference cost that the two analyses are measured against.
std::vector<korvex::EvalTrial> build_trials(const std::vector<TrialInput>& inputs) {
  std::vector<korvex::EvalTrial> trials;
  trials.reserve(inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const TrialInput& in = inputs[i];
    korvex::EvalTrial t;
    // Zero-padded, so trial 42 becomes "trial-0000042".
    t.trial_id = fmt::format("trial-{:07}", i);
    t.task_id = fmt::format("task-{:06}", in.task);
    t.config_id = fmt::format("config-{:02}", in.config);
    t.config_name = fmt::format("Configuration {:02} (prompt v{})", in.config, in.config % 3);
    // Model and provider cycle with different periods. For example, config 7 takes model index 1
    // and provider index 2.
    t.model = kStepModels[in.config % 6];
    t.provider = kProviders[in.config % 5];
    t.prompt_version = fmt::format("v{}", in.config % 3);
    t.cost_usd = in.cost;
    t.passed = in.passed;
    // Only failing trials carry an error category; passing ones keep the default.
    if (!in.passed) t.error_category = kErrors[in.error];
    t.duration_ms = in.duration;
    t.prompt_tokens = in.prompt_tokens;
    t.completion_tokens = in.completion_tokens;
    t.cached_tokens = in.cached_tokens;
    // Trials without steps leave t.steps at its default rather than holding an empty list.
    if (!in.steps.empty()) {
      std::vector<korvex::TrialStep> steps;
      steps.reserve(in.steps.size());
      for (const StepInput& s : in.steps) {
        korvex::TrialStep step;
        step.step = kStepNames[s.step];
        step.model = kStepModels[s.model];
        step.provider = kProviders[s.model % 5];
        step.cost_usd = s.cost;
        step.duration_ms = s.duration;
        step.prompt_tokens = s.prompt_tokens;
        step.completion_tokens = s.completion_tokens;
        step.passed = s.passed;
        steps.push_back(std::move(step));
      }
      t.steps = std::move(steps);
    }
    trials.push_back(std::move(t));
  }
  return trials;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  const std::vector<TrialInput> inputs = draw_inputs();
  // Starting from 1e300 lets the first round's time always replace it under std::min.
  double best_build = 1e300, best_frontier = 1e300, best_steps = 1e300;
  // Adds up result sizes so that the analyses' outputs are used and printed.
  std::size_t checksum = 0;
  for (int round = 0; round < kRounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    // The records are rebuilt in every round, so each round times a full build and the analyses
    // then run on fresh records.
    const std::vector<korvex::EvalTrial> trials = build_trials(inputs);
    best_build = std::min(best_build, seconds_since(start));

    // Default options, shared by both analyses.
    const korvex::ParetoAnalysisOptions options;
    start = std::chrono::steady_clock::now();
    const korvex::ParetoResult pareto = korvex::compute_frontier_analysis(trials, options);
    best_frontier = std::min(best_frontier, seconds_since(start));

    start = std::chrono::steady_clock::now();
    const korvex::StepAnalysisResult steps = korvex::build_step_analysis(trials, options);
    best_steps = std::min(best_steps, seconds_since(start));

    checksum +=
        pareto.frontier.size() + pareto.recommendations.size() + steps.step_frontiers.size();
  }
  // The fastest frontier time and the fastest step time may come from different rounds; both are
  // divided by the fastest build time.
  const double engines = best_frontier + best_steps;
  std::printf("trials: %zu, configurations: %zu, trials with steps: %zu (checksum %zu)\n", kTrials,
              kConfigs, kTrials / kStepEvery, checksum);
  std::printf("build trial records:       %8.1f ms\n", best_build * 1e3);
  std::printf("compute_frontier_analysis: %8.1f ms\n", best_frontier * 1e3);
  std::printf("build_step_analysis:       %8.1f ms\n", best_steps * 1e3);
  std::printf("engines / build ratio:     %8.3f (target <= 0.25)\n", engines / best_build);
  return 0;
}

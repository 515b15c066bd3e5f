/*
 * Tests how one configuration's trials are picked from a run and how a paired comparison is
 * printed. select_config_trials keeps the trials of a single config id in input order. It matches
 * the given text as an exact id before any trial's name. When nothing is selected, it prints a
 * "specify a config" line to stderr with the count of distinct ids and at most eight of them, and
 * returns error 1. print_paired_comparison writes an accuracy line and a cost-per-success line to
 * stdout, each with a 95% interval and verdict. Both print control characters in ids and labels as
 * visible escapes.
 */
#include "commands/paired_printout.h"

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/capture.h"
#include "support/trials.h"
#include "system/environment.h"

namespace korvex {
namespace {

using testing::trial;

using testing::capture_output;
using testing::strip_ansi;

// Maps each trial to its task id, or an empty string when it has none, so a selection compares as
// a plain list of ids.
std::vector<std::string> task_ids(const std::vector<EvalTrial>& trials) {
  std::vector<std::string> ids;
  for (const EvalTrial& t : trials) ids.push_back(t.task_id.value_or(""));
  return ids;
}

TEST(SelectConfigTrials, PicksOneConfigurationInInputOrder) {
  const std::vector<EvalTrial> run = {
      trial({.task_id = "1", .config_id = "a", .config_name = "Alpha"}),
      trial({.task_id = "2", .config_id = "b", .config_name = "a"}),
      trial({.task_id = "3", .config_id = "a", .config_name = "Alpha v2"}),
      trial({.task_id = "4", .config_id = "c", .config_name = "Gamma"}),
      trial({.task_id = "5", .config_id = "b", .config_name = "Beta"}),
  };
  struct Case {
    std::optional<std::string> name;
    std::vector<std::string> tasks;
  };
  const std::vector<Case> cases = {
      // "a" is the first trial's id before it is the second trial's name.
      {"a", {"1", "3"}},
      // A name selects the id of its trial, whatever names other trials of that id carry.
      {"Alpha v2", {"1", "3"}},
      {"Beta", {"2", "5"}},
      {"Gamma", {"4"}},
  };
  // On success nothing may be printed; an ASSERT inside the lambda only returns from the lambda,
  // so the output check still runs.
  for (const Case& c : cases) {
    const testing::Captured output = capture_output([&] {
      const auto selected = select_config_trials(run, c.name, std::nullopt, "baseline");
      ASSERT_TRUE(selected.has_value()) << *c.name;
      EXPECT_EQ(task_ids(*selected), c.tasks) << *c.name;
    });
    EXPECT_EQ(output.out + output.err, "");
  }

  // An exact id wins over an earlier trial's name.
  const std::vector<EvalTrial> swapped = {
      trial({.task_id = "1", .config_id = "x", .config_name = "y"}),
      trial({.task_id = "2", .config_id = "y", .config_name = "x"})};
  // Trial 2's id is "y" while trial 1 only carries y as its name, and the id decides.
  EXPECT_EQ(task_ids(*select_config_trials(swapped, "y", std::nullopt, "baseline")),
            std::vector<std::string>{"2"});

  const std::vector<EvalTrial> single = {
      trial({.task_id = "1", .config_id = "only", .config_name = "Only"}),
      trial({.task_id = "2", .config_id = "only", .config_name = "Other"})};
  // With no name given and a single config id in the run, every trial is taken whatever names the
  // trials carry.
  EXPECT_EQ(task_ids(*select_config_trials(single, std::nullopt, std::nullopt, "anchor")),
            (std::vector<std::string>{"1", "2"}));
}

TEST(SelectConfigTrials, ReportsWhatTheRunHoldsWhenNothingIsSelected) {
  std::vector<EvalTrial> ten;
  // Each config appears in two trials, so the message counts distinct ids (10, not 20) and lists
  // only cfg0 to cfg7.
  for (int i = 0; i < 10; ++i) {
    ten.push_back(trial({.task_id = std::to_string(i),
                         .config_id = "cfg" + std::to_string(i),
                         .config_name = "Config"}));
    ten.push_back(trial({.task_id = std::to_string(i),
                         .config_id = "cfg" + std::to_string(i),
                         .config_name = "Config"}));
  }
  const std::vector<EvalTrial> two = {
      trial({.task_id = "1", .config_id = "a", .config_name = "A"}),
      trial({.task_id = "1", .config_id = "b", .config_name = "B"})};
  struct Case {
    std::vector<EvalTrial> trials;
    std::optional<std::string> name;
    std::string label;
    std::string message;
  };
  // An empty run is refused even when a name is given, and its list is empty. "A " with its
  // trailing space matches neither an id nor a name.
  const std::vector<Case> cases = {
      {{}, std::nullopt, "baseline", "baseline: specify a config (found 0: ).\n"},
      {{}, "a", "anchor", "anchor: specify a config (found 0: ).\n"},
      {ten, std::nullopt, "first baseline",
       "first baseline: specify a config (found 10: cfg0, cfg1, cfg2, cfg3, cfg4, cfg5, cfg6, "
       "cfg7).\n"},
      {two, std::nullopt, "baseline", "baseline: specify a config (found 2: a, b).\n"},
      {two, "A ", "baseline", "baseline: specify a config (found 2: a, b).\n"},
  };
  for (const Case& c : cases) {
    const testing::Captured output = capture_output([&] {
      const auto selected = select_config_trials(c.trials, c.name, std::nullopt, c.label);
      ASSERT_FALSE(selected.has_value());
      // Every refused case returns error 1.
      EXPECT_EQ(selected.error(), 1);
    });
    EXPECT_EQ(output.out, "");
    EXPECT_EQ(strip_ansi(output.err), c.message);
  }
}

TEST(SelectConfigTrials, ShowsTheControlsOfConfigIdsVisibly) {
  const std::vector<EvalTrial> run = {
      trial({.task_id = "1", .config_id = "a\n::error::x", .config_name = "A"}),
      trial({.task_id = "1", .config_id = "b", .config_name = "B"})};
  const EnvironmentSnapshot in_actions{{{"GITHUB_ACTIONS", "true"}}};
  const ScopedEnvironment environment(in_actions);
  const testing::Captured output = capture_output(
      [&] { (void)select_config_trials(run, std::nullopt, std::nullopt, "baseline"); });
  // The newline inside the id prints as the two characters \n, so the id's ::error:: text stays
  // inside the message line instead of starting a workflow command.
  EXPECT_EQ(strip_ansi(output.err), "baseline: specify a config (found 2: a\\n::error::x, b).\n");
}

// Accuracy and cost per success: 0.875 and 0.0123456 for the baseline, 0.8333 and 0.00625 for the
// candidate. The delta and ratio triples hold estimate, lower and upper bounds.
PairedComparisonResult comparison() {
  PairedComparisonResult result;
  result.paired_tasks = 24;
  result.baseline = {0.875, 0.0123456, 0.01};
  result.candidate = {0.8333333333333334, 0.00625, 0.005};
  result.accuracy_delta = {-0.041666666666666664, -0.125, 0};
  result.cost_per_success_ratio = {0.50625, 0.4449, 1.125};
  result.accuracy_verdict = Verdict::Inconclusive;
  result.cost_verdict = Verdict::NonInferior;
  result.verdict = Verdict::Inconclusive;
  return result;
}

TEST(PrintPairedComparison, PrintsTheBlockLineByLine) {
  struct Case {
    std::string name;
    PairedComparisonResult result;
    std::string text;
  };
  std::vector<Case> cases;

  PairedComparisonResult plain = comparison();
  plain.reasons = {
      "Accuracy change is within noise; more tasks or repeats are needed to rule "
      "out a regression."};
  // 0.875 prints as 87.5% and the delta -0.041666 as -4.2pp; the zero upper bound prints as +0.0pp
  // with a sign. Costs round to four places ($0.0123, $0.0063), and the ratio 0.50625 prints as
  // ×0.51.
  cases.push_back({"inconclusive accuracy, zero upper bound", plain,
                   "\nPaired comparison vs baseline GPT-4o [baseline] (24 shared tasks):\n"
                   "- Accuracy: 87.5% → 83.3% (-4.2pp, 95% CI -12.5pp to +0.0pp) INCONCLUSIVE\n"
                   "- Cost/Success: $0.0123 → $0.0063 (×0.51, 95% CI ×0.44–×1.13) NON_INFERIOR\n"
                   "  • Accuracy change is within noise; more tasks or repeats are needed to "
                   "rule out a regression.\n"});

  PairedComparisonResult never_passes = comparison();
  // An infinite cost per success prints as "no success", and infinite ratio bounds print as
  // ×Infinity.
  never_passes.candidate = {0, std::numeric_limits<double>::infinity(), 0.01};
  never_passes.accuracy_delta = {-1, -1, -1};
  never_passes.cost_per_success_ratio.estimate = std::numeric_limits<double>::infinity();
  never_passes.cost_per_success_ratio.lower = std::numeric_limits<double>::infinity();
  never_passes.cost_per_success_ratio.upper = std::numeric_limits<double>::infinity();
  never_passes.accuracy_verdict = Verdict::Worse;
  never_passes.cost_verdict = Verdict::Worse;
  // A nonzero unpaired count adds the "ignored" line, which gives all three counts, zeros
  // included, before the reasons.
  never_passes.unpaired_candidate_tasks = 1;
  never_passes.reasons = {"first", "second"};
  cases.push_back({"candidate never passes", never_passes,
                   "\nPaired comparison vs baseline GPT-4o [baseline] (24 shared tasks):\n"
                   "- Accuracy: 87.5% → 0.0% (-100.0pp, 95% CI -100.0pp to -100.0pp) WORSE\n"
                   "- Cost/Success: $0.0123 → no success (×Infinity, 95% CI ×Infinity–×Infinity) WORSE\n"
                   "  (ignored: 1 candidate-only tasks, 0 baseline-only tasks, 0 trials without "
                   "taskId)\n"
                   "  • first\n"
                   "  • second\n"});

  // Starts from a default result with zero shared tasks; the overall verdict is not printed, only
  // the accuracy and cost verdicts.
  PairedComparisonResult nothing_paired;
  nothing_paired.candidate = {0, std::numeric_limits<double>::infinity(), 0};
  nothing_paired.baseline = nothing_paired.candidate;
  nothing_paired.accuracy_delta = {0, -1, 1};
  nothing_paired.cost_per_success_ratio = {1, 0, std::numeric_limits<double>::infinity()};
  nothing_paired.unpaired_candidate_tasks = 3;
  nothing_paired.unpaired_baseline_tasks = 2;
  nothing_paired.trials_without_task_id = 7;
  nothing_paired.verdict = Verdict::Inconclusive;
  nothing_paired.accuracy_verdict = Verdict::Better;
  nothing_paired.cost_verdict = Verdict::Better;
  cases.push_back({"nothing paired", nothing_paired,
                   "\nPaired comparison vs baseline GPT-4o [baseline] (0 shared tasks):\n"
                   "- Accuracy: 0.0% → 0.0% (+0.0pp, 95% CI -100.0pp to +100.0pp) BETTER\n"
                   "- Cost/Success: no success → no success (×1.00, 95% CI ×0.00–×Infinity) BETTER\n"
                   "  (ignored: 3 candidate-only tasks, 2 baseline-only tasks, 7 trials without "
                   "taskId)\n"});

  // A NaN baseline cost prints as "no success" too, while a NaN delta estimate prints as NaNpp
  // with no sign.
  PairedComparisonResult not_a_number = comparison();
  not_a_number.baseline.cost_per_success_usd = std::numeric_limits<double>::quiet_NaN();
  not_a_number.accuracy_delta.estimate = std::numeric_limits<double>::quiet_NaN();
  cases.push_back({"NaN values", not_a_number,
                   "\nPaired comparison vs baseline GPT-4o [baseline] (24 shared tasks):\n"
                   "- Accuracy: 87.5% → 83.3% (NaNpp, 95% CI -12.5pp to +0.0pp) INCONCLUSIVE\n"
                   "- Cost/Success: no success → $0.0063 (×0.51, 95% CI ×0.44–×1.13) NON_INFERIOR\n"});

  for (const Case& c : cases) {
    const testing::Captured output =
        capture_output([&] { print_paired_comparison(c.result, "GPT-4o [baseline]"); });
    // Colours are stripped before the comparison, and stderr must stay empty.
    EXPECT_EQ(strip_ansi(output.out), c.text) << c.name;
    EXPECT_EQ(output.err, "") << c.name;
  }
}

TEST(PrintPairedComparison, ShowsTheControlsOfTheLabelVisibly) {
  const EnvironmentSnapshot in_actions{{{"GITHUB_ACTIONS", "true"}}};
  const ScopedEnvironment environment(in_actions);
  const testing::Captured output = capture_output(
      [] { print_paired_comparison(comparison(), "evil\r\n::warning::x [baseline]"); });
  // The label's carriage return and newline print as \r and \n, so the ::warning:: text stays
  // inside the heading line.
  EXPECT_TRUE(strip_ansi(output.out)
                  .starts_with("\nPaired comparison vs baseline evil\\r\\n::warning::x [baseline] "
                               "(24 shared tasks):\n"))
      << output.out;
}

}  // namespace
}  // namespace korvex

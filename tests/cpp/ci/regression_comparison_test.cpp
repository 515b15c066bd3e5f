/*
 * Tests how a candidate run is compared with a saved baseline. compare_with_baseline needs exactly
 * one gated candidate configuration and settles the reference configuration, returning any failure
 * as message text. It then pairs the two configurations' trials by task id and compares them with
 * the given accuracy and cost margins. record_comparison_findings turns the resulting verdict into
 * violation or warning findings. The run and join helpers build trial lists whose pass rates and
 * costs are known exactly.
 */
#include "ci/regression_comparison.h"
#include "support/trials.h"

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace korvex {
namespace {

using testing::trial;

// `tasks` trials of one configuration, task ids t0, t1, ...; the first `passes` pass.
std::vector<EvalTrial> run(const std::string& config_id, int tasks, int passes, double cost) {
  std::vector<EvalTrial> trials;
  for (int i = 0; i < tasks; ++i) {
    // Ids t0, t1, ... are the same in every run of the same size, which lets candidate and
    // reference trials pair up by task.
    trials.push_back(trial({.task_id = fmt::format("t{}", i),
                            .config_id = config_id,
                            .config_name = config_id,
                            .cost_usd = cost,
                            .passed = i < passes}));
  }
  return trials;
}

// `a` is taken by value, so the caller's vector is left as it was.
std::vector<EvalTrial> join(std::vector<EvalTrial> a, const std::vector<EvalTrial>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Without baseline_config the gated id is used if the reference holds it; otherwise a sole
// configuration such as "other" is used, or an error gives the count. A named baseline_config must
// be present, and the error lists the configurations or says there are no trials. Zero or two
// gated configurations are refused. The messages use the label passed first.
TEST(CompareWithBaseline, PicksTheReferenceConfiguration) {
  const std::vector<EvalTrial> candidate = join(run("gpt-a", 30, 27, 0.01), run("gpt-x", 30, 1, 1));
  const std::vector<EvalTrial> two_configs =
      join(run("gpt-a", 30, 27, 0.01), run("gpt-b", 30, 3, 0.01));
  struct Case {
    std::vector<std::string> gated;
    std::vector<EvalTrial> reference;
    std::optional<std::string> baseline_config;
    std::string outcome;  // the reference configuration, or the error text
  };
  const Case cases[] = {
      {{"gpt-a"}, two_configs, {}, "gpt-a"},
      {{"gpt-a"}, two_configs, "gpt-b", "gpt-b"},
      {{"gpt-a"}, run("other", 30, 27, 0.01), {}, "other"},
      {{"gpt-c"}, two_configs, {}, "Set --baseline-config; the baseline file has 2 configs."},
      {{"gpt-c"}, {}, {}, "Set --baseline-config; the baseline file has 0 configs."},
      {{"gpt-a"},
       two_configs,
       "nosuch",
       "Baseline config \"nosuch\" is not in the baseline file. Configurations present: gpt-a, "
       "gpt-b."},
      {{"gpt-a"},
       {},
       "gpt-a",
       "Baseline config \"gpt-a\" is not in the baseline file, which holds no trials."},
      {{"gpt-a", "gpt-x"},
       two_configs,
       {},
       "Comparing against the baseline file requires a single candidate config: set --config."},
      {{},
       two_configs,
       {},
       "Comparing against the baseline file requires a single candidate config: set --config."},
  };
  for (const Case& c : cases) {
    const auto comparison = compare_with_baseline("baseline file", candidate, c.gated, c.reference,
                                                  0.02, 0.1, c.baseline_config);
    // On success the chosen reference id is in baseline_config, so one expected string checks both
    // outcomes.
    EXPECT_EQ(comparison ? comparison->baseline_config : comparison.error(), c.outcome);
  }
}

// Only gpt-a is compared. The candidate passes 15 of 30 (0.5) and the reference 27 of 30 (0.9),
// while gpt-x and gpt-z do not affect the pairing or the rates.
TEST(CompareWithBaseline, ComparesOnlyTheChosenConfigurationsWithTheGivenMargins) {
  // The candidate passes 15 of 30 tasks, the reference 27: a drop of 40 points.
  const std::vector<EvalTrial> candidate =
      join(run("gpt-a", 30, 15, 0.01), run("gpt-x", 30, 30, 0.01));
  const std::vector<EvalTrial> reference =
      join(run("gpt-z", 30, 0, 0.01), run("gpt-a", 30, 27, 0.01));
  const std::vector<std::string> gated{"gpt-a"};
  const auto tight =
      compare_with_baseline("saved baseline", candidate, gated, reference, 0.02, 0.1, {});
  ASSERT_TRUE(tight.has_value()) << tight.error();
  // One pair per task id t0 to t29.
  EXPECT_EQ(tight->result.paired_tasks, 30u);
  EXPECT_EQ(tight->result.candidate.success_rate, 0.5);
  EXPECT_EQ(tight->result.baseline.success_rate, 0.9);
  EXPECT_EQ(tight->result.verdict, Verdict::Worse);
  EXPECT_EQ(tight->result.options.accuracy_margin, 0.02);
  // The minimum paired tasks and the seed are not arguments of compare_with_baseline, so these
  // values come from the options it builds itself.
  EXPECT_EQ(tight->result.options.min_paired_tasks, 20u);
  EXPECT_EQ(tight->result.options.seed, 1337u);

  // With an accuracy margin of 0.5 the 0.4 drop is within the margin, so the verdict is no longer
  // Worse. The cost margin of 2 is passed through unchanged.
  const auto loose =
      compare_with_baseline("saved baseline", candidate, gated, reference, 0.5, 2, {});
  ASSERT_TRUE(loose.has_value());
  EXPECT_NE(loose->result.verdict, Verdict::Worse);
  EXPECT_EQ(loose->result.options.cost_margin, 2);

  // A reference without task ids is refused by the comparison itself.
  std::vector<EvalTrial> no_ids = run("gpt-a", 3, 3, 0.01);
  for (EvalTrial& trial : no_ids) trial.task_id.reset();
  const auto refused =
      compare_with_baseline("baseline file", candidate, gated, no_ids, 0.02, 0.1, {});
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().starts_with("Paired comparison needs a taskId")) << refused.error();
}

// Worse always gives a violation: "Regression vs baseline" plus the label, then the reasons joined
// by spaces, or WORSE when there are none. Inconclusive gives a warning with its reasons when not
// strict. Strict with no reasons gives a violation saying INCONCLUSIVE. Better and NonInferior
// give nothing, even when strict.
TEST(RecordComparisonFindings, TurnsVerdictsIntoFindings) {
  struct Case {
    Verdict verdict;
    std::vector<std::string> reasons;
    bool strict;
    std::vector<std::string> violations;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {Verdict::Worse, {"R1", "R2"}, false, {"Regression vs baseline **gpt-a**: R1 R2"}, {}},
      {Verdict::Worse, {}, false, {"Regression vs baseline **gpt-a**: WORSE"}, {}},
      {Verdict::Inconclusive,
       {"R1"},
       false,
       {},
       {"baseline **gpt-a** comparison is inconclusive: R1"}},
      {Verdict::Inconclusive, {}, true, {"Regression vs baseline **gpt-a**: INCONCLUSIVE"}, {}},
      {Verdict::Better, {"R1"}, true, {}, {}},
      {Verdict::NonInferior, {}, true, {}, {}},
  };
  for (const Case& c : cases) {
    PairedComparisonResult result;
    result.verdict = c.verdict;
    result.reasons = c.reasons;
    std::vector<FindingText> violations;
    std::vector<FindingText> warnings;
    record_comparison_findings(c.strict, violations, warnings,
                               format_finding("baseline **{}**", Untrusted{"gpt-a"}), result);
    const auto forms = [](const std::vector<FindingText>& findings) {
      std::vector<std::string> markdown;
      for (const FindingText& finding : findings) {
        markdown.push_back(finding.markdown);
        // Every finding's plain form must equal its Markdown form with the bold marks removed.
        EXPECT_EQ(finding.plain, without_bold(finding.markdown));
      }
      return markdown;
    };
    EXPECT_EQ(forms(violations), c.violations);
    EXPECT_EQ(forms(warnings), c.warnings);
  }
}

}  // namespace
}  // namespace korvex

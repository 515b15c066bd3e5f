/*
 * Tests render_gate_markdown, which turns a ParetoResult and a GateReportInput into a markdown
 * report. Small builders make metrics, recommendations and paired comparisons from a few numbers.
 * RendersEachOutcome compares six reports against golden files under KORVEX_FIXTURES_DIR, and
 * setting KORVEX_UPDATE_GOLDEN rewrites those files from the current output before the comparison.
 * The other tests search the output for exact fragments: chart points, table rows and the closing
 * section.
 */
#include "ci/gate_report.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "ci/finding_text.h"

namespace korvex {
namespace {

// Stands for the cost per success of a configuration with no successful task; the table shows it
// as "no success".
constexpr double kInf = std::numeric_limits<double>::infinity();

ModelMetrics config(std::string name, std::string model, std::uint64_t trials, double success,
                    double avg_cost, double cost_per_success, bool optimal) {
  ModelMetrics metrics;
  // The id is copied from name before name is moved into config_name; if these two lines were
  // swapped, config_id would receive a moved-from string.
  metrics.config_id = name;
  metrics.config_name = std::move(name);
  metrics.model = std::move(model);
  metrics.total_trials = trials;
  metrics.success_rate = success;
  metrics.avg_cost_per_task_usd = avg_cost;
  metrics.cost_per_successful_task_usd = cost_per_success;
  metrics.is_pareto_optimal = optimal;
  return metrics;
}

Recommendation recommendation(RecommendationType type, std::string description) {
  Recommendation r;
  r.type = type;
  r.description = std::move(description);
  return r;
}

// Three configurations: a cheap and an accurate one on the frontier, and a dominated one whose
// name tries to inject HTML.
ParetoResult three_configs() {
  ParetoResult result;
  result.all_configurations = {
      config("mini", "gpt-mini", 40, 0.9, 0.0009, 0.001, true),
      config("large|v2", "gpt-large", 40, 0.95, 0.0095, 0.01, true),
      config("<img src=x>", "old", 8, 0.5, 0.05, 0.1, false),
  };
  // The frontier holds indices into all_configurations, here the first two, and sweet_spot is
  // index 0, "mini".
  result.frontier = {0, 1};
  result.sweet_spot = 0;
  // One recommendation of each of four kinds. The description of the KneePoint entry is "never
  // listed", and a later test shows that a knee point alone leaves the actions section empty.
  result.recommendations = {
      recommendation(RecommendationType::SweetSpot, "Use mini for the best value."),
      recommendation(RecommendationType::KneePoint, "never listed"),
      recommendation(RecommendationType::Eliminate,
                     "Drop <img src=x> (model@v2): it is dominated."),
      recommendation(RecommendationType::SampleSizeWarning, "Only 8 trials for <img src=x>."),
  };
  return result;
}

// A single frontier configuration with the given success rate and cost per success, used by the
// fail, disabled and inconclusive cases. Its sweet-spot text contains ** markdown.
ParetoResult one_config(double success, double cost_per_success) {
  ParetoResult result;
  result.all_configurations = {
      config("solo", "gpt-solo", 20, success, 0.002, cost_per_success, true)};
  result.frontier = {0};
  result.sweet_spot = 0;
  result.recommendations = {
      recommendation(RecommendationType::SweetSpot, "Use **solo**."),
      recommendation(RecommendationType::Upgrade, "Try a stronger model."),
  };
  return result;
}

// Builds a comparison over 40 paired tasks. In the cases, each Interval is given as a point value
// followed by two bounds. For example, 0.975 to 0.85 success gives {-0.125, -0.2, -0.05}, and
// costs of 0.0011 to 0.00105 give a ratio of about 0.9545.
PairedComparisonResult comparison(Verdict accuracy, Verdict cost, Verdict overall,
                                  double baseline_rate, double candidate_rate, Interval delta,
                                  double baseline_cost, double candidate_cost, Interval ratio) {
  PairedComparisonResult result;
  result.paired_tasks = 40;
  result.baseline.success_rate = baseline_rate;
  result.candidate.success_rate = candidate_rate;
  result.accuracy_delta = delta;
  result.baseline.cost_per_success_usd = baseline_cost;
  result.candidate.cost_per_success_usd = candidate_cost;
  result.cost_per_success_ratio = ratio;
  result.accuracy_verdict = accuracy;
  result.cost_verdict = cost;
  result.verdict = overall;
  return result;
}

// The golden file is read in binary, so line endings are compared byte for byte.
std::string expected_report(const std::string& name) {
  std::ifstream file(std::string(KORVEX_FIXTURES_DIR) + "/ci/gate_report/" + name + ".md",
                     std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  std::string content = text.str();
  // The files end with a line break for editors; the report does not.
  if (content.ends_with('\n')) content.pop_back();
  return content;
}

// The six outcomes are a pass with warnings, a threshold failure, a regression against a baseline,
// an improvement that also has an anchor comparison, an inconclusive result under informational
// gating, and a failure with gating off.
TEST(GateReport, RendersEachOutcome) {
  GateReportInput pass;
  // The warnings are built through format_finding, so the dominated name reaches the report in the
  // markdown form produced for an Untrusted value.
  pass.warnings = {
      format_finding("**{}** is dominated by [{}].", Untrusted{"<img src=x>"},
                     Untrusted{"mini, large|v2"})
          .markdown,
      format_finding("**{}** has only {} trial(s): treat its result as preliminary (run at "
                     "least 30 per config).",
                     Untrusted{"<img src=x>"}, 8)
          .markdown};
  pass.min_acc = 0.85;

  GateReportInput fail;
  fail.violations = {"**solo** success rate 80.0% is below the 85.0% threshold.",
                     "**solo** cost per successful task ($0.0025) exceeds the $0.0020 limit."};
  fail.passed = false;
  fail.min_acc = 0.85;

  GateReportInput regression;
  // One finding is nested inside another, so the baseline label keeps its bold markdown while the
  // name inside it is handled as untrusted.
  regression.violations = {format_finding("Regression vs {}: {}",
                                          format_finding("baseline **{}**", Untrusted{"mini"}),
                                          "Accuracy fell by 12.5pp.")
                               .markdown};
  regression.passed = false;
  // Accuracy falls from 97.5% to 85%, a delta of -0.125 whose bounds of -0.2 and -0.05 both lie
  // below zero. The cost ratio of about 0.9545 has bounds of 0.9 and 1.01, on either side of 1.
  regression.baseline_comparison =
      comparison(Verdict::Worse, Verdict::NonInferior, Verdict::Worse, 0.975, 0.85,
                 {-0.125, -0.2, -0.05}, 0.0011, 0.00105, {0.95454, 0.9, 1.01});
  regression.min_acc = 0.85;

  GateReportInput improvement;
  improvement.baseline_comparison =
      comparison(Verdict::Better, Verdict::Better, Verdict::Better, 0.8, 0.9, {0.1, 0.025, 0.175},
                 0.0015, 0.001, {0.6666, 0.6, 0.75});
  improvement.anchor_comparison =
      comparison(Verdict::NonInferior, Verdict::NonInferior, Verdict::NonInferior, 0.9, 0.9,
                 {0, -0.025, 0.025}, 0.001, 0.001, {1, 0.95, 1.05});
  improvement.min_acc = 0.95;

  GateReportInput inconclusive;
  inconclusive.warnings = {"baseline **solo** comparison is inconclusive: Too few tasks."};
  inconclusive.violations = {"**solo** success rate 0.0% is below the 85.0% threshold."};
  inconclusive.passed = false;
  inconclusive.gating_mode = GatingMode::Informational;
  inconclusive.gating_source = "KORVEX_GATING_MODE=soft";
  // A candidate success rate of 0 leaves its cost per success and the ratio infinite, and the
  // middle value of the delta is NaN, so this report is rendered from non-finite numbers.
  inconclusive.baseline_comparison =
      comparison(Verdict::Inconclusive, Verdict::Inconclusive, Verdict::Inconclusive, 0.5, 0,
                 {-0.5, std::nan(""), -0.1}, 0.004, kInf, {kInf, kInf, kInf});
  inconclusive.min_acc = 0.85;

  // A pull request can add the configuration file that switches its own gate off: the note names
  // it, as the console and the annotations do.
  GateReportInput disabled = fail;
  disabled.gating_mode = GatingMode::Off;
  disabled.gating_source = "\"gatingMode\" in korvex.config.json";

  struct Case {
    const char* name;
    ParetoResult result;
    GateReportInput input;
  };
  const Case cases[] = {
      {"pass", three_configs(), pass},
      {"fail", one_config(0.8, 0.0025), fail},
      {"regression", three_configs(), regression},
      {"improvement", three_configs(), improvement},
      {"inconclusive", one_config(0, kInf), inconclusive},
      {"disabled", one_config(0.8, 0.0025), disabled},
  };
  for (const Case& c : cases) {
    const std::string report = render_gate_markdown(c.result, c.input);
    // Any value of the variable triggers the rewrite, and the comparison that follows then runs
    // against the freshly written file.
    if (std::getenv("KORVEX_UPDATE_GOLDEN") != nullptr) {
      std::ofstream(std::string(KORVEX_FIXTURES_DIR) + "/ci/gate_report/" + c.name + ".md",
                    std::ios::binary)
          << report << "\n";
    }
    EXPECT_EQ(report, expected_report(c.name)) << c.name;
  }
}

TEST(GateReport, ChartEdgeCases) {
  // The same cost per success everywhere: the x span falls back to 1 and both sit at the left.
  ParetoResult same_cost;
  same_cost.all_configurations = {config("a", "m", 10, 0.5, 0.01, 0.02, true),
                                  config("b", "m", 10, 0.7, 0.014, 0.02, true),
                                  config("!!!", "m", 10, 0.6, 0.012, 0.02, false)};
  GateReportInput input;
  input.min_acc = 0.3;
  const std::string report = render_gate_markdown(same_cost, input);
  // Success rates of 0.5, 0.7 and 0.6 land at 0.440, 0.830 and 0.635, so each step of 0.1 in
  // success is a step of 0.195 on the chart. The third configuration is labelled by its position,
  // "config 3", rather than by its name.
  EXPECT_NE(report.find("    a: [0.060, 0.440]\n    b: [0.060, 0.830]\n"
                        "    config 3 - dominated: [0.060, 0.635]\n```\n"),
            std::string::npos)
      << report;

  // One configuration that never passes leaves one chartable configuration: no chart.
  ParetoResult one_chartable;
  one_chartable.all_configurations = {config("a", "m", 10, 0.5, 0.01, 0.02, true),
                                      config("b", "m", 10, 0, 0.01, kInf, false)};
  const std::string without_chart = render_gate_markdown(one_chartable, input);
  EXPECT_EQ(without_chart.find("mermaid"), std::string::npos);
  // The infinite cost per success appears as "no success" in the table, and the configuration is
  // still listed there as Dominated even though the chart is left out.
  EXPECT_NE(without_chart.find("| **b** | 10 | 0.0% | $0.0100 | no success | 🔴 Dominated |\n"),
            std::string::npos);

  // A configuration set aside for its cost is over the budget, in the table and in the chart;
  // the marker in its dominated_by is for scripts.
  ParetoResult over_budget = same_cost;
  // Only the third configuration, "!!!", gets the marker; its 60.0%, $0.0120 and $0.0200 cells
  // stay the same as in the dominated report.
  over_budget.all_configurations[2].dominated_by =
      std::vector<std::string>{"BUDGET_CEILING_EXCEEDED"};
  const std::string budget_report = render_gate_markdown(over_budget, input);
  EXPECT_NE(budget_report.find("| **!!!** | 10 | 60.0% | $0.0120 | $0.0200 | 🔴 Over budget |\n"),
            std::string::npos)
      << budget_report;
  EXPECT_NE(budget_report.find("    config 3 - over budget: [0.060, 0.635]\n"), std::string::npos)
      << budget_report;
  EXPECT_EQ(budget_report.find("BUDGET_CEILING_EXCEEDED"), std::string::npos) << budget_report;
}

// With only a knee point, the actions heading is still written but its section stays empty, so the
// report ends with the heading, blank lines and the footer.
TEST(GateReport, ActionsHeadingWithOnlyKneePoints) {
  ParetoResult result = three_configs();
  result.recommendations = {recommendation(RecommendationType::KneePoint, "knee")};
  const std::string report = render_gate_markdown(result, GateReportInput{});
  EXPECT_TRUE(
      report.ends_with("\n### 💡 Optimization Actions\n\n\n---\n*Generated by "
                       "[Korvex](https://docs.korvex.dev) — cost per successful task, "
                       "gated in CI.*"));
}

}  // namespace
}  // namespace korvex

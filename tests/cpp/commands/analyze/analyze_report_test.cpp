/*
 * Tests the analyze command's step-cost table, its JSON conversion and its text reports. Trials
 * made by testing::trial go through build_step_cost_table into per-configuration rows, which
 * step_cost_table_to_json and render_step_cost_report turn into JSON and lines. ParetoResult and
 * StepAnalysisResult values, built by hand or by compute_frontier_analysis, feed analysis_to_json,
 * render_analysis_report and render_step_frontiers_report. The JSON tests pin key order, and that
 * absent optionals are left out or written as null, and non-finite numbers as null. The report
 * tests pin column layout, bold and colour escapes when styling is on, and which lines appear for
 * which fields.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/pareto_options.h"
#include "commands/analyze/analysis_json.h"
#include "commands/analyze/analysis_report.h"
#include "commands/analyze/step_reports.h"
#include "records/json_writer.h"
#include "support/trials.h"

namespace korvex {
namespace {

using testing::trial;

// Used with kNaN to check that non-finite numbers come out as JSON null.
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Token counts default to absent; the provider is left unset unless a caller sets it afterwards.
TrialStep make_step(std::string name, std::string model, double cost,
                    std::optional<double> prompt = std::nullopt,
                    std::optional<double> completion = std::nullopt) {
  TrialStep step;
  step.step = std::move(name);
  step.model = std::move(model);
  step.cost_usd = cost;
  step.prompt_tokens = prompt;
  step.completion_tokens = completion;
  return step;
}

// Config "b" has no step list at all and is left out, while "c" has an empty list and keeps a row.
// The two trials of "a" merge into one row.
TEST(StepCostTable, GroupsTrialsWithStepListsAndOrdersStepsByCost) {
  // Both trials carry a "plan" step with different models and providers; the merged row keeps the
  // first seen, "small" and "acme".
  TrialStep first_plan = make_step("plan", "small", 0.1, 100, 10);
  first_plan.provider = "acme";
  TrialStep later_plan = make_step("plan", "large", 0.1, std::nullopt, 5);
  later_plan.provider = "other";
  const std::vector<EvalTrial> trials = {
      trial({.config_id = "a",
             .config_name = "Agent A",
             .cost_usd = 0.5,
             .steps = std::vector{first_plan, make_step("act", "small", 0.3)}}),
      trial({.config_id = "b", .config_name = "Without steps", .cost_usd = 9.0}),
      trial({.config_id = "a",
             .config_name = "renamed later",
             .cost_usd = 0.25,
             .steps = std::vector{later_plan, make_step("check", "small", 0.05)}}),
      trial({.config_id = "c",
             .config_name = "Empty lists",
             .cost_usd = 0.2,
             .steps = std::vector<TrialStep>{}}),
  };

  const StepCostTable table = build_step_cost_table(trials);

  // Only "a" and "c" remain, in first-seen order.
  ASSERT_EQ(table.size(), 2u);
  const ConfigStepCostRow& a = table[0];
  EXPECT_EQ(a.config_id, "a");
  // The name from the first trial of "a" wins over the later one.
  EXPECT_EQ(a.config_name, "Agent A");
  EXPECT_EQ(a.trial_count, 2u);
  // The config total sums trial costs, 0.5 + 0.25, not step costs.
  EXPECT_DOUBLE_EQ(a.total_cost_usd, 0.75);
  ASSERT_EQ(a.steps.size(), 3u);
  // act 0.3 and plan 0.2 swap places; check keeps the last place.
  EXPECT_EQ(a.steps[0].step, "act");
  EXPECT_EQ(a.steps[1].step, "plan");
  EXPECT_EQ(a.steps[2].step, "check");
  // Worked through: two calls of 0.1 give 0.2, and an absent prompt count adds nothing, so 100.
  // Completion tokens are 10 + 5 = 15. The share is 0.2 / 0.75, and the per-task average is 0.2
  // over 2 trials = 0.1. Steps are ordered by cost, highest first: act 0.3, plan 0.2, check 0.05.
  const StepCostRow& plan = a.steps[1];
  EXPECT_EQ(plan.model, "small");
  EXPECT_EQ(plan.provider, "acme");
  EXPECT_EQ(plan.call_count, 2u);
  EXPECT_DOUBLE_EQ(plan.total_cost_usd, 0.2);
  EXPECT_EQ(plan.total_prompt_tokens, 100);
  EXPECT_EQ(plan.total_completion_tokens, 15);
  EXPECT_DOUBLE_EQ(plan.cost_share, 0.2 / 0.75);
  EXPECT_DOUBLE_EQ(plan.avg_cost_per_task_usd, 0.1);

  const ConfigStepCostRow& c = table[1];
  EXPECT_EQ(c.config_id, "c");
  EXPECT_EQ(c.trial_count, 1u);
  EXPECT_DOUBLE_EQ(c.total_cost_usd, 0.2);
  EXPECT_TRUE(c.steps.empty());
}

// With the trial cost left at its default the total is zero, so every share is 0 even for s5.
// Equal costs keep first-seen order, so the sort is stable.
TEST(StepCostTable, ZeroTotalGivesZeroSharesAndEqualCostsKeepFirstSightOrder) {
  std::vector<TrialStep> steps;
  const std::vector<std::string> names = {"s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8"};
  // Only s5 costs 1, so it alone moves to the front.
  for (const std::string& name : names) steps.push_back(make_step(name, "m", name == "s5" ? 1 : 0));
  const StepCostTable table = build_step_cost_table(
      std::vector{trial({.config_id = "z", .config_name = "", .steps = steps})});

  ASSERT_EQ(table.size(), 1u);
  std::vector<std::string> order;
  for (const StepCostRow& row : table[0].steps) {
    order.push_back(row.step);
    EXPECT_EQ(row.cost_share, 0) << row.step;
  }
  EXPECT_EQ(order,
            (std::vector<std::string>{"s5", "s0", "s1", "s2", "s3", "s4", "s6", "s7", "s8"}));
}

TEST(StepCostTable, JsonKeepsKeyOrderWritesNullProviderAndNullForNonFiniteNumbers) {
  // Positional fields, in the order of the JSON keys below: step, model, provider, calls, cost,
  // prompt and completion tokens, share and average.
  StepCostRow with_provider{"plan", "gpt-4o", "openai", 2, 0.5, 100, 20, 0.25, 0.125};
  StepCostRow without_provider{"act", "local", std::nullopt, 1, kInfinity, 0, 0, kNaN, kInfinity};
  // The row is id, name, steps, total and trial count, yet the JSON writes the total and count
  // before "steps".
  const StepCostTable table = {{"cfg", "", {with_provider, without_provider}, 2, 4}};

  // With false, to_json_text writes the compact form, without spaces or line breaks.
  EXPECT_EQ(
      to_json_text(step_cost_table_to_json(table), false),
      R"([{"configId":"cfg","configName":"","totalConfigCostUsd":2,"trialCount":4,"steps":[)"
      R"({"step":"plan","model":"gpt-4o","provider":"openai","callCount":2,"totalCostUsd":0.5,)"
      R"("totalPromptTokens":100,"totalCompletionTokens":20,"costShare":0.25,"avgCostPerTaskUsd":0.125},)"
      R"({"step":"act","model":"local","provider":null,"callCount":1,"totalCostUsd":null,)"
      R"("totalPromptTokens":0,"totalCompletionTokens":0,"costShare":null,"avgCostPerTaskUsd":null}]}])");
  // An empty table is written as an empty array.
  EXPECT_EQ(to_json_text(step_cost_table_to_json({}), false), "[]");
}

TEST(AnalysisJson, RecommendationKeysFollowPresence) {
  struct Case {
    Recommendation recommendation;
    std::string expected;
  };
  // Fields in order: type, title, description, current id, suggested id, savings and delta. An
  // absent optional leaves its key out, while a present but non-finite one is written as null.
  const std::vector<Case> cases = {
      {{RecommendationType::SweetSpot, "Recommended: A", "A is best.", std::nullopt, "a", 40,
        std::nullopt},
       R"({"type":"SWEET_SPOT","title":"Recommended: A","description":"A is best.",)"
       R"("suggestedConfigId":"a","estimatedCostSavingsPercent":40})"},
      {{RecommendationType::Downgrade, "t", "d", "u", "l", kInfinity, kNaN},
       R"({"type":"DOWNGRADE","title":"t","description":"d","currentConfigId":"u",)"
       R"("suggestedConfigId":"l","estimatedCostSavingsPercent":null,"estimatedSuccessRateDeltaPercent":null})"},
      {{RecommendationType::KneePoint, "", "", std::nullopt, "", std::nullopt, -2.5},
       R"({"type":"KNEE_POINT","title":"","description":"","suggestedConfigId":"",)"
       R"("estimatedSuccessRateDeltaPercent":-2.5})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_json_text(recommendation_to_json(c.recommendation), false), c.expected);
  }
}

// Without the step flag, only the fixed members appear. With it, both step members are appended
// after the summary, even when empty.
TEST(AnalysisJson, EmptyResultHasOnlyTheFixedMembersAndStepMembersOnlyByStep) {
  const ParetoResult empty;
  const StepAnalysisResult no_steps;
  const std::string base =
      R"({"frontier":[],"allConfigurations":[],"recommendations":[],"summary":{)"
      R"("totalConfigurationsEvaluated":0,"optimalConfigurationsCount":0,"dominatedConfigurationsCount":0})";
  EXPECT_EQ(to_json_text(analysis_to_json(empty, false, {}, no_steps), false), base + "}");
  EXPECT_EQ(to_json_text(analysis_to_json(empty, true, {}, no_steps), false),
            base + R"(,"stepDecomposition":[],"stepAnalysis":{"stepFrontiers":[]}})");
}

// Both configurations are on the frontier and optimal. Costs are left at their default, which is
// why the sweet-spot line later shows $0.0000.
ParetoResult two_configurations() {
  ParetoResult result;
  ModelMetrics cheap;
  cheap.config_id = "cheap";
  cheap.config_name = "Cheap";
  cheap.success_rate = 0.7;
  cheap.is_pareto_optimal = true;
  ModelMetrics strong = cheap;
  strong.config_id = "strong";
  strong.config_name = "Strong";
  strong.success_rate = 0.9;
  result.all_configurations = {cheap, strong};
  result.frontier = {0, 1};
  result.total_evaluated = 2;
  result.optimal_count = 2;
  return result;
}

// Lines are matched by prefix, so a test can ignore the rest of the report.
std::vector<std::string> lines_starting_with(const std::vector<std::string>& lines,
                                             const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& line : lines) {
    if (line.starts_with(prefix)) found.push_back(line);
  }
  return found;
}

// The knee line is printed when there is no sweet spot or when the sweet spot is another
// configuration. It is left out when both are index 0.
TEST(AnalysisReport, KneePointLineDependsOnTheSweetSpot) {
  ParetoResult result = two_configurations();
  result.knee_point = 0;
  const std::string knee =
      "⚡ Trade-Off Knee-Point: Cheap (Optimal marginal ROI before steep diminishing returns)";

  // No sweet spot: the knee point is printed whatever it is.
  EXPECT_EQ(lines_starting_with(render_analysis_report(result, false), "⚡"),
            std::vector<std::string>{knee});
  result.sweet_spot = 1;
  EXPECT_EQ(lines_starting_with(render_analysis_report(result, false), "⚡"),
            std::vector<std::string>{knee});
  result.sweet_spot = 0;
  EXPECT_TRUE(lines_starting_with(render_analysis_report(result, false), "⚡").empty());
}

// Without a sweet spot the report says why, instead of leaving the line out.
TEST(AnalysisReport, SaysWhyThereIsNoSweetSpot) {
  // Runs the whole analysis and passes the effective minimum, so that the no-sweet-spot line can
  // quote it. The match includes the leading line break that the line carries.
  const auto sweet_spot_lines = [](const std::vector<EvalTrial>& trials,
                                   const ParetoAnalysisOptions& options) {
    return lines_starting_with(render_analysis_report(compute_frontier_analysis(trials, options),
                                                      false, options.effective_min_success_rate()),
                               "\n🌟");
  };
  // Config "a" passes one of two trials at 0.01 each: 50% accuracy and 0.02 / 1 = $0.0200 per
  // success.
  const std::vector<EvalTrial> half = {
      trial({.config_id = "a", .config_name = "", .cost_usd = 0.01, .passed = true}),
      trial({.config_id = "a", .config_name = "", .cost_usd = 0.01, .passed = false})};
  std::vector<EvalTrial> with_dear = half;
  // "Dear" passes at 5 per task, so the budget of 1 sets it aside; only it reaches 80%.
  with_dear.push_back(
      trial({.config_id = "dear", .config_name = "Dear", .cost_usd = 5, .passed = true}));
  ParetoAnalysisOptions default_minimum;
  ParetoAnalysisOptions budget;
  budget.max_cost_per_task_usd = 1;
  ParetoAnalysisOptions half_minimum;
  half_minimum.min_success_rate = 0.5;
  const struct {
    std::vector<EvalTrial> trials;
    ParetoAnalysisOptions options;
    std::string line;
  } cases[] = {
      {half, default_minimum,
       "\n🌟 Recommended Sweet Spot: none, as no configuration reaches the 80.0% minimum success "
       "rate (--min-acc)"},
      {with_dear, budget,
       "\n🌟 Recommended Sweet Spot: none, as no configuration on the frontier reaches the 80.0% "
       "minimum success rate (--min-acc): those that do are dominated or set aside"},
      // A nameless sweet spot is shown by its id.
      {half, half_minimum,
       "\n🌟 Recommended Sweet Spot: a at $0.0200/successful task (50.0% accuracy)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sweet_spot_lines(c.trials, c.options), std::vector<std::string>{c.line});
  }
  // With no trials, no sweet-spot line is printed at all.
  EXPECT_TRUE(sweet_spot_lines({}, default_minimum).empty());
}

// Bold wraps the whole line, including its leading or trailing line break. Colours open and close
// inside it, and 22 ends the line last.
TEST(AnalysisReport, BoldLinesCarryTheirLineBreakAndBoldIsTheOuterStyle) {
  ParetoResult result = two_configurations();
  result.sweet_spot = 1;
  const std::vector<std::string> lines = render_analysis_report(result, true);
  ASSERT_GE(lines.size(), 3u);
  // The header rule is 54 '=' wide, with the line break before it inside the bold.
  EXPECT_EQ(lines[0], "\x1b[1m\n" + std::string(54, '=') + "\x1b[22m");
  EXPECT_EQ(lines[2], "\x1b[1m" + std::string(54, '=') + "\n\x1b[22m");
  const auto sweet = lines_starting_with(lines, "\x1b[1m\n🌟");
  ASSERT_EQ(sweet.size(), 1u);
  EXPECT_EQ(sweet[0],
            "\x1b[1m\n🌟 \x1b[35mRecommended Sweet Spot\x1b[39m: \x1b[36mStrong\x1b[39m at "
            "$0.0000/successful task (90.0% accuracy)\x1b[22m");
  EXPECT_EQ(lines.back(), "");
  // No failure breakdown and no recommendation: neither section nor its title.
  EXPECT_TRUE(lines_starting_with(lines, "\x1b[1m\nFailure").empty());
  EXPECT_TRUE(lines_starting_with(lines, "\x1b[1m\nRecommendations").empty());
}

// Every model costs 0.01 per call. dominated_by stays absent unless a list is given, so a test can
// compare an absent list with an empty one.
StepModelMetrics step_model(std::string name, bool optimal,
                            std::optional<std::vector<std::string>> dominated_by = std::nullopt) {
  StepModelMetrics model;
  model.model = std::move(name);
  model.avg_cost_per_call_usd = 0.01;
  model.is_step_pareto_optimal = optimal;
  model.dominated_by = std::move(dominated_by);
  return model;
}

// Only the first dominating model is named, so "x" and not "y". An empty or absent list prints the
// generic text. Accuracy, interval and p95 appear only with has_accuracy, and 1234.5 ms rounds to
// 1235ms. The title is centred in the 54-column rule.
TEST(StepFrontiersReport, StatusMarksAndLineLayout) {
  StepFrontierAnalysis frontier;
  frontier.step = "answer";
  StepModelMetrics measured = step_model("é-model", false, std::vector<std::string>{"x", "y"});
  measured.has_accuracy = true;
  measured.success_rate = 0.5;
  measured.success_rate_wilson_lower = 0.25;
  measured.p95_duration_ms = 1234.5;
  frontier.models = {
      // The sweet spot is marked as such even when the model is dominated.
      step_model("picked", false, std::vector<std::string>{"other"}),
      step_model("plain", true),
      step_model("empty-list", false, std::vector<std::string>{}),
      step_model("no-list", false),
      measured,
  };
  // Index 0 marks "picked" as optimal and the sweet spot although is_step_pareto_optimal is false.
  frontier.sweet_spot = 0;
  StepAnalysisResult result;
  result.step_frontiers = {frontier};

  const std::vector<std::string> lines = render_step_frontiers_report(result, false);
  const std::vector<std::string> expected = {
      "\n" + std::string(54, '='),
      "             Step-Level Pareto Frontiers              ",
      std::string(54, '=') + "\n",
      "Step: answer",
      "  * picked                 $0.0100/call  [OPTIMAL — SWEET SPOT]",
      "  * plain                  $0.0100/call  [OPTIMAL]",
      "  * empty-list             $0.0100/call  [DOMINATED by superior model]",
      "  * no-list                $0.0100/call  [DOMINATED by superior model]",
      "  * é-model                50.0% acc (95% CI: 25.0%), p95: 1235ms, $0.0100/call  [DOMINATED "
      "by x]",
      "",
  };
  // Without a compound routing the report ends after the last step, with no closing rule.
  EXPECT_EQ(lines, expected);
}

TEST(StepFrontiersReport, CompoundPipelineLinesFollowTheFieldsPresent) {
  StepFrontierAnalysis frontier;
  frontier.step = "plan";
  frontier.models = {step_model("m", true)};
  StepAnalysisResult result;
  result.step_frontiers = {frontier};
  CompoundRoutingRecommendation routing;
  // Step names are padded after the colon to one column, and a name longer than that column gets a
  // single space.
  routing.step_assignments = {{"plan", "m"}, {"a-very-long-step-name", "m"}};
  routing.estimated_cost_per_task_usd = 0.5;
  // A baseline without a saving prints no comparison line.
  routing.monolithic_baseline_model = "big";
  routing.monolithic_baseline_cost_usd = 0.4;
  result.compound_routing = routing;

  std::vector<std::string> lines = render_step_frontiers_report(result, false);
  // The pipeline block is the last seven lines, from its dash rule to the closing '=' rule.
  const std::vector<std::string> tail(lines.end() - 7, lines.end());
  EXPECT_EQ(tail, (std::vector<std::string>{
                      std::string(54, '-'),
                      "            Recommended Compound Pipeline             ",
                      std::string(54, '-'),
                      "  * plan:            -> m",
                      "  * a-very-long-step-name: -> m",
                      "\n  Estimated Composite Cost: $0.5000/task",
                      std::string(54, '=') + "\n",
                  }));

  // With a saving, the comparison line quotes the baseline model and its cost, and the bottleneck
  // line comes just before the closing rule.
  result.compound_routing->estimated_cost_savings_percent = 12.5;
  result.compound_routing->bottleneck_step = "plan";
  lines = render_step_frontiers_report(result, false);
  EXPECT_EQ(lines[lines.size() - 3], "  ~12.5% cost savings vs monolithic big ($0.4000/task)");
  EXPECT_EQ(lines[lines.size() - 2], "  Primary Pipeline Bottleneck: Step 'plan'");

  // Without step frontiers nothing is printed, not even the pipeline.
  result.step_frontiers.clear();
  EXPECT_TRUE(render_step_frontiers_report(result, false).empty());
}

TEST(StepCostReport, ConfigurationWithoutStepsStillGetsItsHeading) {
  // A configuration with no steps still gets its heading, column titles, a 76-dash rule and a
  // blank line. The first three lines are the banner.
  const StepCostTable table = {{"cfg-id", "", {}, 0.5, 3}};
  const std::vector<std::string> lines = render_step_cost_report(table, false);
  const std::vector<std::string> body(lines.begin() + 3, lines.end());
  EXPECT_EQ(body,
            (std::vector<std::string>{
                "Configuration: cfg-id (Total: $0.5000, 3 tasks)",
                "  Step / Role         Model                   Cost Share  Spend       Avg/Task",
                "  " + std::string(76, '-'),
                "",
            }));
}

}  // namespace
}  // namespace korvex

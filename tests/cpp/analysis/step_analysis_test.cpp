/*
 * Exercises build_step_analysis, which groups every trial's steps by step name and then by model,
 * computes per-model call metrics, marks Pareto dominance and a sweet spot for each step, counts
 * failures, and derives a compound routing compared with a single-model baseline. The helpers keep
 * the cases short: call builds one TrialStep, analyze and json_of wrap the analysis and its JSON
 * text, and model_at reaches into the result. Most cases put all calls in one passing trial, so
 * only the calls themselves decide the metrics. The last test pins the whole step_analysis_to_json
 * document, including field order and which optional fields are omitted.
 */
#include "analysis/step_analysis.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/json_writer.h"
#include "support/trials.h"

namespace korvex {
namespace {

using testing::trial;

// kInf is the expected cost per successful call when every call fails at a non-zero cost; kNaN is
// a cost that must take no part in dominance.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Fields that are not passed keep their defaults; a missing verdict or duration models a call that
// reported neither.
TrialStep call(std::string step, std::string model, double cost,
               std::optional<bool> passed = std::nullopt,
               std::optional<double> duration = std::nullopt) {
  TrialStep s;
  s.step = std::move(step);
  s.model = std::move(model);
  s.cost_usd = cost;
  s.passed = passed;
  s.duration_ms = duration;
  return s;
}

StepAnalysisResult analyze(const std::vector<EvalTrial>& trials,
                           const ParetoAnalysisOptions& options = {}) {
  return build_step_analysis(trials, options);
}

// The expected JSON strings below contain no whitespace, so they rely on the text this call
// produces.
std::string json_of(const StepAnalysisResult& result) {
  return to_json_text(step_analysis_to_json(result), false);
}

// Both lookups use at(), so a missing step or model throws and fails the test instead of reading
// out of range.
const StepModelMetrics& model_at(const StepAnalysisResult& r, std::size_t step, std::size_t model) {
  return r.step_frontiers.at(step).models.at(model);
}

// An empty trial list and two default trials without steps both yield no routing, and the JSON
// then leaves out the compoundRouting key entirely.
TEST(StepAnalysis, NoTrialWithStepsGivesNoFrontiersAndNoRouting) {
  std::vector<EvalTrial> without_steps(2);
  for (const std::vector<EvalTrial>& trials : {std::vector<EvalTrial>{}, without_steps}) {
    const StepAnalysisResult r = build_step_analysis(trials, {});
    EXPECT_TRUE(r.step_frontiers.empty());
    EXPECT_FALSE(r.compound_routing.has_value());
    EXPECT_EQ(json_of(r), R"({"stepFrontiers":[]})");
  }
}

// Unlike the test above, step lists that exist but are empty still produce a routing, with no
// assignments and a zero cost.
TEST(StepAnalysis, EmptyStepListsStillGiveAnEmptyRouting) {
  const std::vector<EvalTrial> trials = {
      trial({.steps = std::vector<TrialStep>{}}),
      trial({.passed = true, .steps = std::vector<TrialStep>{}})};
  const StepAnalysisResult r = build_step_analysis(trials, {});
  EXPECT_TRUE(r.step_frontiers.empty());
  ASSERT_TRUE(r.compound_routing.has_value());
  EXPECT_EQ(json_of(r), R"({"stepFrontiers":[],"compoundRouting":{"stepAssignments":{},)"
                        R"("estimatedCostPerTaskUsd":0}})");
}

TEST(StepAnalysis, ModelMetricsFromItsCalls) {
  struct Case {
    const char* name;
    std::vector<std::optional<bool>> verdicts;
    std::vector<double> costs;
    bool has_accuracy;
    std::uint64_t passed_calls;
    double success_rate;
    double wilson;
    double cost_per_success;
  };
  // Success rate divides passed calls by all calls, so a call without a verdict counts against it:
  // one of two gives 0.5. Cost per success divides total cost by passed calls: 0.4 / 1 = 0.4, 5.0
  // / 8 = 0.625. With no verdicts at all, rate and bound read 1 and the cost is the average per
  // call (0.4 / 2). Zero cost with zero passes gives 0 rather than infinity. The Wilson values
  // match z = 1.96 rounded to four places, e.g. 8 of 10 gives 0.4902.
  const Case cases[] = {
      {"no verdicts", {std::nullopt, std::nullopt}, {0.1, 0.3}, false, 0, 1, 1, 0.2},
      {"one passed, one without a verdict",
       {true, std::nullopt},
       {0.1, 0.3},
       true,
       1,
       0.5,
       0.0945,
       0.4},
      {"all failed at a cost", {false, false}, {0.1, 0.3}, true, 0, 0, 0, kInf},
      {"all failed for free", {false, false}, {0, 0}, true, 0, 0, 0, 0},
      {"8 of 10",
       {true, true, true, true, true, true, true, true, false, false},
       std::vector<double>(10, 0.5),
       true,
       8,
       0.8,
       0.4902,
       0.625},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TrialStep> steps;
    for (std::size_t i = 0; i < c.verdicts.size(); ++i) {
      steps.push_back(call("s", "m", c.costs[i], c.verdicts[i]));
    }
    const StepAnalysisResult r = analyze({trial({.passed = true, .steps = steps})}, {});
    const StepModelMetrics& m = model_at(r, 0, 0);
    EXPECT_EQ(m.total_calls, c.verdicts.size());
    EXPECT_EQ(m.has_accuracy, c.has_accuracy);
    EXPECT_EQ(m.passed_calls, c.passed_calls);
    EXPECT_EQ(m.success_rate, c.success_rate);
    EXPECT_EQ(m.success_rate_wilson_lower, c.wilson);
    EXPECT_EQ(m.cost_per_successful_call_usd, c.cost_per_success);
    // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign of the zero bound is checked separately.
    EXPECT_FALSE(std::signbit(m.success_rate_wilson_lower));
  }
}

TEST(StepAnalysis, ProviderTokensAndDurations) {
  std::vector<TrialStep> steps = {call("s", "m", 0.1, true, 0.3), call("s", "m", 0.1, true, 0.2),
                                  call("s", "m", 0.1, true), call("s", "m", 0.1, true, 0.1)};
  steps[1].provider = "first";
  steps[3].provider = "second";
  steps[0].prompt_tokens = 10;
  steps[2].prompt_tokens = 5;
  steps[3].completion_tokens = 7;
  // Provider is the first one that is set, from the second call here, because the first has none.
  // Tokens are summed only over calls that report them, and durations are averaged over the three
  // calls that have one.
  const StepModelMetrics m = model_at(analyze({trial({.passed = true, .steps = steps})}, {}), 0, 0);
  EXPECT_EQ(m.provider, "first");
  EXPECT_EQ(m.total_prompt_tokens, 15);
  EXPECT_EQ(m.total_completion_tokens, 7);
  // Summed in ascending order: 0.1 + 0.2 + 0.3, not 0.3 + 0.2 + 0.1.
  EXPECT_EQ(m.avg_duration_ms, (0.1 + 0.2 + 0.3) / 3);
  // The two summation orders really do differ in floating point, so the assertion above pins the
  // sorted order.
  EXPECT_NE(m.avg_duration_ms, (0.3 + 0.2 + 0.1) / 3);
  EXPECT_EQ(m.p95_duration_ms, 0.3);
}

TEST(StepAnalysis, P95IsTheNearestRank) {
  struct Case {
    int count;
    double p95;
  };
  // Durations are pushed in descending order, so sorting is exercised. The expectations match the
  // sorted value at zero-based index floor(0.95 × n): n = 20 gives index 19, value 20; n = 100
  // gives index 95, value 96; n = 1 gives index 0.
  for (const Case& c : {Case{1, 1}, Case{20, 20}, Case{21, 20}, Case{100, 96}}) {
    std::vector<TrialStep> steps;
    for (int i = c.count; i >= 1; --i) steps.push_back(call("s", "m", 0, true, i));
    const StepModelMetrics m =
        model_at(analyze({trial({.passed = true, .steps = steps})}, {}), 0, 0);
    EXPECT_EQ(m.p95_duration_ms, c.p95) << c.count;
  }
  const StepModelMetrics none = model_at(
      analyze({trial({.passed = true, .steps = std::vector<TrialStep>{call("s", "m", 0)}})}, {}), 0,
      0);
  // A model whose calls carry no duration reports neither an average nor a p95.
  EXPECT_FALSE(none.avg_duration_ms || none.p95_duration_ms);
}

TEST(StepAnalysis, OrdersFollowFirstAppearance) {
  // Steps and the models within each step are listed in the order they first appear across all
  // trials, failed trials included, so "check" comes last even though it opens the second trial.
  const std::vector<EvalTrial> trials = {
      trial({.passed = true,
             .steps = std::vector<TrialStep>{call("plan", "b", 0.1), call("act", "a", 0.1)}}),
      trial({.steps = std::vector<TrialStep>{call("check", "c", 0.1), call("plan", "a", 0.1),
                                             call("act", "b", 0.1)}}),
  };
  const StepAnalysisResult r = build_step_analysis(trials, {});
  ASSERT_EQ(r.step_frontiers.size(), 3u);
  EXPECT_EQ(r.step_frontiers[0].step, "plan");
  EXPECT_EQ(r.step_frontiers[1].step, "act");
  EXPECT_EQ(r.step_frontiers[2].step, "check");
  EXPECT_EQ(model_at(r, 0, 0).model, "b");
  EXPECT_EQ(model_at(r, 0, 1).model, "a");
  EXPECT_EQ(model_at(r, 1, 0).model, "a");
}

TEST(StepAnalysis, FailureCountsOnlyExplicitFailuresInFailedTrials) {
  // Only calls with an explicit false verdict inside failed trials count. The passing trial's
  // failures are ignored, and so is the verdict-less "a" call, so a = 1, b = 0 and c = 2. The
  // bottleneck is the step with the highest count.
  const std::vector<EvalTrial> trials = {
      trial({.passed = true,
             .steps = std::vector<TrialStep>{call("a", "m", 0, false), call("b", "m", 0, false)}}),
      trial({.steps = std::vector<TrialStep>{call("a", "m", 0), call("b", "m", 0, true),
                                             call("c", "m", 0, false)}}),
      trial({.steps = std::vector<TrialStep>{call("a", "m", 0, false), call("c", "m", 0, false)}}),
  };
  const StepAnalysisResult r = build_step_analysis(trials, {});
  ASSERT_EQ(r.step_frontiers.size(), 3u);
  EXPECT_EQ(r.step_frontiers[0].step_failure_count, 1u);  // a
  EXPECT_EQ(r.step_frontiers[1].step_failure_count, 0u);  // b
  EXPECT_EQ(r.step_frontiers[2].step_failure_count, 2u);  // c
  EXPECT_EQ(r.compound_routing->bottleneck_step, "c");
}

TEST(StepAnalysis, BottleneckTakesTheLaterOfEqualCounts) {
  // "late" is seen first but fails after "early" has failed.
  const std::vector<EvalTrial> trials = {
      trial({.passed = true,
             .steps =
                 std::vector<TrialStep>{call("late", "m", 0, true), call("early", "m", 0, true)}}),
      trial({.steps =
                 std::vector<TrialStep>{call("early", "m", 0, false), call("late", "m", 0, true)}}),
      trial({.steps =
                 std::vector<TrialStep>{call("late", "m", 0, false), call("early", "m", 0, true)}}),
  };
  const StepAnalysisResult r = build_step_analysis(trials, {});
  EXPECT_EQ(r.compound_routing->bottleneck_step, "late");

  const std::vector<EvalTrial> no_failure = {
      trial({.steps = std::vector<TrialStep>{call("x", "m", 0, true)}})};
  // Without any counted failure, the routing still exists but names no bottleneck step.
  EXPECT_FALSE(build_step_analysis(no_failure, {}).compound_routing->bottleneck_step);
}

TEST(StepAnalysis, DominanceAtOneStep) {
  struct Case {
    const char* name;
    std::vector<TrialStep> calls;
    ParetoAnalysisOptions options;
    std::vector<std::optional<std::vector<std::string>>> dominated_by;
  };
  using Names = std::vector<std::string>;
  ParetoAnalysisOptions three_d;
  three_d.enable_3d_optimization = true;
  ParetoAnalysisOptions confidence;
  confidence.use_statistical_confidence = true;
  // Objectives are higher success rate and lower cost per successful call, and dominatedBy lists
  // dominators in model order. "dead" (rate 0, cost ∞) loses to "x" (0.5, 1.0) and to "free" (0,
  // 0). NaN comparisons are all false, so "nan" neither beats nor loses to "x". "slow" (1, 0.1)
  // beats "fast" (0.5, 0.4) until the 3D option adds p95, where fast's 100 beats 900. Without a
  // p95 on slow, the comparison stays 2D. With confidence, lucky's 1-of-1 bound of 0.2065 is below
  // many's 5-of-5 bound of about 0.5655, which offsets its lower cost.
  const Case cases[] = {
      {"equal models share the frontier",
       {call("s", "x", 0.1, true), call("s", "y", 0.1, true)},
       {},
       {std::nullopt, std::nullopt}},
      {"an all-failed model with a cost is dominated by every finite one",
       {call("s", "dead", 0.1, false), call("s", "x", 0.5, false), call("s", "x", 0.5, true),
        call("s", "free", 0, false)},
       {},
       {Names{"x", "free"}, std::nullopt, std::nullopt}},
      {"a NaN cost neither dominates nor is dominated",
       {call("s", "nan", kNaN, true), call("s", "x", 0.1, false), call("s", "x", 0.1, true)},
       {},
       {std::nullopt, std::nullopt}},
      {"cheaper and better dominates in two objectives",
       {call("s", "slow", 0.1, true, 900), call("s", "fast", 0.2, true, 100),
        call("s", "fast", 0.2, false, 100)},
       {},
       {std::nullopt, Names{"slow"}}},
      {"three objectives keep the faster model",
       {call("s", "slow", 0.1, true, 900), call("s", "fast", 0.2, true, 100),
        call("s", "fast", 0.2, false, 100)},
       three_d,
       {std::nullopt, std::nullopt}},
      {"three objectives fall back to two without a p95",
       {call("s", "slow", 0.1, true), call("s", "fast", 0.2, true, 100),
        call("s", "fast", 0.2, false, 100)},
       three_d,
       {std::nullopt, Names{"slow"}}},
      {"statistical confidence compares lower bounds",
       {call("s", "lucky", 0.01, true), call("s", "many", 0.1, true), call("s", "many", 0.1, true),
        call("s", "many", 0.1, true), call("s", "many", 0.1, true), call("s", "many", 0.1, true)},
       confidence,
       {std::nullopt, std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StepAnalysisResult r = analyze({trial({.passed = true, .steps = c.calls})}, c.options);
    const StepFrontierAnalysis& step = r.step_frontiers.at(0);
    ASSERT_EQ(step.models.size(), c.dominated_by.size());
    std::vector<std::size_t> frontier;
    for (std::size_t i = 0; i < step.models.size(); ++i) {
      const StepModelMetrics& m = step.models[i];
      EXPECT_EQ(m.dominated_by, c.dominated_by[i]) << m.model;
      // Pareto optimality, dominance status and the frontier index list all must agree with the
      // dominatedBy list.
      EXPECT_EQ(m.is_step_pareto_optimal, !c.dominated_by[i]) << m.model;
      EXPECT_EQ(m.dominance_status,
                c.dominated_by[i] ? DominanceStatus::Dominated : DominanceStatus::Optimal);
      if (!c.dominated_by[i]) frontier.push_back(i);
    }
    EXPECT_EQ(step.frontier, frontier);
  }
}

TEST(StepAnalysis, SweetSpotAndItsFallback) {
  // At "s": cheap (0.5 success) and dear (1.0) are both on the frontier.
  const std::vector<TrialStep> calls = {call("s", "cheap", 0.01, true),
                                        call("s", "cheap", 0.01, false),
                                        call("s", "dear", 0.05, true)};
  // With default options, cheap's 0.5 success rate does not qualify, so dear at index 1 is the
  // sweet spot.
  EXPECT_EQ(analyze({trial({.passed = true, .steps = calls})}, {}).step_frontiers[0].sweet_spot,
            1u);
  ParetoAnalysisOptions low;
  low.min_success_rate = 0.5;
  // The threshold is inclusive: a minimum of 0.5 admits cheap, which is then chosen over dear.
  EXPECT_EQ(analyze({trial({.passed = true, .steps = calls})}, low).step_frontiers[0].sweet_spot,
            0u);
  // Nothing reaches the threshold: the most accurate frontier member, the earlier on ties.
  ParetoAnalysisOptions high;
  high.min_success_rate = 1.5;
  const StepAnalysisResult r = analyze({trial({.passed = true, .steps = calls})}, high);
  EXPECT_EQ(r.step_frontiers[0].sweet_spot, 1u);
  // The routing assigns each step its sweet spot model.
  EXPECT_EQ(r.compound_routing->step_assignments[0].second, "dear");
}

TEST(StepAnalysis, CompoundRoutingAgainstTheMonolithicBaseline) {
  struct Case {
    const char* name;
    std::vector<TrialStep> calls;
    std::vector<std::pair<std::string, std::string>> assignments;
    double cost;
    std::optional<std::string> baseline;
    std::optional<double> baseline_cost;
    std::optional<double> savings;
  };
  // The routed cost sums the chosen model's cost at each step. In the first case, small dominates
  // at plan and big at act (small failed there), giving 0.0625 + 0.25 = 0.3125. The baseline is
  // big at 0.5, so the saving is 37.5%, reported as a whole 38. Savings appear only when routing
  // is cheaper than the baseline. A baseline must have calls at every step, and equal totals (0.75
  // each) keep the earlier model, giving (0.75 − 0.5) / 0.75 → 33.
  const Case cases[] = {
      {"37.5% saved rounds up",
       {call("plan", "big", 0.25, true), call("plan", "small", 0.0625, true),
        call("act", "big", 0.25, true), call("act", "small", 0.25, false)},
       {{"plan", "small"}, {"act", "big"}},
       0.3125,
       "big",
       0.5,
       38.0},
      {"routing as dear as the baseline saves nothing",
       {call("plan", "big", 0.25, true), call("act", "big", 0.25, true)},
       {{"plan", "big"}, {"act", "big"}},
       0.5,
       "big",
       0.5,
       std::nullopt},
      {"a model missing at one step is no baseline",
       {call("plan", "big", 0.25, true), call("plan", "small", 0.1, true),
        call("act", "small", 0.1, true)},
       {{"plan", "small"}, {"act", "small"}},
       0.2,
       "small",
       0.2,
       std::nullopt},
      {"no model at every step",
       {call("plan", "a", 0.25, true), call("act", "b", 0.25, true)},
       {{"plan", "a"}, {"act", "b"}},
       0.5,
       std::nullopt,
       std::nullopt,
       std::nullopt},
      {"equal baseline costs keep the earlier model",
       {call("plan", "x", 0.25, true), call("plan", "y", 0.5, true), call("act", "x", 0.5, true),
        call("act", "y", 0.25, true)},
       {{"plan", "x"}, {"act", "y"}},
       0.5,
       "x",
       0.75,
       33.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StepAnalysisResult r = analyze({trial({.passed = true, .steps = c.calls})}, {});
    ASSERT_TRUE(r.compound_routing.has_value());
    const CompoundRoutingRecommendation& routing = *r.compound_routing;
    EXPECT_EQ(routing.step_assignments, c.assignments);
    EXPECT_EQ(routing.estimated_cost_per_task_usd, c.cost);
    EXPECT_EQ(routing.monolithic_baseline_model, c.baseline);
    EXPECT_EQ(routing.monolithic_baseline_cost_usd, c.baseline_cost);
    EXPECT_EQ(routing.estimated_cost_savings_percent, c.savings);
  }
}

TEST(StepAnalysisToJson, FullDocument) {
  // Big's calls come from a failed trial but still feed its metrics, and the act failure is
  // counted there. The JSON omits provider and durations when they are unset, omits dominatedBy
  // for optimal models, and writes an infinite cost per success as null. Both steps have one
  // failure each; plan's comes later, in the third trial, so plan is the bottleneck. The routing
  // uses small at both steps for 0.3125 against big's 0.5.
  std::vector<TrialStep> first = {call("plan", "big", 0.25, true, 120),
                                  call("act", "big", 0.25, false, 80)};
  first[0].provider = "acme";
  first[0].prompt_tokens = 100;
  first[1].completion_tokens = 20;
  const std::vector<EvalTrial> trials = {
      trial({.steps = first}),
      trial({.passed = true,
             .steps = std::vector<TrialStep>{call("plan", "small", 0.0625, true),
                                             call("act", "small", 0.25, true)}}),
      trial({.steps = std::vector<TrialStep>{call("plan", "dead", 0.5, false)}}),
  };
  const std::string expected =
      R"({"stepFrontiers":[)"
      R"({"step":"plan","models":[)"
      R"({"step":"plan","model":"big","provider":"acme","totalCalls":1,"passedCalls":1,)"
      R"("hasAccuracy":true,"successRate":1,"successRateWilsonLower":0.2065,"totalCostUsd":0.25,)"
      R"("avgCostPerCallUsd":0.25,"costPerSuccessfulCallUsd":0.25,"avgDurationMs":120,)"
      R"("p95DurationMs":120,"totalPromptTokens":100,"totalCompletionTokens":0,)"
      R"("isStepParetoOptimal":false,"dominanceStatus":"DOMINATED","dominatedBy":["small"]},)"
      R"({"step":"plan","model":"small","totalCalls":1,"passedCalls":1,"hasAccuracy":true,)"
      R"("successRate":1,"successRateWilsonLower":0.2065,"totalCostUsd":0.0625,)"
      R"("avgCostPerCallUsd":0.0625,"costPerSuccessfulCallUsd":0.0625,"totalPromptTokens":0,)"
      R"("totalCompletionTokens":0,"isStepParetoOptimal":true,"dominanceStatus":"OPTIMAL"},)"
      R"({"step":"plan","model":"dead","totalCalls":1,"passedCalls":0,"hasAccuracy":true,)"
      R"("successRate":0,"successRateWilsonLower":0,"totalCostUsd":0.5,"avgCostPerCallUsd":0.5,)"
      R"("costPerSuccessfulCallUsd":null,"totalPromptTokens":0,"totalCompletionTokens":0,)"
      R"("isStepParetoOptimal":false,"dominanceStatus":"DOMINATED",)"
      R"("dominatedBy":["big","small"]}],)"
      R"("frontier":[1],"sweetSpot":1,"stepFailureCount":1},)"
      R"({"step":"act","models":[)"
      R"({"step":"act","model":"big","totalCalls":1,"passedCalls":0,"hasAccuracy":true,)"
      R"("successRate":0,"successRateWilsonLower":0,"totalCostUsd":0.25,"avgCostPerCallUsd":0.25,)"
      R"("costPerSuccessfulCallUsd":null,"avgDurationMs":80,"p95DurationMs":80,)"
      R"("totalPromptTokens":0,"totalCompletionTokens":20,"isStepParetoOptimal":false,)"
      R"("dominanceStatus":"DOMINATED","dominatedBy":["small"]},)"
      R"({"step":"act","model":"small","totalCalls":1,"passedCalls":1,"hasAccuracy":true,)"
      R"("successRate":1,"successRateWilsonLower":0.2065,"totalCostUsd":0.25,)"
      R"("avgCostPerCallUsd":0.25,"costPerSuccessfulCallUsd":0.25,"totalPromptTokens":0,)"
      R"("totalCompletionTokens":0,"isStepParetoOptimal":true,"dominanceStatus":"OPTIMAL"}],)"
      R"("frontier":[1],"sweetSpot":1,"stepFailureCount":1}],)"
      R"("compoundRouting":{"stepAssignments":{"plan":"small","act":"small"},)"
      R"("estimatedCostPerTaskUsd":0.3125,"monolithicBaselineModel":"big",)"
      R"("monolithicBaselineCostUsd":0.5,"estimatedCostSavingsPercent":38,)"
      R"("bottleneckStep":"plan"}})";
  EXPECT_EQ(json_of(build_step_analysis(trials, {})), expected);
}

}  // namespace
}  // namespace korvex

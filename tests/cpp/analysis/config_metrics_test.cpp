/*
 * Tests build_config_metrics, which groups evaluation trials by configuration id and fills one
 * ModelMetrics per group. Also tested are its helpers wilson_lower_bound, nearest_rank and
 * sort_ascending, and the JSON form from config_metrics_to_json. Each test builds trials with the
 * trial helper, overrides only the fields it needs and compares doubles exactly, so the expected
 * figures pin down summation order and rounding. Where the sign of a zero matters, signbit or bit
 * patterns are compared too, since EXPECT_EQ treats 0 and -0 as equal.
 */
#include "analysis/config_metrics.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/json_writer.h"
#include "records/stable_sort.h"

namespace korvex {
namespace {

// Infinity is the expected cost per success when every trial failed at a cost; NaN is fed in as a
// cost and as a token count to see how it propagates.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A trial of configuration `config_id`, named after it, of model "m" from "p".
EvalTrial trial(const std::string& config_id, bool passed, double cost = 0) {
  // Fields not named here, such as durations, tokens, prompt version and error category, keep the
  // EvalTrial defaults, so each test sets only what it checks.
  return EvalTrial{.config_id = config_id,
                   .config_name = config_id + " name",
                   .model = "m",
                   .provider = "p",
                   .cost_usd = cost,
                   .passed = passed};
}

TEST(BuildConfigMetrics, GroupsByFirstAppearanceAndTakesFieldsFromFirstTrial) {
  // Ids "a" (twice), "b", "A" and "" give four groups, listed in the order each id first appears;
  // the second "a" only adds to the count.
  std::vector<EvalTrial> trials = {trial("a", true), trial("b", false), trial("a", false),
                                   trial("A", true), trial("", true)};
  trials[2].model = "other-model";
  trials[2].config_name = "other name";
  // A group's descriptive fields come from its first trial alone: the later model, name and "v2"
  // of "a" are not used, while "b" gets "v1" from its only trial.
  trials[2].prompt_version = "v2";  // the first trial of "a" has none
  trials[1].prompt_version = "v1";

  const std::vector<ModelMetrics> metrics = build_config_metrics(trials);
  ASSERT_EQ(metrics.size(), 4u);
  EXPECT_EQ(metrics[0].config_id, "a");
  EXPECT_EQ(metrics[0].total_trials, 2u);
  EXPECT_EQ(metrics[0].config_name, "a name");
  EXPECT_EQ(metrics[0].model, "m");
  EXPECT_EQ(metrics[0].prompt_version, std::nullopt);
  EXPECT_EQ(metrics[1].config_id, "b");
  EXPECT_EQ(metrics[1].prompt_version, "v1");
  EXPECT_EQ(metrics[2].config_id, "A");  // ids are matched byte for byte
  EXPECT_EQ(metrics[3].config_id, "");   // an empty id is a key like any other
  // build_config_metrics leaves the Pareto fields like this for every group: the flag is false
  // while the status reads Optimal, with no dominating ids and no marginal cost.
  for (const ModelMetrics& m : metrics) {
    EXPECT_FALSE(m.is_pareto_optimal);
    EXPECT_EQ(m.dominance_status, DominanceStatus::Optimal);
    EXPECT_FALSE(m.dominated_by.has_value());
    EXPECT_FALSE(m.marginal_cost_per_accuracy_gain.has_value());
  }
  EXPECT_TRUE(build_config_metrics({}).empty());
}

TEST(BuildConfigMetrics, CountsCostsAndCostPerSuccess) {
  struct Case {
    const char* name;
    std::vector<bool> passed;
    std::vector<double> costs;
    double success_rate;
    double total;
    double cost_per_success;
  };
  // Each row traces one group: "half passed" spends 1.0 on 2 passes, so 0.5 per success; "all
  // failed with cost" has no pass and a positive total, giving infinity; "all failed at no cost"
  // gives 0 instead.
  const Case cases[] = {
      {"half passed", {true, false, true, false}, {0.1, 0.2, 0.3, 0.4}, 0.5, 1.0, 0.5},
      {"all failed with cost",
       {false, false, false},
       {0.1, 0.1, 0.1},
       0,
       0.30000000000000004,
       kInf},
      {"all failed at no cost", {false, false}, {0, 0}, 0, 0, 0},
      // Summed from 0 in trial order: ten costs of 0.01 do not make 0.1.
      {"summation order", std::vector<bool>(10, true), std::vector<double>(10, 0.01), 1,
       0.09999999999999999, 0.009999999999999998},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<EvalTrial> trials;
    for (std::size_t i = 0; i < c.passed.size(); ++i) {
      trials.push_back(trial("x", c.passed[i], c.costs[i]));
    }
    const ModelMetrics m = build_config_metrics(trials).at(0);
    EXPECT_EQ(m.total_trials, c.passed.size());
    EXPECT_EQ(m.success_rate, c.success_rate);
    EXPECT_EQ(m.total_cost_usd, c.total);
    // The average is the total divided by the number of all trials, passed or not, and must equal
    // that quotient exactly.
    EXPECT_EQ(m.avg_cost_per_task_usd, c.total / static_cast<double>(c.passed.size()));
    EXPECT_EQ(m.cost_per_successful_task_usd, c.cost_per_success);
  }
}

// With no pass, a NaN total gives a cost per success of 0, as a zero total does, not infinity.
TEST(BuildConfigMetrics, NotANumberCostWithoutPassGivesZeroCostPerSuccess) {
  const std::vector<EvalTrial> trials = {trial("x", false, kNaN)};
  const ModelMetrics m = build_config_metrics(trials).at(0);
  EXPECT_TRUE(std::isnan(m.total_cost_usd));
  EXPECT_EQ(m.cost_per_successful_task_usd, 0);
}

// Results rounded to four decimals can be matched with EXPECT_EQ; signbit is checked as well
// because a -0.0 from the p = 0 rows would still compare equal to 0.
TEST(WilsonLowerBound, RoundsToFourDecimalsAndNeverGoesBelowPlusZero) {
  struct Case {
    double p;
    std::uint64_t n;
    double expected;
  };
  const Case cases[] = {
      {1, 1, 0.2065},
      {0.8, 10, 0.4902},
      {1, 10, 0.7225},
      {0.5, 2, 0.0945},
      // p = 0 comes out a hair below or above 0 before rounding (n = 65 and 27).
      {0, 1, 0},
      {0, 65, 0},
      {0, 27, 0},
      {0, 1000000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "p=" << c.p << " n=" << c.n);
    const double bound = wilson_lower_bound(c.p, c.n);
    EXPECT_EQ(bound, c.expected);
    EXPECT_FALSE(std::signbit(bound));
  }
}

// The boundaries sit at 10 and 30 trials: 9 is still preliminary, 29 still sufficient, and 30
// robust.
TEST(SampleSizeAdequacy, FixedThresholds) {
  const std::pair<std::uint64_t, SampleSizeAdequacy> cases[] = {
      {1, SampleSizeAdequacy::PreliminaryLowSample},
      {9, SampleSizeAdequacy::PreliminaryLowSample},
      {10, SampleSizeAdequacy::Sufficient},
      {29, SampleSizeAdequacy::Sufficient},
      {30, SampleSizeAdequacy::Robust},
  };
  for (const auto& [n, expected] : cases) {
    std::vector<EvalTrial> trials(n, trial("x", true));
    EXPECT_EQ(build_config_metrics(trials).at(0).sample_size_adequacy, expected) << n;
  }
  EXPECT_EQ(to_text(SampleSizeAdequacy::Robust), "ROBUST");
  EXPECT_EQ(to_text(SampleSizeAdequacy::Sufficient), "SUFFICIENT");
  EXPECT_EQ(to_text(SampleSizeAdequacy::PreliminaryLowSample), "PRELIMINARY_LOW_SAMPLE");
}

// The values are 1..count, so the expected value minus one is the zero-based index floor(q ×
// count): 100 × 0.95 = 95 gives 96, 21 × 0.95 = 19.95 gives 20, and 1 × 0.95 = 0.95 gives the only
// element.
TEST(NearestRank, TakesElementAtFloorOfQuantileTimesCount) {
  auto ascending = [](std::size_t count) {
    std::vector<double> v;
    for (std::size_t i = 1; i <= count; ++i) v.push_back(static_cast<double>(i));
    return v;
  };
  struct Case {
    std::size_t count;
    double q;
    double expected;
  };
  const Case cases[] = {{1, 0.95, 1},    {20, 0.95, 20}, {21, 0.95, 20},
                        {100, 0.95, 96}, {2, 0.5, 2},    {4, 0.5, 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(nearest_rank(ascending(c.count), c.q), c.expected) << c.count << " " << c.q;
  }
}

// The fixed seed makes the inputs the same on every run; sort_ascending must place every value,
// each NaN and signed zero included, exactly where the stable merge sort with a plain < puts it.
TEST(SortAscending, MatchesTheStableMergeSortBitForBit) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> wide(-1e6, 1e6);
  std::uniform_int_distribution<int> narrow(-3, 3);
  struct Case {
    const char* name;
    std::size_t size;
    bool duplicates;     // draw from a handful of values
    bool with_specials;  // NaN and zeros of both signs, which need the merge sort itself
  };
  const Case cases[] = {{"short", 37, false, false},
                        {"long", 5000, false, false},
                        {"long with duplicates", 3000, true, false},
                        {"short with NaN and zeros", 41, false, true},
                        {"long with NaN and zeros", 4000, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> values;
    for (std::size_t i = 0; i < c.size; ++i) {
      double v = c.duplicates ? narrow(rng) + 0.5 : wide(rng);
      // Every seventh value becomes NaN, +0 or -0 by i % 3; for these < is false both ways against
      // some neighbours, so only the same stable order yields the same bits.
      if (c.with_specials && i % 7 == 0) v = (i % 3 == 0) ? kNaN : (i % 3 == 1 ? 0.0 : -0.0);
      values.push_back(v);
    }
    std::vector<double> expected = values;
    stable_merge_sort(expected, [](double a, double b) { return a < b; });
    sort_ascending(values);
    ASSERT_EQ(values.size(), expected.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
      // Bit patterns rather than values are compared, so a -0 in place of 0 or a NaN in another
      // position counts as a difference.
      ASSERT_EQ(std::bit_cast<std::uint64_t>(values[i]), std::bit_cast<std::uint64_t>(expected[i]))
          << i;
    }
  }
}

// Trials without a duration are skipped and the rest sorted stably before indexing by floor(q ×
// count): 1000 values give indexes 500 and 950 (501 and 951); [0, -0, -0] gives indexes 1 and 2,
// both -0; four values give 2 and floor(3.8) = 3 (300 and 400).
TEST(BuildConfigMetrics, DurationPercentilesOverTrialsThatHaveOne) {
  struct Case {
    std::vector<std::optional<double>> durations;
    std::optional<double> p50;
    std::optional<double> p95;
  };
  std::vector<std::optional<double>> many;
  for (int i = 1000; i >= 1; --i) many.push_back(i);
  std::vector<std::optional<double>> signed_zeros = {0.0, -0.0, -0.0};
  const Case cases[] = {
      {{200.0, std::nullopt, 100.0}, 200, 200},
      {many, 501, 951},
      // Equal zeros keep their order: the sorted list is 0, -0, -0.
      {signed_zeros, -0.0, -0.0},
      {{-0.0, 0.0}, 0.0, 0.0},
      {{400.0, 100.0, 300.0, 200.0}, 300, 400},
      {{std::nullopt, std::nullopt}, std::nullopt, std::nullopt},
      {{50.0}, 50, 50},
  };
  for (const Case& c : cases) {
    std::vector<EvalTrial> trials;
    for (const auto& d : c.durations) {
      trials.push_back(trial("x", false));
      trials.back().duration_ms = d;
    }
    const ModelMetrics m = build_config_metrics(trials).at(0);
    EXPECT_EQ(m.p50_duration_ms, c.p50);
    EXPECT_EQ(m.p95_duration_ms, c.p95);
    // EXPECT_EQ on the optionals treats 0 and -0 as equal, so the sign is checked on its own.
    if (c.p50 && m.p50_duration_ms) {
      EXPECT_EQ(std::signbit(*m.p50_duration_ms), std::signbit(*c.p50));
    }
    if (c.p95 && m.p95_duration_ms) {
      EXPECT_EQ(std::signbit(*m.p95_duration_ms), std::signbit(*c.p95));
    }
  }
}

// Prompt tokens total 0 and are left absent; completion tokens give 10 + 5 = 15; cached NaN plus 7
// gives 7; reasoning tokens, never set, stay absent.
TEST(BuildConfigMetrics, TokenTotalsAreAbsentWhenZero) {
  std::vector<EvalTrial> trials = {trial("x", true), trial("x", true), trial("x", true)};
  trials[0].prompt_tokens = 0;
  trials[1].prompt_tokens = 0;
  trials[0].completion_tokens = 10;
  trials[2].completion_tokens = 5;
  trials[1].cached_tokens = kNaN;  // not a number: adds nothing
  trials[2].cached_tokens = 7;
  trials[0].cache_write_tokens = 99;  // never totalled
  const ModelMetrics m = build_config_metrics(trials).at(0);
  EXPECT_EQ(m.total_prompt_tokens, std::nullopt);
  EXPECT_EQ(m.total_completion_tokens, 15);
  EXPECT_EQ(m.total_cached_tokens, 7);
  EXPECT_EQ(m.total_reasoning_tokens, std::nullopt);
}

// Only failed trials are counted, by category in the order each first fails: "timeout" twice, ""
// once, and a missing category under UNKNOWN; group "y", with no failure, has no breakdown at all.
TEST(BuildConfigMetrics, ErrorBreakdownByCategoryInOrderOfFirstFailure) {
  std::vector<EvalTrial> trials = {trial("x", false), trial("x", false), trial("x", true),
                                   trial("x", false), trial("x", false), trial("y", true)};
  trials[0].error_category = "timeout";
  trials[1].error_category = "";  // the empty category is its own key
  trials[2].error_category = "ignored: trial passed";
  trials[3].error_category = "timeout";
  // trials[4] has no category: counted as UNKNOWN
  const std::vector<ModelMetrics> metrics = build_config_metrics(trials);
  const ErrorBreakdown expected = {{"timeout", 2}, {"", 1}, {"UNKNOWN", 1}};
  EXPECT_EQ(metrics[0].error_breakdown, expected);
  EXPECT_EQ(metrics[1].error_breakdown, std::nullopt);
}

// Two failing trials costing 0.3 and 0 give total 0.3, average 0.15 and an infinite cost per
// success, which the JSON writes as null; the single duration sets both percentiles to 120, and
// the missing category becomes UNKNOWN.
TEST(ConfigMetricsToJson, KeysInOrderAndAbsentMembersLeftOut) {
  std::vector<EvalTrial> trials = {trial("c1", false, 0.3), trial("c1", false, 0)};
  trials[0].prompt_version = "v1";
  trials[0].duration_ms = 120;
  trials[0].prompt_tokens = 12;
  trials[0].error_category = "timeout";
  ModelMetrics m = build_config_metrics(trials).at(0);
  EXPECT_EQ(to_json_text(config_metrics_to_json(m), false),
            R"({"configId":"c1","configName":"c1 name","model":"m","provider":"p",)"
            R"("promptVersion":"v1","totalTrials":2,"passedTrials":0,"successRate":0,)"
            R"("successRateWilsonLower":0,"sampleSizeAdequacy":"PRELIMINARY_LOW_SAMPLE",)"
            R"("totalCostUsd":0.3,"avgCostPerTaskUsd":0.15,"costPerSuccessfulTaskUsd":null,)"
            R"("p50DurationMs":120,"p95DurationMs":120,"totalPromptTokens":12,)"
            R"("isParetoOptimal":false,"dominanceStatus":"OPTIMAL",)"
            R"("errorBreakdown":{"timeout":1,"UNKNOWN":1}})");

  // Fields are set by hand to reach the optional members build_config_metrics left empty:
  // dominatedBy and marginalCostPerAccuracyGain follow dominanceStatus, and every reset member
  // drops out of the text.
  m.is_pareto_optimal = false;
  m.dominance_status = DominanceStatus::Dominated;
  m.dominated_by = std::vector<std::string>{"A", "B"};
  m.marginal_cost_per_accuracy_gain = 0.0005;
  m.prompt_version.reset();
  m.error_breakdown.reset();
  m.p50_duration_ms.reset();
  m.p95_duration_ms.reset();
  m.total_prompt_tokens.reset();
  m.total_cached_tokens = 3;
  const std::string text = to_json_text(config_metrics_to_json(m), false);
  EXPECT_EQ(text, R"({"configId":"c1","configName":"c1 name","model":"m","provider":"p",)"
                  R"("totalTrials":2,"passedTrials":0,"successRate":0,)"
                  R"("successRateWilsonLower":0,"sampleSizeAdequacy":"PRELIMINARY_LOW_SAMPLE",)"
                  R"("totalCostUsd":0.3,"avgCostPerTaskUsd":0.15,"costPerSuccessfulTaskUsd":null,)"
                  R"("totalCachedTokens":3,"isParetoOptimal":false,"dominanceStatus":"DOMINATED",)"
                  R"("dominatedBy":["A","B"],"marginalCostPerAccuracyGain":0.0005})");
}

}  // namespace
}  // namespace korvex

/*
 * Checks the frontier analysis end to end. Each test describes configurations as compact Config
 * rows, make_trials expands them into EvalTrial lists, and compute_frontier_analysis returns a
 * ParetoResult. The tests compare its dominance statuses, frontier order, knee point, sweet spot,
 * summary picks and recommendation texts exactly. The helpers ids_of and config read that result
 * by position and by id. Later tests check that metrics fed figure by figure through
 * ConfigMetricsBuilder give the same result as the trials, and that a limit on dominator lists
 * changes no decision, only how many names are kept.
 */
#include "analysis/frontier.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/trials.h"

namespace korvex {

// Readable failure output for whole recommendations.
void PrintTo(const Recommendation& r, std::ostream* os) {
  *os << "{" << to_text(r.type) << ", title=\"" << r.title << "\", description=\"" << r.description
      << "\", current=" << (r.current_config_id ? *r.current_config_id : "<none>")
      << ", suggested=\"" << r.suggested_config_id << "\", savings="
      << (r.estimated_cost_savings_percent ? std::to_string(*r.estimated_cost_savings_percent)
                                           : "<none>")
      << ", delta="
      << (r.estimated_success_rate_delta_percent
              ? std::to_string(*r.estimated_success_rate_delta_percent)
              : "<none>")
      << "}";
}

namespace {

// NaN costs exercise comparisons that are always false; kInf is the cost per successful task
// expected when a configuration passes nothing.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One configuration in shorthand, which make_trials turns into `trials` trials whose first
// `passed` pass. For example, {"a", 10, 9, 0.18} has a success rate of 0.9 and a cost per
// successful task of 0.18 / 9 = 0.02.
struct Config {
  std::string id;
  int trials;
  // Trials with an index below this pass, so a value above trials makes every trial pass.
  int passed;
  // Charged to the first trial, so the total is exact.
  double total_cost;
  // Copied onto every trial's duration, so the configuration's p95 latency is this value; nullopt
  // leaves the durations unset.
  std::optional<double> p95 = std::nullopt;
};

// Expands the configurations in the given order, all trials of one before the next, so
// configuration indices in the result follow the vector's order. The display name is the id plus "
// name", which is what texts and dominator lists show.
std::vector<EvalTrial> make_trials(const std::vector<Config>& configs) {
  std::vector<EvalTrial> trials;
  for (const Config& c : configs) {
    for (int i = 0; i < c.trials; ++i) {
      // Each configuration gets its own model, and all of them share one provider.
      trials.push_back(testing::trial({.config_id = c.id,
                                       .config_name = c.id + " name",
                                       .model = "model-" + c.id,
                                       .provider = "prov",
                                       .cost_usd = i == 0 ? c.total_cost : 0,
                                       .passed = i < c.passed,
                                       .duration_ms = c.p95}));
    }
  }
  return trials;
}

// Runs the analysis with default options unless a test passes its own.
ParetoResult analyze(const std::vector<Config>& configs,
                     const ParetoAnalysisOptions& options = {}) {
  return compute_frontier_analysis(make_trials(configs), options);
}

// Maps positions in all_configurations, as held by frontier, to ids; every index must be a valid
// position.
std::vector<std::string> ids_of(const ParetoResult& r, const std::vector<std::size_t>& indices) {
  std::vector<std::string> ids;
  for (std::size_t i : indices) ids.push_back(r.all_configurations[i].config_id);
  return ids;
}

// Returns the first configuration with the id and throws when none matches, so a wrong id fails
// the test instead of reading a wrong entry.
const ModelMetrics& config(const ParetoResult& r, std::string_view id) {
  for (const ModelMetrics& m : r.all_configurations) {
    if (m.config_id == id) return m;
  }
  throw std::runtime_error("no such configuration");
}

// With no trials there is nothing to rank: every list is empty, every count is zero and every
// optional pick is unset.
TEST(Frontier, EmptyInputGivesEmptyResult) {
  const ParetoResult r = compute_frontier_analysis({}, ParetoAnalysisOptions{});
  EXPECT_TRUE(r.all_configurations.empty());
  EXPECT_TRUE(r.frontier.empty());
  EXPECT_TRUE(r.recommendations.empty());
  EXPECT_EQ(r.total_evaluated, 0u);
  EXPECT_EQ(r.optimal_count, 0u);
  EXPECT_EQ(r.dominated_count, 0u);
  EXPECT_FALSE(r.sweet_spot || r.knee_point || r.highest_accuracy || r.lowest_cost ||
               r.maximum_yield);
}

// The per-trial cost is overwritten with 0.01, so the ten passes cost 0.1 and the cost per
// successful task is 0.1 / 10 = $0.0100. A lone configuration is every pick at once. Its
// sweet-spot text has no comparison clause and no savings figure because no other frontier member
// exists.
TEST(Frontier, SingleConfigurationIsFrontierKneeAndSweetSpot) {
  std::vector<EvalTrial> trials = make_trials({{"solo", 10, 10, 0}});
  for (EvalTrial& t : trials) t.cost_usd = 0.01;
  const ParetoResult r = compute_frontier_analysis(trials, {});
  EXPECT_EQ(r.frontier, std::vector<std::size_t>{0});
  EXPECT_EQ(r.knee_point, 0u);
  EXPECT_EQ(r.sweet_spot, 0u);
  EXPECT_EQ(r.highest_accuracy, 0u);
  EXPECT_EQ(r.lowest_cost, 0u);
  EXPECT_EQ(r.maximum_yield, 0u);
  EXPECT_EQ(r.all_configurations[0].dominance_status, DominanceStatus::Optimal);
  ASSERT_EQ(r.recommendations.size(), 1u);
  // The fields run in the order PrintTo prints them: type, title, description, current config,
  // suggested config, savings percent and success-rate delta. A sweet spot names no current
  // configuration.
  const Recommendation expected{
      RecommendationType::SweetSpot,
      "Recommended: solo name",
      "solo name delivers the best cost efficiency at 100% success rate and "
      "$0.0100/successful task.",
      std::nullopt,
      "solo",
      std::nullopt,
      std::nullopt};
  EXPECT_EQ(r.recommendations[0], expected);
}

// Rates and costs per successful task are: b 0.8 at 0.03, a 0.9 at 0.02, c 0.8 at 0.04. a beats b
// on both. c ties b on rate but costs more, so it is dominated by b and by a, listed in the input
// order of its dominators.
TEST(Frontier, DominatedConfigurationIsEliminatedInFavourOfItsDominator) {
  const ParetoResult r = analyze({{"b", 10, 8, 0.24}, {"a", 10, 9, 0.18}, {"c", 10, 8, 0.32}});
  const ModelMetrics& b = config(r, "b");
  EXPECT_FALSE(b.is_pareto_optimal);
  EXPECT_EQ(b.dominance_status, DominanceStatus::Dominated);
  EXPECT_EQ(b.dominated_by, std::vector<std::string>{"a name"});
  EXPECT_EQ(config(r, "c").dominated_by, (std::vector<std::string>{"b name", "a name"}));
  EXPECT_EQ(ids_of(r, r.frontier), std::vector<std::string>{"a"});
  EXPECT_EQ(r.dominated_count, 2u);
  ASSERT_EQ(r.recommendations.size(), 3u);
  // The eliminate suggestion is the first dominator's display name, not an id, unlike the
  // suggestions of the other recommendation types.
  const Recommendation expected{
      RecommendationType::Eliminate,
      "Eliminate Dominated Config: c name",
      "c name is mathematically dominated by [b name, a name]. You are paying more per "
      "successful task for lower or identical reliability.",
      "c",
      "b name",
      std::nullopt,
      std::nullopt};
  EXPECT_EQ(r.recommendations[2], expected);
  // recommendations[1] is b's eliminate entry, and a is its only dominator.
  EXPECT_EQ(r.recommendations[1].suggested_config_id, "a name");
}

// Clearing a's name shows the fallback to the id, both in b's dominator list and in texts. a's
// cost per successful task is 0.18 / 9 = $0.0200.
TEST(Frontier, DominatorWithoutNameIsListedByItsId) {
  std::vector<EvalTrial> trials = make_trials({{"a", 10, 9, 0.18}, {"b", 10, 8, 0.24}});
  for (EvalTrial& t : trials) {
    if (t.config_id == "a") t.config_name = "";
  }
  const ParetoResult named = compute_frontier_analysis(trials, {});
  EXPECT_EQ(config(named, "b").dominated_by, std::vector<std::string>{"a"});
  // Titles and descriptions show the id where the name is empty, never a blank.
  EXPECT_EQ(named.recommendations[0].title, "Recommended: a");
  EXPECT_EQ(named.recommendations[0].description,
            "a delivers the best cost efficiency at 90% success rate and $0.0200/successful "
            "task.");
}

// For identical rows neither dominates the other. The earlier one is marked Tie and the later
// Optimal, both stay on the frontier and count as optimal, and the sweet spot takes the earlier.
TEST(Frontier, EqualConfigurationsAreTieThenOptimal) {
  const ParetoResult r = analyze({{"x", 10, 9, 0.18}, {"y", 10, 9, 0.18}});
  EXPECT_EQ(r.all_configurations[0].dominance_status, DominanceStatus::Tie);
  EXPECT_EQ(r.all_configurations[1].dominance_status, DominanceStatus::Optimal);
  EXPECT_TRUE(r.all_configurations[0].is_pareto_optimal);
  EXPECT_TRUE(r.all_configurations[1].is_pareto_optimal);
  EXPECT_EQ(r.optimal_count, 2u);
  EXPECT_EQ(ids_of(r, r.frontier), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(r.sweet_spot, 0u);
}

// Each case gives, per configuration in input order, the expected dominated_by. nullopt means on
// the frontier, a single label means set aside for that reason, and a list of names means
// dominated by those configurations.
TEST(Frontier, SetAsideRules) {
  struct Case {
    const char* name;
    std::vector<Config> configs;
    ParetoAnalysisOptions options;
    std::vector<std::optional<std::vector<std::string>>> dominated_by;
  };
  using Labels = std::vector<std::string>;
  // The budget is a ceiling of 0.05 per successful task. min30 and min0 change only the minimum
  // sample size, and both combines min30 with the budget.
  ParetoAnalysisOptions budget;
  budget.max_cost_per_task_usd = 0.05;
  ParetoAnalysisOptions min30;
  min30.min_sample_size = 30;
  ParetoAnalysisOptions min0;
  min0.min_sample_size = 0;
  ParetoAnalysisOptions both = min30;
  both.max_cost_per_task_usd = 0.05;
  // Worked numbers: cheap costs 0.2 / 5 = 0.04 and over costs 0.6 / 10 = 0.06 against the 0.05
  // ceiling. inf passes nothing, so its cost is infinite. small has 12 trials, under 30, yet its
  // 0.01 at rate 1.0 still dominates big at 0.54 / 27 = 0.02 and 0.9. In the last case small costs
  // 1.2 / 12 = 0.1, which is over the budget.
  const Case cases[] = {
      {"over the budget with nothing better",
       {{"cheap", 10, 5, 0.2}, {"over", 10, 10, 0.6}},
       budget,
       {std::nullopt, Labels{"BUDGET_CEILING_EXCEEDED"}}},
      {"no pass with positive cost is always over; NaN cost never is",
       {{"inf", 10, 0, 0.1}, {"nan", 10, 5, kNaN}},
       budget,
       {Labels{"BUDGET_CEILING_EXCEEDED"}, std::nullopt}},
      {"a set-aside configuration still dominates others",
       {{"small", 12, 12, 0.12}, {"big", 30, 27, 0.54}},
       min30,
       {Labels{"INSUFFICIENT_SAMPLE_SIZE (<30)"}, Labels{"small name"}}},
      {"a minimum of 0 sets nothing aside", {{"small", 12, 12, 0.12}}, min0, {std::nullopt}},
      {"the budget text replaces the sample text",
       {{"small", 12, 12, 1.2}, {"big", 30, 27, 0.54}},
       both,
       {Labels{"BUDGET_CEILING_EXCEEDED"}, std::nullopt}},
  };
  // SCOPED_TRACE tags failures with the case name, and the size check guards the indexing below.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ParetoResult r = analyze(c.configs, c.options);
    ASSERT_EQ(r.all_configurations.size(), c.dominated_by.size());
    for (std::size_t i = 0; i < c.dominated_by.size(); ++i) {
      const ModelMetrics& m = r.all_configurations[i];
      EXPECT_EQ(m.dominated_by, c.dominated_by[i]) << m.config_id;
      // The frontier flag must agree with the absence of a dominated_by list.
      EXPECT_EQ(m.is_pareto_optimal, !c.dominated_by[i].has_value()) << m.config_id;
    }
  }
}

// A configuration that is over the budget and alone gets only its eliminate entry, whose
// suggestion field carries the set-aside label. It leaves the frontier, the sweet spot and the
// knee point empty, yet it still counts for highest_accuracy.
TEST(Frontier, SetAsideTextIsTheEliminateSuggestion) {
  ParetoAnalysisOptions options;
  options.max_cost_per_task_usd = 0.05;
  const ParetoResult r = analyze({{"over", 10, 10, 0.6}}, options);
  ASSERT_EQ(r.recommendations.size(), 1u);
  // The text says the configuration is over the budget, not that another one beats it.
  EXPECT_EQ(r.recommendations[0].description,
            "over name is over the budget: $0.0600 per successful task against a ceiling of "
            "$0.0500.");
  EXPECT_EQ(r.recommendations[0].suggested_config_id, "BUDGET_CEILING_EXCEEDED");
  EXPECT_TRUE(r.frontier.empty());
  EXPECT_FALSE(r.sweet_spot.has_value());
  EXPECT_FALSE(r.knee_point.has_value());
  EXPECT_EQ(r.highest_accuracy, 0u);
  // The same decision can be read from the metrics alone through set_aside_over_budget.
  EXPECT_TRUE(set_aside_over_budget(r.all_configurations[0]));

  // Without a successful task the cost per successful task is infinite: the text says why.
  const ParetoResult never = analyze({{"never", 10, 0, 0.6}}, options);
  ASSERT_EQ(never.recommendations.size(), 1u);
  EXPECT_EQ(never.recommendations[0].description,
            "never name is over the budget: it has no successful task, against a ceiling of "
            "$0.0500 per successful task.");
}

// The frontier is ordered by rising success rate, whatever the input order. The marginal cost is
// the rise in cost per successful task per percentage point gained over the previous member: mid
// gives (0.02 - 0.01) / 20 = 0.0005 and high gives (0.10 - 0.02) / 10 = 0.008. The first member
// has none, and mid, where the slope changes, is the knee.
TEST(Frontier, OrderMarginalCostsAndKneePoint) {
  // Given out of order: (0.9, 0.10), (0.6, 0.01), (0.8, 0.02).
  const ParetoResult r =
      analyze({{"high", 10, 9, 0.9}, {"low", 10, 6, 0.06}, {"mid", 10, 8, 0.16}});
  EXPECT_EQ(ids_of(r, r.frontier), (std::vector<std::string>{"low", "mid", "high"}));
  EXPECT_EQ(config(r, "low").marginal_cost_per_accuracy_gain, std::nullopt);
  EXPECT_EQ(config(r, "mid").marginal_cost_per_accuracy_gain, 0.0005);
  EXPECT_EQ(config(r, "high").marginal_cost_per_accuracy_gain, 0.008);
  ASSERT_TRUE(r.knee_point.has_value());
  EXPECT_EQ(r.all_configurations[*r.knee_point].config_id, "mid");
}

// Both rate-0.9 configurations stay on the frontier. Equal rates sort by cost per successful task
// (slow-cheap 0.01 before fast-dear 0.02), and full ties keep input order, so twin-a precedes
// twin-b.
TEST(Frontier, FrontierOrderBreaksRateTiesByCostAndKeepsFullTies) {
  ParetoAnalysisOptions options;
  options.enable_3d_optimization = true;  // lets equal-rate configurations share the frontier
  const ParetoResult r = analyze({{"slow-cheap", 10, 9, 0.09, 900.0},
                                  {"fast-dear", 10, 9, 0.18, 100.0},
                                  {"twin-a", 10, 5, 0.05, 50.0},
                                  {"twin-b", 10, 5, 0.05, 50.0}},
                                 options);
  EXPECT_EQ(ids_of(r, r.frontier),
            (std::vector<std::string>{"twin-a", "twin-b", "slow-cheap", "fast-dear"}));
  // Equal success rates: no marginal cost for the second of them.
  EXPECT_EQ(config(r, "fast-dear").marginal_cost_per_accuracy_gain, std::nullopt);
}

// The rates are 0.5, 0.7 and 0.9, with p at 0.01 and r at 0.45 / 9 = 0.05 per success. The NaN
// reaches r's marginal cost too, because it is measured from q.
TEST(Frontier, KneePointNeedsANumericSlopeChange) {
  // The middle member's cost is not a number, so every slope difference is NaN.
  const ParetoResult r = analyze({{"p", 10, 5, 0.05}, {"q", 10, 7, kNaN}, {"r", 10, 9, 0.45}});
  EXPECT_EQ(ids_of(r, r.frontier), (std::vector<std::string>{"p", "q", "r"}));
  EXPECT_FALSE(r.knee_point.has_value());
  EXPECT_TRUE(std::isnan(*config(r, "q").marginal_cost_per_accuracy_gain));
  EXPECT_TRUE(std::isnan(*config(r, "r").marginal_cost_per_accuracy_gain));
}

// nan has rate 0.9 but a NaN cost per successful task, while ok has 0.8 at 0.02. Neither
// dominates, the frontier orders them by rate, and the sweet-spot entry for ok is the only
// recommendation.
TEST(Frontier, NotANumberCostIsNeverDominatedNorDominating) {
  const ParetoResult r = analyze({{"nan", 10, 9, kNaN}, {"ok", 10, 8, 0.16}});
  EXPECT_EQ(ids_of(r, r.frontier), (std::vector<std::string>{"ok", "nan"}));
  EXPECT_EQ(r.sweet_spot, 1u);     // "ok" is the first qualified; NaN is never lower
  EXPECT_EQ(r.maximum_yield, 0u);  // NaN differences keep configuration order
  ASSERT_EQ(r.recommendations.size(), 1u);
  EXPECT_EQ(r.recommendations[0].description,
            "ok name delivers the best cost efficiency at 80% success rate and "
            "$0.0200/successful task.");
}

// s has 0.9 at 0.36 / 18 = 0.02 and f has 0.95 at 0.95 / 19 = 0.05. Savings are taken against the
// costliest frontier member: (0.05 - 0.02) / 0.05 = 60%, shown both in the text and in the savings
// field.
TEST(Frontier, SweetSpotSavingsAgainstPriciestFrontierMember) {
  const ParetoResult r = analyze({{"s", 20, 18, 0.36}, {"f", 20, 19, 0.95}});
  ASSERT_EQ(r.sweet_spot, 0u);
  const Recommendation expected{
      RecommendationType::SweetSpot,
      "Recommended: s name",
      "s name delivers the best cost efficiency at 90% success rate and $0.0200/successful task "
      "\u2014 60% cheaper than f name.",
      std::nullopt,
      "s",
      60.0,
      std::nullopt};
  EXPECT_EQ(r.recommendations.at(0), expected);
}

// Both configurations are optimal, but neither raw rate (0.9, 0.7) reaches 0.95. So there is no
// sweet spot, and neither sweet-spot nor upgrade entries appear.
TEST(Frontier, SweetSpotNeedsTheRawRateAtTheThreshold) {
  ParetoAnalysisOptions options;
  options.min_success_rate = 0.95;
  const ParetoResult r = analyze({{"a", 10, 9, 0.18}, {"b", 10, 7, 0.07}}, options);
  EXPECT_EQ(r.optimal_count, 2u);
  EXPECT_FALSE(r.sweet_spot.has_value());
  for (const Recommendation& rec : r.recommendations) {
    EXPECT_NE(rec.type, RecommendationType::SweetSpot);
    EXPECT_NE(rec.type, RecommendationType::Upgrade);
  }
}

TEST(Frontier, RecommendationsInOrderWithExactTexts) {
  // l (0.90, 0.04) and u (0.92, 0.10) top the frontier; d (0.75, 0.20) is dominated, in the
  // upgrade band below 0.8 and has only 4 trials.
  const ParetoResult r = analyze({{"l", 10, 9, 0.36}, {"u", 25, 23, 2.3}, {"d", 4, 3, 0.6}});
  const std::vector<Recommendation> expected = {
      {RecommendationType::SweetSpot, "Recommended: l name",
       "l name delivers the best cost efficiency at 90% success rate and $0.0400/successful task "
       "\u2014 60% cheaper than u name.",
       std::nullopt, "l", 60.0, std::nullopt},
      {RecommendationType::Eliminate, "Eliminate Dominated Config: d name",
       "d name is mathematically dominated by [l name, u name]. You are paying more per "
       "successful task for lower or identical reliability.",
       "d", "l name", std::nullopt, std::nullopt},
      {RecommendationType::Downgrade, "Cost Optimization Opportunity: Switch from u name to l name",
       "Switching to l name saves ~60% on cost-per-successful-task with only a 2.0% delta in task "
       "success rate.",
       "u", "l", 60.0, -((0.92 - 0.9) * 100)},
      {RecommendationType::Upgrade, "Upgrade d name to l name",
       "d name achieves 75% success (below 80% SLA). Upgrading to l name gains +15.0% success "
       "rate and meets your SLA threshold.",
       "d", "l", std::nullopt, (0.9 - 0.75) * 100},
      {RecommendationType::SampleSizeWarning, "Low sample size: d name",
       "d name has only 4 trials, so its success rate could be as low as 30% (95% lower bound). "
       "Treat recommendations involving it as preliminary; run at least 30 trials per "
       "configuration.",
       "d", "d", std::nullopt, std::nullopt},
  };
  ASSERT_EQ(r.recommendations.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(r.recommendations[i], expected[i]) << i;
  }
  // The 95% Wilson lower bound for 3 passes in 4 is about 0.30063. The exact equality needs it
  // rounded to four places, and the warning prints it as 30%.
  EXPECT_EQ(config(r, "d").success_rate_wilson_lower, 0.3006);
}

// The case names give the limits, gap at most 0.03 and cost ratio at least 2. u at 0.95 and 1.9 /
// 19 = 0.10 is 0.05 above l, which is too far. u at 1.8 / 23 ≈ 0.078 costs only 1.96 times l's
// 0.04. A free l stands in as 0.0001, and u's 0.0069 / 23 = 0.0003 is three times that.
TEST(Frontier, DowngradeConditions) {
  struct Case {
    const char* name;
    std::vector<Config> configs;
    bool downgrade;
  };
  const Case cases[] = {
      {"gap 0.02, ratio 2.5", {{"l", 10, 9, 0.36}, {"u", 25, 23, 2.3}}, true},
      {"gap above 0.03", {{"l", 10, 9, 0.36}, {"u", 20, 19, 1.9}}, false},
      {"ratio below 2", {{"l", 10, 9, 0.36}, {"u", 25, 23, 1.8}}, false},
      {"free lower member stands in as 0.0001", {{"l", 10, 9, 0}, {"u", 25, 23, 0.0069}}, true},
      {"one frontier member", {{"l", 10, 9, 0.36}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Default options apply, so only the configurations decide whether a downgrade appears.
    const ParetoResult r = analyze(c.configs);
    bool found = false;
    for (const Recommendation& rec : r.recommendations) {
      found = found || rec.type == RecommendationType::Downgrade;
    }
    EXPECT_EQ(found, c.downgrade);
  }
}

// The rates are 0.95, 0.85, 0.8 and 0.79. Upgrades come in input order, each toward the sweet
// spot, and m85 gains (0.95 - 0.85) × 100 = 10.0 points.
TEST(Frontier, UpgradeBandBelowTheThreshold) {
  ParetoAnalysisOptions options;
  options.min_success_rate = 0.9;
  // s (0.95) is the sweet spot; m85 and m80 fall in [0.8, 0.9); m79 falls below it.
  const ParetoResult r = analyze(
      {{"s", 20, 19, 0.19}, {"m85", 20, 17, 0.34}, {"m80", 10, 8, 0.4}, {"m79", 100, 79, 2.37}},
      options);
  std::vector<Recommendation> upgrades;
  for (const Recommendation& rec : r.recommendations) {
    if (rec.type == RecommendationType::Upgrade) upgrades.push_back(rec);
  }
  ASSERT_EQ(upgrades.size(), 2u);
  EXPECT_EQ(upgrades[0].description,
            "m85 name achieves 85% success (below 90% SLA). Upgrading to s name gains +10.0% "
            "success rate and meets your SLA threshold.");
  EXPECT_EQ(upgrades[0].title, "Upgrade m85 name to s name");
  EXPECT_EQ(upgrades[1].current_config_id, "m80");
}

// better has rate 0.9 at 0.01 and worse 0.8 at 0.02, so on cost and accuracy alone better
// dominates. In 3-D a slower better no longer dominates, unless a p95 is missing. With a 1 ms cap,
// a dominator at 500 ms does not dominate, while a p95 of 0 or a missing p95 on worse leaves the
// plain result.
TEST(Frontier, DominanceTestVariants) {
  struct Case {
    const char* name;
    std::optional<double> fast_p95;  // the cheaper, more accurate configuration's p95
    std::optional<double> slow_p95;
    bool three_d;
    std::optional<double> max_p95;
    bool dominated;  // whether the second configuration is dominated by the first
  };
  const Case cases[] = {
      {"two objectives", 500.0, 100.0, false, std::nullopt, true},
      {"3-D: slower does not dominate", 500.0, 100.0, true, std::nullopt, false},
      {"3-D: faster dominates", 50.0, 100.0, true, std::nullopt, true},
      {"3-D without a p95 on one side", std::nullopt, 100.0, true, std::nullopt, true},
      {"latency guard", 500.0, 100.0, false, 1.0, false},
      {"latency guard ignores a p95 of 0", 0.0, 100.0, false, 1.0, true},
      {"latency guard needs both p95", 500.0, std::nullopt, false, 1.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParetoAnalysisOptions options;
    options.enable_3d_optimization = c.three_d;
    options.max_p95_duration_ms = c.max_p95;
    const ParetoResult r =
        analyze({{"better", 10, 9, 0.09, c.fast_p95}, {"worse", 10, 8, 0.16, c.slow_p95}}, options);
    EXPECT_EQ(config(r, "worse").dominance_status,
              c.dominated ? DominanceStatus::Dominated : DominanceStatus::Optimal);
  }
}

// lucky has 1.0 at 0.01 and steady 0.9 at 0.54 / 27 = 0.02, so by raw rate lucky dominates steady.
// With statistical confidence the Wilson lower bounds are compared; lucky's 0.2065 is below
// steady's, and both stay optimal.
TEST(Frontier, StatisticalConfidenceComparesWilsonBounds) {
  // "lucky" passed its only trial: rate 1.0 but a lower bound of 0.2065.
  const std::vector<Config> configs = {{"lucky", 1, 1, 0.01}, {"steady", 30, 27, 0.54}};
  EXPECT_FALSE(config(analyze(configs), "steady").is_pareto_optimal);
  ParetoAnalysisOptions options;
  options.use_statistical_confidence = true;
  const ParetoResult r = analyze(configs, options);
  EXPECT_TRUE(config(r, "steady").is_pareto_optimal);
  EXPECT_TRUE(config(r, "lucky").is_pareto_optimal);
  // The sweet spot still reads the raw rate: "lucky" (1.0) is cheaper.
  EXPECT_EQ(r.sweet_spot, 0u);
}

// highest_accuracy takes b, the earlier of the two at rate 1. lowest_cost compares the average
// cost per trial, so d wins at 0.005 despite its infinite cost per successful task. Every
// configuration counts as either optimal or dominated.
TEST(Frontier, SummaryPicksTakeTheEarliestOfEquals) {
  // a: sr 0.5, avg 0.01, cps 0.02; b and c: sr 1; d: no pass, avg 0.005, cps +inf.
  const ParetoResult r =
      analyze({{"a", 2, 1, 0.02}, {"b", 2, 2, 0.4}, {"c", 2, 2, 0.1}, {"d", 1, 0, 0.005}});
  EXPECT_EQ(r.all_configurations[3].cost_per_successful_task_usd, kInf);
  EXPECT_EQ(r.highest_accuracy, 1u);
  EXPECT_EQ(r.lowest_cost, 3u);
  EXPECT_EQ(r.maximum_yield, 0u);
  EXPECT_EQ(r.total_evaluated, 4u);
  EXPECT_EQ(r.optimal_count + r.dominated_count, 4u);
}

// Pins the text form of every value of both enumerations.
TEST(Frontier, EnumerationTexts) {
  const std::pair<RecommendationType, std::string_view> cases[] = {
      {RecommendationType::Upgrade, "UPGRADE"},
      {RecommendationType::Downgrade, "DOWNGRADE"},
      {RecommendationType::Eliminate, "ELIMINATE"},
      {RecommendationType::SweetSpot, "SWEET_SPOT"},
      {RecommendationType::KneePoint, "KNEE_POINT"},
      {RecommendationType::SampleSizeWarning, "SAMPLE_SIZE_WARNING"},
  };
  for (const auto& [type, text] : cases) EXPECT_EQ(to_text(type), text);
  EXPECT_EQ(to_text(DominanceStatus::Optimal), "OPTIMAL");
  EXPECT_EQ(to_text(DominanceStatus::Dominated), "DOMINATED");
  EXPECT_EQ(to_text(DominanceStatus::Tie), "TIE");
}

}  // namespace
}  // namespace korvex

namespace korvex {
namespace {

// The views point into the strings of trials, which lives for the whole test below.
std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

// The analysis of the trials fed one by one as figures is the analysis of the trials: every field
// the metrics read varies across interleaved configurations (errors, tokens, durations, prompt
// versions).
TEST(FrontierAnalysis, FiguresGiveTheSameResultAsTrials) {
  // Trial i goes to configuration (i * 7 + i / 5) % 6, which interleaves the six configurations.
  // The other fields follow fixed formulas, so each optional field is set on some trials and
  // missing on others.
  std::vector<EvalTrial> trials;
  for (int i = 0; i < 240; ++i) {
    EvalTrial t;
    const int config = (i * 7 + i / 5) % 6;
    t.config_id = "config-" + std::to_string(config);
    t.config_name = "Config " + std::to_string(config) + " with a long name";
    t.model = "model-" + std::to_string(config % 3);
    t.provider = config % 2 == 0 ? "openai" : "anthropic";
    if (config % 3 == 0) t.prompt_version = "v" + std::to_string(config);
    // A trial fails when i * 13 + config is a multiple of config + 2, which gives each
    // configuration its own rate.
    t.passed = (i * 13 + config) % (config + 2) != 0;
    if (!t.passed && i % 3 != 0) t.error_category = i % 2 == 0 ? "timeout" : "format";
    t.cost_usd = 0.001 * ((i * 31) % 17) + 0.0001 * config;
    if (i % 4 != 0) t.duration_ms = 100.0 + (i * 37) % 900;
    if (i % 5 != 0) t.prompt_tokens = (i * 11) % 400;
    if (i % 6 != 0) t.completion_tokens = (i * 3) % 50;
    if (config == 4) t.cached_tokens = 7;
    if (config == 5) t.reasoning_tokens = i;
    trials.push_back(std::move(t));
  }
  // Two thresholds, so the threshold-dependent sweet spot and recommendations are compared under
  // both.
  for (const double min_success_rate : {0.5, 0.9}) {
    ConfigMetricsBuilder builder;
    for (const EvalTrial& t : trials) {
      // Each figure carries the same fields as its trial, in the order that add takes them.
      builder.add({t.config_id, t.config_name, t.model, t.provider, view_of(t.prompt_version),
                   view_of(t.error_category), t.cost_usd, t.passed, t.duration_ms, t.prompt_tokens,
                   t.completion_tokens, t.cached_tokens, t.reasoning_tokens});
    }
    ParetoAnalysisOptions options;
    options.min_success_rate = min_success_rate;
    const ParetoResult expected = compute_frontier_analysis(trials, options);
    // finish() yields the per-configuration metrics that frontier_analysis_of_metrics ranks with
    // the same options.
    const ParetoResult actual = frontier_analysis_of_metrics(builder.finish(), options);
    EXPECT_EQ(actual.all_configurations, expected.all_configurations);
    EXPECT_EQ(actual.frontier, expected.frontier);
    EXPECT_EQ(actual.sweet_spot, expected.sweet_spot);
    EXPECT_EQ(actual.knee_point, expected.knee_point);
    EXPECT_EQ(actual.recommendations, expected.recommendations);
    EXPECT_EQ(actual.total_evaluated, expected.total_evaluated);
  }
}

// The analysis that keeps a few dominator names counts the rest instead of testing every pair:
// over generated runs (few success rates and costs, so that ties and equal costs abound; costs
// that are infinite; configurations set aside by budget and sample size; both accuracy measures)
// it must decide exactly what the whole pairwise analysis decides, keep the first names of its
// lists and count the others. The 3-D and latency-guard runs take the pairwise path with a limit.
TEST(Frontier, LimitedDominatorListsMatchTheWholeAnalysis) {
  // A fixed-seed 64-bit linear congruential step makes every run reproducible. The result keeps
  // the high bits, which vary more than the low ones in such generators.
  std::uint64_t state = 12345;
  const auto next = [&state](std::uint64_t bound) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return (state >> 33) % bound;
  };
  for (int run = 0; run < 60; ++run) {
    std::vector<Config> configs;
    // Half of the runs have up to 12 configurations and the rest up to 150. Few trials, costs of 0
    // to 0.04 in steps of 0.01, and p95 values in steps of 100 make equal rates and costs common.
    // A cost with no pass gives an infinite cost per success.
    const std::size_t count = 1 + next(run < 30 ? 12 : 150);
    for (std::size_t k = 0; k < count; ++k) {
      const int trials = 1 + static_cast<int>(next(run % 2 == 0 ? 3 : 12));
      const int passed = static_cast<int>(next(static_cast<std::uint64_t>(trials) + 1));
      const double cost = 0.01 * static_cast<double>(next(5));
      const std::optional<double> p95 =
          next(3) == 0 ? std::nullopt : std::optional<double>(100.0 * static_cast<double>(next(4)));
      configs.push_back({"c" + std::to_string(k), trials, passed, cost, p95});
    }
    const std::vector<EvalTrial> trials = make_trials(configs);
    ParetoAnalysisOptions whole;
    // The options vary with the run number, so each option is switched on in some of the 60 runs.
    whole.use_statistical_confidence = run % 3 == 0;
    if (run % 4 == 1) whole.max_cost_per_task_usd = 0.02;
    if (run % 5 == 2) whole.min_sample_size = 4;
    if (run % 7 == 3) whole.enable_3d_optimization = true;
    if (run % 11 == 4) whole.max_p95_duration_ms = 1;
    // Limit 0 keeps no names, so every dominator falls into dominated_by_omitted.
    for (const std::size_t limit : {0, 1, 3, 10}) {
      SCOPED_TRACE(::testing::Message() << "run " << run << ", limit " << limit);
      ParetoAnalysisOptions limited = whole;
      limited.dominated_by_limit = limit;
      const ParetoResult expected = compute_frontier_analysis(trials, whole);
      const ParetoResult actual = compute_frontier_analysis(trials, limited);
      ASSERT_EQ(actual.all_configurations.size(), expected.all_configurations.size());
      for (std::size_t i = 0; i < expected.all_configurations.size(); ++i) {
        const ModelMetrics& e = expected.all_configurations[i];
        const ModelMetrics& a = actual.all_configurations[i];
        EXPECT_EQ(a.dominance_status, e.dominance_status) << e.config_id;
        EXPECT_EQ(a.is_pareto_optimal, e.is_pareto_optimal) << e.config_id;
        ASSERT_EQ(a.dominated_by.has_value(), e.dominated_by.has_value()) << e.config_id;
        if (!e.dominated_by) continue;
        // A set-aside reason is one text and never cut.
        const std::size_t kept = e.dominated_by->size() == 1 && a.dominated_by_omitted == 0
                                     ? 1
                                     : std::min(limit, e.dominated_by->size());
        EXPECT_EQ(*a.dominated_by,
                  std::vector<std::string>(e.dominated_by->begin(),
                                           e.dominated_by->begin() + static_cast<long>(kept)))
            << e.config_id;
        EXPECT_EQ(a.dominated_by_omitted, e.dominated_by->size() - kept) << e.config_id;
      }
      EXPECT_EQ(actual.frontier, expected.frontier);
      EXPECT_EQ(actual.sweet_spot, expected.sweet_spot);
      EXPECT_EQ(actual.knee_point, expected.knee_point);
    }
  }
}

}  // namespace
}  // namespace korvex

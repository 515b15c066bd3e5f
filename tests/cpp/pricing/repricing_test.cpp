/*
 * Tests recompute_trial_costs, which prices trials against a list of rates and returns them in a
 * RepriceOutcome with counts, and the two warnings built from that outcome. A trial with prompt
 * and completion counts and a matching rate gets a new cost. A trial with priceable steps is
 * instead priced step by step, its cost then being the rounded sum of its steps. The pricing date
 * comes from the as-of argument, else the trial metadata, else today. Trials with a date that is
 * no calendar date, or with no rate, are counted for the warnings.
 */
#include "pricing/repricing.h"

#include <optional>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "pricing/catalog.h"
#include "records/dates.h"
#include "records/json_text.h"

namespace korvex {
namespace {

// Cached and reasoning prices stay absent, so costs fall back to the defaults derived from the
// prompt and completion prices.
ModelRate rate(std::string provider, std::string model, double prompt, double completion,
               std::optional<double> batch = std::nullopt,
               std::optional<std::string> from = std::nullopt,
               std::optional<std::string> until = std::nullopt) {
  ModelRate r;
  r.provider = std::move(provider);
  r.model = std::move(model);
  r.prompt_usd_per_million = prompt;
  r.completion_usd_per_million = completion;
  r.batch_discount_multiplier = batch;
  r.effective_from = std::move(from);
  r.effective_until = std::move(until);
  return r;
}

// A trial of configuration "c" calling an openai model.
EvalTrial trial(std::string model, std::optional<double> prompt, std::optional<double> completion,
                double cost = 0.5) {
  // The given cost is what a trial keeps when it cannot be re-priced, so 0.5 and 9 in the
  // expectations mark untouched trials.
  return EvalTrial{.config_id = "c",
                   .model = std::move(model),
                   .provider = "openai",
                   .cost_usd = cost,
                   .prompt_tokens = prompt,
                   .completion_tokens = completion};
}

TrialStep step(std::string name, std::string model, std::optional<double> prompt,
               std::optional<double> completion, double cost) {
  TrialStep s;
  s.step = std::move(name);
  s.model = std::move(model);
  s.prompt_tokens = prompt;
  s.completion_tokens = completion;
  s.cost_usd = cost;
  return s;
}

// Dereferences unchecked; every text passed here must be valid JSON.
boost::json::value metadata(std::string_view text) {
  return *read_json_document(text);
}

// The "cheap" rate has no provider, so it matches a trial of any provider.
const std::vector<ModelRate> rates = {
    rate("openai", "m", 3, 15, 0.5),
    rate("", "cheap", 1, 2),
};

TEST(RecomputeTrialCosts, WholeTrials) {
  EvalTrial cached = trial("m", 1000, 500);
  cached.cached_tokens = 200;
  cached.cache_write_tokens = 0;
  cached.reasoning_tokens = 100;
  // A blank provider matches any rate's provider, and the model name matches ignoring case.
  EvalTrial blank_provider = trial("M", 1000, 500);
  blank_provider.provider = "  ";
  EvalTrial other_provider = trial("m", 1000, 500);
  other_provider.provider = "azure";
  EvalTrial batch = trial("m", 1000, 500);
  batch.metadata = metadata(R"({"isBatch":true})");
  EvalTrial not_batch = trial("m", 1000, 500);
  // A non-boolean "is_batch" leaves the trial unbatched even beside "batch":true, although
  // "batch":true on its own batches a trial in the step tests.
  not_batch.metadata = metadata(R"({"is_batch":"yes","batch":true})");
  EvalTrial zero_counts = trial("m", 0, 0);

  std::vector<EvalTrial> input = {trial("m", 1000, 500),
                                  cached,
                                  blank_provider,
                                  other_provider,
                                  trial("m", std::nullopt, 500),
                                  trial("unknown", 1000, 500),
                                  batch,
                                  not_batch,
                                  zero_counts};
  const RepriceOutcome outcome =
      recompute_trial_costs(std::vector<EvalTrial>(input), rates, std::nullopt);
  ASSERT_EQ(outcome.trials.size(), input.size());
  // 1000 × 3 + 500 × 15 = 10500 millionths, or 0.0105. The cached trial adds reasoning without
  // deduplication: 800 × 3 + 200 × 0.3 + 500 × 15 + 100 × 15 = 11460, or 0.01146. The other
  // provider, the missing prompt count and the unknown model keep 0.5. The batch flag halves the
  // cost to 0.00525, and zero counts price to 0.
  const std::vector<double> expected = {0.0105, 0.01146, 0.0105, 0.5, 0.5, 0.5, 0.00525, 0.0105, 0};
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(outcome.trials[i].cost_usd, expected[i]) << i;
  // Zero counts still count as re-priced; only the three trials left at 0.5 are unchanged.
  EXPECT_EQ(outcome.repriced_count, 6u);
  EXPECT_EQ(outcome.unchanged_count, 3u);
  // Only the cost changes.
  EvalTrial unchanged_but_cost = outcome.trials[1];
  unchanged_but_cost.cost_usd = cached.cost_usd;
  EXPECT_EQ(unchanged_but_cost, cached);
}

TEST(RecomputeTrialCosts, StepPath) {
  // Only the second of three steps has both counts and a known model.
  EvalTrial mixed = trial("m", 1000, 500, 9);
  mixed.steps = {step("plan", "m", 100, std::nullopt, 0.25), step("act", "cheap", 1000, 1000, 7),
                 step("check", "unknown", 10, 10, 0.125)};
  // No step has both counts: priced as a whole trial, steps untouched.
  EvalTrial no_counted_steps = trial("m", 1000, 500, 9);
  no_counted_steps.steps = {step("plan", "m", 100, std::nullopt, 0.25)};
  // Counted steps without rates: the whole-trial path.
  EvalTrial unpriced_steps = trial("m", 1000, 500, 9);
  unpriced_steps.steps = {step("plan", "unknown", 100, 100, 0.25)};
  // Batch trials halve every re-priced step.
  EvalTrial batch_steps = trial("none", std::nullopt, std::nullopt, 9);
  batch_steps.metadata = metadata(R"({"batch":true})");
  // Each step costs 0.0105 halved to 0.00525, and the trial takes their sum although its own model
  // and counts could not be priced.
  batch_steps.steps = {step("a", "m", 1000, 500, 0), step("b", "m", 1000, 500, 0)};
  // The step's own provider decides.
  EvalTrial step_provider = trial("none", std::nullopt, std::nullopt, 9);
  step_provider.steps = {step("a", "m", 1000, 500, 1)};
  // With no rate for the step's provider the step is not priced, and the trial, which has no
  // counts, keeps its 9.
  step_provider.steps->front().provider = "azure";
  EvalTrial empty_steps = trial("m", 1000, 500, 9);
  // An empty step list is treated like no steps, so the trial's own counts are priced.
  empty_steps.steps = std::vector<TrialStep>{};

  const RepriceOutcome outcome = recompute_trial_costs(
      {mixed, no_counted_steps, unpriced_steps, batch_steps, step_provider, empty_steps}, rates,
      std::nullopt);
  ASSERT_EQ(outcome.trials.size(), 6u);

  const EvalTrial& first = outcome.trials[0];
  EXPECT_EQ((*first.steps)[0].cost_usd, 0.25);
  EXPECT_EQ((*first.steps)[1].cost_usd, 0.003);
  EXPECT_EQ((*first.steps)[2].cost_usd, 0.125);
  // The trial's own counts are ignored once a step is priced. Its cost is 0.25 + 0.003 + 0.125,
  // where the act step costs 1000 × 1 + 1000 × 2 = 3000 millionths.
  EXPECT_EQ(first.cost_usd, 0.378);

  EXPECT_EQ(outcome.trials[1].cost_usd, 0.0105);
  EXPECT_EQ(outcome.trials[1].steps, no_counted_steps.steps);
  EXPECT_EQ(outcome.trials[2].cost_usd, 0.0105);
  EXPECT_EQ(outcome.trials[2].steps, unpriced_steps.steps);

  EXPECT_EQ((*outcome.trials[3].steps)[0].cost_usd, 0.00525);
  EXPECT_EQ((*outcome.trials[3].steps)[1].cost_usd, 0.00525);
  EXPECT_EQ(outcome.trials[3].cost_usd, 0.0105);

  EXPECT_EQ(outcome.trials[4].cost_usd, 9);
  EXPECT_EQ(outcome.trials[4].steps, step_provider.steps);
  EXPECT_EQ(outcome.trials[5].cost_usd, 0.0105);
  // Only the trial whose step has a different provider stays unchanged.
  EXPECT_EQ(outcome.repriced_count, 5u);
  EXPECT_EQ(outcome.unchanged_count, 1u);
}

TEST(RecomputeTrialCosts, StepSumIsRoundedToSixDecimals) {
  EvalTrial t = trial("none", std::nullopt, std::nullopt, 0);
  t.steps = {step("a", "cheap", 1, 0, 0), step("b", "x", std::nullopt, std::nullopt, 0.1234564),
             step("c", "x", std::nullopt, std::nullopt, 0.0000002)};
  const RepriceOutcome outcome = recompute_trial_costs({t}, rates, std::nullopt);
  // 0.000001 + 0.1234564 + 0.0000002 = 0.1234576 before rounding.
  EXPECT_EQ(outcome.trials[0].cost_usd, 0.123458);
}

// An explicit as-of beats the metadata. "createdAt" is read before "timestamp", and "date" is read
// too. A value with a time of day is cut to its first ten characters before it is compared.
TEST(RecomputeTrialCosts, RateDates) {
  const std::vector<ModelRate> catalogue = load_embedded_catalog().rates;
  const auto priced = [&catalogue](std::string_view meta, std::optional<std::string> as_of) {
    EvalTrial t = trial("gemini-3.8-flash", 1000000, 0);
    t.provider = "google";
    if (!meta.empty()) t.metadata = metadata(meta);
    return recompute_trial_costs({t}, catalogue, as_of).trials[0].cost_usd;
  };
  EXPECT_EQ(priced(R"({"createdAt":"2026-12-31T23:00:00Z"})", std::nullopt), 0.75);
  EXPECT_EQ(priced(R"({"createdAt":"2026-12-31T23:00:00Z"})", "2027-01-01"), 1.5);
  EXPECT_EQ(
      priced(R"({"timestamp":"2027-02-01T00:00:00Z","createdAt":"2026-06-01"})", std::nullopt),
      0.75);
  EXPECT_EQ(priced(R"({"date":"2027-01-01"})", std::nullopt), 1.5);
  EXPECT_EQ(priced(R"({"date":"2026"})", std::nullopt), 0.75);
  // The as-of text is used unchecked, as text: "2027" sorts before
  // "2027-01-01", so the later row has not started on that date.
  EXPECT_EQ(priced("", "2027-06"), 1.5);
  EXPECT_EQ(priced("", "2027"), 0.75);

  // A present "createdAt" that is not a string gives no date, so today
  // applies; "timestamp" is not consulted.
  const std::vector<ModelRate> split = {
      rate("", "m", 1, 0, std::nullopt, std::nullopt, "2000-12-31"),
      rate("", "m", 2, 0, std::nullopt, "2001-01-01")};
  EvalTrial t = trial("m", 1000000, 0);
  t.metadata = metadata(R"({"createdAt":5,"timestamp":"2000-06-01"})");
  EXPECT_EQ(recompute_trial_costs({t}, split, std::nullopt).trials[0].cost_usd, 2);
  // Without "createdAt", "timestamp" supplies the date, and the first row's window holds it.
  t.metadata = metadata(R"({"timestamp":"2000-06-01"})");
  EXPECT_EQ(recompute_trial_costs({t}, split, std::nullopt).trials[0].cost_usd, 1);
  // Metadata that is not an object holds no keys.
  t.metadata = metadata(R"(["2000-06-01"])");
  EXPECT_EQ(recompute_trial_costs({t}, split, std::nullopt).trials[0].cost_usd, 2);
  // A multi-byte character inside the first ten bytes makes no calendar date: today applies.
  t.metadata = metadata(R"({"date":"2000-06-0é1"})");
  EXPECT_EQ(recompute_trial_costs({t}, split, std::nullopt).trials[0].cost_usd, 2);

  // Steps never take the metadata date.
  EvalTrial stepped = trial("m", std::nullopt, std::nullopt);
  stepped.metadata = metadata(R"({"createdAt":"2000-06-01"})");
  stepped.steps = {step("a", "m", 1000000, 0, 0)};
  EXPECT_EQ(recompute_trial_costs({stepped}, split, std::nullopt).trials[0].cost_usd, 2);
  EXPECT_EQ(recompute_trial_costs({stepped}, split, "2000-06-01").trials[0].cost_usd, 1);
}

// A date that is no calendar date, compared with the rates' dates as text, would pick a wrong
// window ("07/15/2026" sorts before every year, so the row that ended in 2000 applied): such a
// trial is priced as of today, and counted for the warning. --as-of stands in for every date.
TEST(RecomputeTrialCosts, DatesThatAreNoCalendarDatesArePricedAsOfToday) {
  const std::vector<ModelRate> split = {
      rate("", "m", 1, 0, std::nullopt, std::nullopt, "2000-12-31"),
      rate("", "m", 2, 0, std::nullopt, "2001-01-01")};
  // A time after the date, joined by T or a space, still leaves a calendar date in the first ten
  // characters; a null "createdAt" counts as absent and is not reported.
  const struct {
    std::string_view metadata;
    double cost;
    std::string_view first;  // empty: a date, or none
  } cases[] = {
      {R"({"createdAt":"07/15/2000"})", 2, R"(createdAt "07/15/2000")"},
      {R"({"createdAt":""})", 2, R"(createdAt "")"},
      {R"({"createdAt":963619200})", 2, "createdAt 963619200"},
      {R"({"timestamp":"2000-13-01"})", 2, R"(timestamp "2000-13-01")"},
      {R"({"date":"2000-06"})", 2, R"(date "2000-06")"},
      {R"({"createdAt":"2000-06-15T10:00:00Z"})", 1, ""},
      {R"({"createdAt":"2000-06-15 10:00"})", 1, ""},
      {R"({"createdAt":null})", 2, ""},
  };
  for (const auto& c : cases) {
    EvalTrial t = trial("m", 1000000, 0);
    t.metadata = metadata(c.metadata);
    // Two identical trials show that undated_count counts every such trial while first_undated
    // names only the first, as the key followed by its JSON value.
    const RepriceOutcome outcome = recompute_trial_costs({t, t}, split, std::nullopt);
    EXPECT_EQ(outcome.trials[0].cost_usd, c.cost) << c.metadata;
    EXPECT_EQ(outcome.undated_count, c.first.empty() ? 0u : 2u) << c.metadata;
    EXPECT_EQ(outcome.first_undated, c.first) << c.metadata;
    // With an explicit as-of no metadata date is read, so nothing is counted.
    EXPECT_EQ(recompute_trial_costs({t}, split, "2000-06-01").undated_count, 0u) << c.metadata;
  }

  EvalTrial t = trial("m", 1000000, 0);
  t.metadata = metadata(R"({"createdAt":"07/15/2026"})");
  const RepriceOutcome one = recompute_trial_costs({t}, split, std::nullopt);
  // The warning agrees in number with the count, and it names the option text passed in.
  EXPECT_EQ(undated_trials_warning(one, "--as-of"),
            "1 trial has a metadata date that is no calendar date (first: createdAt "
            "\"07/15/2026\"); it is priced as of today, " +
                today_text() + ". Write dates as YYYY-MM-DD, or give --as-of.");
  const RepriceOutcome two = recompute_trial_costs({t, trial("m", 1000000, 0), t}, split, {});
  EXPECT_EQ(undated_trials_warning(two, "as_of"),
            "2 trials have a metadata date that is no calendar date (first: createdAt "
            "\"07/15/2026\"); they are priced as of today, " +
                today_text() + ". Write dates as YYYY-MM-DD, or give as_of.");
  // Without an undated trial there is no warning.
  EXPECT_EQ(undated_trials_warning(recompute_trial_costs({trial("m", 1, 1)}, split, {}), "x"),
            std::nullopt);
}

TEST(RecomputeTrialCosts, EmptyInput) {
  const RepriceOutcome outcome =
      recompute_trial_costs(std::vector<EvalTrial>{}, rates, std::nullopt);
  EXPECT_TRUE(outcome.trials.empty());
  EXPECT_EQ(outcome.repriced_count, 0u);
  EXPECT_EQ(outcome.unchanged_count, 0u);
}

// A trial that keeps its cost for want of a rate is said so: a model at $0 would otherwise look
// the cheapest. Trials without counts keep theirs silently, as there is nothing to price.
TEST(RecomputeTrialCosts, NamesTheModelsWithoutARate) {
  EvalTrial step_trial = trial("none", std::nullopt, std::nullopt);
  step_trial.steps = {step("plan", "unknown-step-model", 10, 10, 0.1)};
  std::vector<EvalTrial> input = {trial("m", 1000, 500),
                                  trial("acme-llm-7b", 1000, 500),
                                  trial("acme-llm-7b", 10, 5),
                                  trial("m", std::nullopt, 5),
                                  trial("other", 1, 1),
                                  step_trial,
                                  trial("never-priced", std::nullopt, std::nullopt)};
  const RepriceOutcome outcome = recompute_trial_costs(std::move(input), rates, std::nullopt);
  // Four trials have counts but no rate: the two trials of the first unrated model, "other" and
  // the step. The trial that lacks a prompt count and the one with no counts are not counted.
  EXPECT_EQ(outcome.unrated_count, 4u);
  // Each name is listed once, in the order first met. The twelve-model case confirms this:
  // model-10 follows model-9, not model-1.
  EXPECT_EQ(outcome.models_without_rate,
            (std::vector<std::string>{"acme-llm-7b", "other", "unknown-step-model"}));
  EXPECT_EQ(missing_rate_warning(outcome),
            "No rate for 3 models (4 trials keep their costUsd as read): acme-llm-7b, other, "
            "unknown-step-model");

  EXPECT_EQ(missing_rate_warning(recompute_trial_costs({trial("m", 1, 1)}, rates, std::nullopt)),
            std::nullopt);
  // A control character in a model name is escaped, and the singular forms are used for one model
  // and one trial.
  EXPECT_EQ(missing_rate_warning(recompute_trial_costs({trial("x\ny", 1, 1)}, rates, std::nullopt)),
            "No rate for 1 model (1 trial keeps its costUsd as read): x\\ny");

  std::vector<EvalTrial> many;
  for (int i = 1; i <= 12; ++i) many.push_back(trial("model-" + std::to_string(i), 1, 1));
  // Only the first ten names are listed; the rest are summed up as "and 2 more".
  EXPECT_EQ(missing_rate_warning(recompute_trial_costs(std::move(many), rates, std::nullopt)),
            "No rate for 12 models (12 trials keep their costUsd as read): model-1, model-2, "
            "model-3, model-4, model-5, model-6, model-7, model-8, model-9, model-10 and 2 more");
}

}  // namespace
}  // namespace korvex

/*
 * Tests the rate record from pricing/rate.h. It covers reading a rate from JSON and writing it
 * back, choosing a rate for a model, provider and date, and computing a trial's cost in USD.
 * json() and rate_of() report a parse failure as a failed expectation and fall back to an empty
 * value, so the expectations after them still run. The row(), prices() and usage() builders fill
 * only the fields a case varies. The table-driven tests run each case through the function under
 * test and tag a failure with the case's name.
 */
#include "pricing/rate.h"

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "records/json_text.h"
#include "records/json_writer.h"

namespace korvex {
namespace {

// NaN is used as a price, a multiplier and a token count, to check that non-finite inputs are
// written as null or treated as absent.
constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

// A failed parse records the text with the failure and returns a null JSON value.
boost::json::value json(std::string_view text) {
  auto value = read_json_document(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? *value : boost::json::value();
}

// A text that is not a rate yields a default ModelRate, so the field checks that follow fail
// instead of reading an empty optional.
ModelRate rate_of(std::string_view text) {
  auto rate = rate_from_json(json(text));
  EXPECT_TRUE(rate.has_value()) << text;
  return rate.value_or(ModelRate{});
}

// When both spellings of a key are present, the camelCase one decides even with a wrong type. The
// string "1.5" gives a NaN completion price and the snake_case 2 is ignored. A camelCase null
// leaves the cache-write price absent despite the snake_case 9.
TEST(RateFromJson, CamelCaseKeyDecidesEvenWithWrongType) {
  const ModelRate rate = rate_of(
      R"({"model":"m","completionUsdPerMillion":"1.5","completion_usd_per_million":2,
            "prompt_usd_per_million":3,"cached_prompt_usd_per_million":0.3,"cacheWritePromptUsdPerMillion":null,
            "cache_write_prompt_usd_per_million":9,"batch_discount_multiplier":0.5,
            "context_window_tokens":8192,"last_updated":"2026-01-02","effective_from":"2026-01-01",
            "effective_until":"2026-12-31"})");
  EXPECT_TRUE(std::isnan(rate.completion_usd_per_million));
  // The completion price is not finite, so there is no reasoning price either.
  EXPECT_FALSE(rate.reasoning_usd_per_million.has_value());
  EXPECT_FALSE(rate.cache_write_prompt_usd_per_million.has_value());
  EXPECT_EQ(rate.prompt_usd_per_million, 3);
  EXPECT_EQ(rate.cached_prompt_usd_per_million, 0.3);
  EXPECT_EQ(rate.batch_discount_multiplier, 0.5);
  EXPECT_EQ(rate.context_window_tokens, 8192);
  EXPECT_EQ(rate.last_updated, "2026-01-02");
  EXPECT_EQ(rate.effective_from, "2026-01-01");
  EXPECT_EQ(rate.effective_until, "2026-12-31");
  // A missing provider reads as the empty string.
  EXPECT_EQ(rate.provider, "");
}

// A non-string provider and lastUpdated read as empty strings, and non-string aliases are dropped.
// An absent reasoning price takes the completion price, 4, and an absent context window is NaN.
TEST(RateFromJson, DefaultsAndAliases) {
  const ModelRate rate = rate_of(
      R"({"model":"m","provider":7,"promptUsdPerMillion":1,"completionUsdPerMillion":4,
            "aliases":["a",3,"b"],"lastUpdated":5})");
  EXPECT_EQ(rate.provider, "");
  EXPECT_EQ(rate.aliases, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(rate.reasoning_usd_per_million, 4);
  EXPECT_TRUE(std::isnan(rate.context_window_tokens));
  EXPECT_EQ(rate.last_updated, "");
  EXPECT_FALSE(rate.cached_prompt_usd_per_million.has_value());
  EXPECT_FALSE(rate.effective_from.has_value());

  // When written back, the NaN context window becomes null and absent optional prices and dates
  // are left out. The derived reasoning price is written as a key of its own.
  const std::string written = to_json_text(rate_to_json(rate), false);
  EXPECT_EQ(
      written,
      R"({"provider":"","model":"m","aliases":["a","b"],"promptUsdPerMillion":1,)"
      R"("completionUsdPerMillion":4,"reasoningUsdPerMillion":4,"contextWindowTokens":null,"lastUpdated":""})");
}

// Only an object whose model is a string is a rate; an empty model string still qualifies.
TEST(RateFromJson, WhatIsNotARate) {
  for (const char* text : {R"([{"model":"m"}])", R"("m")", R"({"provider":"p"})", R"({"model":5})",
                           R"({"model":null})"}) {
    EXPECT_FALSE(rate_from_json(json(text)).has_value()) << text;
  }
  EXPECT_TRUE(rate_from_json(json(R"({"model":""})")).has_value());
}

// Keys come out in a fixed order, and NaN and infinite prices are written as null. An empty alias
// list is left out, while a non-empty one follows model.
TEST(RateToJson, KeyOrderAndNonFiniteNumbers) {
  ModelRate rate;
  rate.provider = "openai";
  rate.model = "gpt-4o";
  rate.prompt_usd_per_million = 2.5;
  rate.completion_usd_per_million = nan_value;
  rate.cached_prompt_usd_per_million = 1.25;
  rate.cache_write_prompt_usd_per_million = 3.125;
  rate.reasoning_usd_per_million = std::numeric_limits<double>::infinity();
  rate.batch_discount_multiplier = 0.5;
  rate.context_window_tokens = 128000;
  rate.last_updated = "2026-09-30";
  rate.effective_from = "2026-01-01";
  rate.effective_until = "2026-12-31";
  EXPECT_EQ(
      to_json_text(rate_to_json(rate), false),
      R"({"provider":"openai","model":"gpt-4o","promptUsdPerMillion":2.5,"completionUsdPerMillion":null,)"
      R"("cachedPromptUsdPerMillion":1.25,"cacheWritePromptUsdPerMillion":3.125,"reasoningUsdPerMillion":null,)"
      R"("batchDiscountMultiplier":0.5,"contextWindowTokens":128000,"lastUpdated":"2026-09-30",)"
      R"("effectiveFrom":"2026-01-01","effectiveUntil":"2026-12-31"})");

  // Reading the written form back gives the same rate, NaN fields aside.
  rate.completion_usd_per_million = 10;
  // Finite values are set before the round trip because a NaN field never compares equal.
  rate.reasoning_usd_per_million = 10;
  // A non-empty alias list checks that aliases survive the round trip as well.
  rate.aliases = {"x"};
  EXPECT_EQ(rate_of(to_json_text(rate_to_json(rate), false)), rate);
}

// Builds a rate carrying only names and an effective window, the fields the selection tests vary.
ModelRate row(std::string provider, std::string model, std::vector<std::string> aliases = {},
              std::optional<std::string> from = std::nullopt,
              std::optional<std::string> until = std::nullopt) {
  ModelRate rate;
  rate.provider = std::move(provider);
  rate.model = std::move(model);
  rate.aliases = std::move(aliases);
  rate.effective_from = std::move(from);
  rate.effective_until = std::move(until);
  return rate;
}

// An absent provider or as_of is passed as std::nullopt; expected is the chosen rate's position in
// rates.
struct SelectCase {
  const char* name;
  std::vector<ModelRate> rates;
  const char* model;
  std::optional<const char*> provider;
  std::optional<const char*> as_of;
  int expected;  // index into rates, -1 for none
};

// Windows include both end dates. Among several matches, a row whose window holds the date wins.
// If none holds it and some have ended, the latest start wins, an absent start counting as
// earliest and the later row winning a tie. If all are yet to start, the first row is taken. A
// single match is returned whatever its window.
TEST(SelectRate, NamesProvidersAndWindows) {
  const ModelRate a_until = row("google", "g", {}, std::nullopt, "2025-06-30");
  const ModelRate b_from = row("google", "g", {}, "2025-07-01");
  // In "dates compare as texts", the year-month as-of sorts after the first row's full end date
  // and equals the second row's start, so only the second window holds it.
  const std::vector<SelectCase> cases = {
      {"empty provider of the rate matches any request", {row("", "m")}, "m", "xyz", {}, 0},
      {"blank requested provider matches every provider", {row("openai", "m")}, "m", "  ", {}, 0},
      {"provider must match otherwise", {row("openai", "m")}, "m", "azure", {}, -1},
      {"provider compared ignoring case", {row("OpenAI", "m")}, "m", " openai ", {}, 0},
      {"model trimmed and lower-cased", {row("openai", "gpt-4o")}, " GPT-4O ", {}, {}, 0},
      {"alias compared ignoring case", {row("openai", "x", {"GPT-4o"})}, "\tgpt-4O\n", {}, {}, 0},
      {"the rate's own texts are not trimmed", {row("openai", "gpt-4o ")}, "gpt-4o", {}, {}, -1},
      {"full Unicode lower-casing", {row("", "ΟΔΟΣ-Éclair")}, "οδος-éclair", {}, {}, 0},
      {"no such model", {row("openai", "gpt-4o")}, "gpt-5", {}, {}, -1},
      {"a single candidate whatever its window",
       {row("", "m", {}, std::nullopt, "2020-01-01")},
       "m",
       {},
       "2026-01-01",
       0},
      {"last day of the first window", {a_until, b_from}, "g", {}, "2025-06-30", 0},
      {"first day of the second window", {a_until, b_from}, "g", {}, "2025-07-01", 1},
      {"a later row that has not started is skipped", {b_from, a_until}, "g", {}, "2025-05-01", 1},
      {"two rows without windows: the first",
       {row("a", "m"), row("b", "m")},
       "m",
       {},
       "2025-01-01",
       0},
      {"all windows past: latest start, later row among equals",
       {row("", "m", {}, "2024-01-01", "2024-06-30"), row("", "m", {}, "2024-07-01", "2024-12-31"),
        row("", "m", {}, "2024-07-01", "2024-09-30")},
       "m",
       {},
       "2025-03-01",
       2},
      {"an absent start counts as the earliest",
       {row("", "m", {}, "2023-01-01", "2023-06-30"), row("", "m", {}, std::nullopt, "2022-12-31")},
       "m",
       {},
       "2025-01-01",
       0},
      {"all windows in the future: the first",
       {row("", "m", {}, "2027-01-01"), row("", "m", {}, "2026-12-01")},
       "m",
       {},
       "2026-01-01",
       0},
      {"dates compare as texts",
       {row("", "m", {}, std::nullopt, "2025-06-30"), row("", "m", {}, "2025-07")},
       "m",
       {},
       "2025-07",
       1},
      {"without a date today decides",
       {row("", "m", {}, std::nullopt, "2000-01-01"), row("", "m", {}, "2000-01-02")},
       "m",
       {},
       {},
       1},
  };
  for (const SelectCase& c : cases) {
    std::optional<std::string_view> provider;
    if (c.provider) provider = *c.provider;
    std::optional<std::string_view> as_of;
    if (c.as_of) as_of = *c.as_of;
    const ModelRate* found = select_rate(c.model, provider, c.rates, as_of);
    // select_rate returns a pointer into the vector it was given, so subtracting c.rates.data()
    // gives the chosen row's index; null maps to -1.
    const int index = found == nullptr ? -1 : static_cast<int>(found - c.rates.data());
    EXPECT_EQ(index, c.expected) << c.name;
  }
}

// find_rate yields every match in list order. The second row matches "m" only through its alias
// "M", and the row with an empty provider also matches the request for the second row's provider.
TEST(FindRate, YieldsMatchesInListOrder) {
  const std::vector<ModelRate> rates = {row("openai", "m"), row("azure", "n", {"M"}), row("", "m"),
                                        row("openai", "x")};
  std::vector<std::string> providers;
  for (const ModelRate& rate : find_rate("m", std::nullopt, rates))
    providers.push_back(rate.provider);
  EXPECT_EQ(providers, (std::vector<std::string>{"openai", "azure", ""}));
  providers.clear();
  for (const ModelRate& rate : find_rate("m", "azure", rates)) providers.push_back(rate.provider);
  EXPECT_EQ(providers, (std::vector<std::string>{"azure", ""}));
}

// expected is compared with ==, so it must be the exact double trial_cost_usd returns after
// rounding to six decimals.
struct CostCase {
  const char* name;
  TokenUsage usage;
  ModelPricingDefinition pricing;
  bool is_batch;
  bool deduplicate;
  double expected;
};

// Arguments follow ModelPricingDefinition's field order: prompt, completion, cached, cache-write
// and reasoning prices, then the batch multiplier, under provider "p" and model "m".
ModelPricingDefinition prices(double prompt, double completion,
                              std::optional<double> cached = std::nullopt,
                              std::optional<double> cache_write = std::nullopt,
                              std::optional<double> reasoning = std::nullopt,
                              std::optional<double> batch = std::nullopt) {
  return ModelPricingDefinition{"p",    "m",         prompt,    completion,
                                cached, cache_write, reasoning, batch};
}

// Token counts in TokenUsage order: prompt, completion, cached, cache-write, reasoning.
TokenUsage usage(double prompt, double completion, std::optional<double> cached = std::nullopt,
                 std::optional<double> cache_write = std::nullopt,
                 std::optional<double> reasoning = std::nullopt) {
  return TokenUsage{prompt, completion, cached, cache_write, reasoning};
}

// Prices are USD per million tokens, and uncached prompt tokens are prompt minus cached minus
// cache-write, floored at zero. Cached tokens default to a tenth of the prompt price, cache writes
// to 1.25 times it, and reasoning to the completion price. For example, 800 × 3 + 200 × 0.3 + 500
// × 15 = 9960 millionths, or 0.00996. Deduplication subtracts reasoning from completion, floored
// at zero. The multiplier applies only with is_batch and is ignored when zero or NaN.
TEST(TrialCostUsd, Formula) {
  const std::vector<CostCase> cases = {
      {"plain prompt and completion", usage(1000, 500), prices(3, 15), false, false, 0.0105},
      {"cached tokens at a tenth of the prompt price", usage(1000, 500, 200), prices(3, 15), false,
       false, 0.00996},
      {"reasoning deduplicated from the completion", usage(1000, 500, 200, {}, 300), prices(3, 15),
       false, true, 0.00996},
      {"reasoning on top of the completion", usage(1000, 500, 200, {}, 300), prices(3, 15), false,
       false, 0.01446},
      {"reasoning at the completion price", usage(1000, 500, {}, {}, 100), prices(3, 15), false,
       false, 0.012},
      {"reasoning deduplication", usage(1000, 500, {}, {}, 100), prices(3, 15), false, true,
       0.0105},
      {"deduplication never below zero", usage(0, 100, {}, {}, 300), prices(3, 15), false, true,
       0.0045},
      {"batch multiplier", usage(1000, 500, 200), prices(3, 15, {}, {}, {}, 0.5), true, false,
       0.00498},
      {"batch flag without multiplier", usage(1000, 500), prices(3, 15), true, false, 0.0105},
      {"batch multiplier of zero ignored", usage(1000, 500), prices(3, 15, {}, {}, {}, 0.0), true,
       false, 0.0105},
      {"batch multiplier NaN ignored", usage(1000, 500), prices(3, 15, {}, {}, {}, nan_value), true,
       false, 0.0105},
      {"multiplier without the batch flag", usage(1000, 500), prices(3, 15, {}, {}, {}, 0.5), false,
       false, 0.0105},
      {"cache write at 1.25 times the prompt price", usage(1000, 500, {}, 100), prices(3, 15),
       false, false, 0.010575},
      {"uncached prompt never below zero", usage(100, 0, 200), prices(3, 15), false, false,
       0.00006},
      {"cached and cache-write exceed the prompt", usage(100, 0, 80, 50), prices(2, 10), false,
       false, 0.000141},
      {"explicit cached, cache-write and reasoning prices", usage(1000, 500, 200, 100, 50),
       prices(3, 15, 0.5, 6, 20), false, false, 0.0113},
      {"zero and NaN counts count as absent", usage(1000, 500, 0, nan_value, nan_value),
       prices(3, 15), false, true, 0.0105},
      {"half up at six decimals on the exact value", usage(1, 0), prices(7812.5, 0), false, false,
       0.007813},
      {"rounded to six decimals", usage(1, 1), prices(1.2345678, 0.1), false, false, 0.000001},
  };
  // Cache writes work the same way: 100 − 80 − 50 floors at 0, so 80 × 0.2 + 50 × 2.5 = 141
  // millionths, which is 0.000141.
  for (const CostCase& c : cases) {
    EXPECT_EQ(trial_cost_usd(c.usage, c.pricing, c.is_batch, c.deduplicate), c.expected) << c.name;
  }
}

// Only finite costs are rounded: a NaN price gives NaN and an infinite one gives infinity.
TEST(TrialCostUsd, NonFiniteCostsStayUnrounded) {
  EXPECT_TRUE(std::isnan(trial_cost_usd(usage(10, 10), prices(nan_value, 1), false, false)));
  const double infinity = std::numeric_limits<double>::infinity();
  EXPECT_EQ(trial_cost_usd(usage(10, 10), prices(1, infinity, 1, 1, 1), false, false), infinity);
}

// The absent cache-write price stays absent, and the rate's aliases and dates are not part of the
// definition.
TEST(PricingDefinition, CopiesTheEightFields) {
  ModelRate rate = row("openai", "gpt-4o");
  rate.prompt_usd_per_million = 2.5;
  rate.completion_usd_per_million = 10;
  rate.cached_prompt_usd_per_million = 1.25;
  rate.reasoning_usd_per_million = 10;
  rate.batch_discount_multiplier = 0.5;
  EXPECT_EQ(pricing_definition(rate),
            (ModelPricingDefinition{"openai", "gpt-4o", 2.5, 10, 1.25, {}, 10, 0.5}));
}

}  // namespace
}  // namespace korvex

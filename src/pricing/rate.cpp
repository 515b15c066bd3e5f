/*
 * Turns catalogue rows into prices and prices into costs. rate_from_json and rate_to_json convert
 * rows to and from JSON objects. select_rate normalises a request, collects the matching rows in
 * list order through find_rate and rate_matches, then chooses one by effective dates.
 * trial_cost_usd derives per-token prices, splits the prompt count into uncached, cached and
 * cache-write parts, and sums the charges. Dates are compared as "YYYY-MM-DD" text, whose lexical
 * order is calendar order.
 */
#include "pricing/rate.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "records/dates.h"
#include "records/json_writer.h"
#include "records/number_text.h"
#include "records/text_width.h"

namespace korvex {

namespace {

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

// The member under the camelCase key, or under the snake_case key when the
// camelCase one is absent; nullptr when neither is there.
const boost::json::value* member(const boost::json::object& object, std::string_view camel,
                                 std::string_view snake) {
  // A present camelCase key wins even when its value has the wrong type; the snake_case key is not
  // tried then.
  if (const auto* found = object.if_contains(camel)) return found;
  if (snake.empty()) return nullptr;
  return object.if_contains(snake);
}

std::optional<double> number_member(const boost::json::object& object, std::string_view camel,
                                    std::string_view snake = {}) {
  return json_number_value(member(object, camel, snake));
}

std::optional<std::string> text_member(const boost::json::object& object, std::string_view camel,
                                       std::string_view snake = {}) {
  const auto* found = member(object, camel, snake);
  // A non-string under the chosen key reads as absent, so a numeric "provider" gives the default
  // empty provider.
  if (found == nullptr || !found->is_string()) return std::nullopt;
  return std::string(found->get_string());
}

bool has_started(const ModelRate& rate, std::string_view date) {
  // A row without a start date has always started; "2026-03-01" <= "2026-07-15" holds because both
  // texts have the same fixed width.
  return !rate.effective_from || std::string_view(*rate.effective_from) <= date;
}

// Whether an effective-date window holds the date; absent ends are open.
bool window_holds(const ModelRate& rate, std::string_view date) {
  return has_started(rate, date) &&
         (!rate.effective_until || date <= std::string_view(*rate.effective_until));
}

// A counted token number: present, not zero and not NaN; else 0.
double counted(const std::optional<double>& tokens) {
  // Zero and NaN count as no tokens, so a NaN count never makes the cost NaN.
  if (!tokens || *tokens == 0 || std::isnan(*tokens)) return 0;
  return *tokens;
}

double positive_or_zero(double value) {
  // NaN also gives 0, since NaN > 0 is false.
  return value > 0 ? value : 0;
}

}  // namespace

std::optional<ModelRate> rate_from_json(const boost::json::value& value) {
  const auto* object = value.if_object();
  if (object == nullptr) return std::nullopt;
  const auto* model = object->if_contains("model");
  if (model == nullptr || !model->is_string()) return std::nullopt;

  ModelRate rate;
  rate.model = std::string(model->get_string());
  rate.provider = text_member(*object, "provider").value_or("");
  if (const auto* aliases = object->if_contains("aliases"); aliases && aliases->is_array()) {
    for (const auto& alias : aliases->get_array()) {
      if (alias.is_string()) rate.aliases.emplace_back(alias.get_string());
    }
  }
  rate.prompt_usd_per_million =
      number_member(*object, "promptUsdPerMillion", "prompt_usd_per_million").value_or(nan_value);
  rate.completion_usd_per_million =
      number_member(*object, "completionUsdPerMillion", "completion_usd_per_million")
          .value_or(nan_value);
  rate.cached_prompt_usd_per_million =
      number_member(*object, "cachedPromptUsdPerMillion", "cached_prompt_usd_per_million");
  rate.cache_write_prompt_usd_per_million =
      number_member(*object, "cacheWritePromptUsdPerMillion", "cache_write_prompt_usd_per_million");
  rate.reasoning_usd_per_million =
      number_member(*object, "reasoningUsdPerMillion", "reasoning_usd_per_million");
  // Reasoning tokens default to the completion price only when that price is a real number, so a
  // missing completion price leaves reasoning absent rather than NaN.
  if (!rate.reasoning_usd_per_million && std::isfinite(rate.completion_usd_per_million)) {
    rate.reasoning_usd_per_million = rate.completion_usd_per_million;
  }
  rate.batch_discount_multiplier =
      number_member(*object, "batchDiscountMultiplier", "batch_discount_multiplier");
  rate.context_window_tokens =
      number_member(*object, "contextWindowTokens", "context_window_tokens").value_or(nan_value);
  rate.last_updated = text_member(*object, "lastUpdated", "last_updated").value_or("");
  rate.effective_from = text_member(*object, "effectiveFrom", "effective_from");
  rate.effective_until = text_member(*object, "effectiveUntil", "effective_until");
  return rate;
}

boost::json::object rate_to_json(const ModelRate& rate) {
  boost::json::object out;
  add_optional_text_field(out, "provider", rate.provider);
  add_optional_text_field(out, "model", rate.model);
  if (!rate.aliases.empty()) {
    boost::json::array aliases;
    for (const auto& alias : rate.aliases) aliases.emplace_back(alias);
    out["aliases"] = std::move(aliases);
  }
  add_number_field(out, "promptUsdPerMillion", rate.prompt_usd_per_million);
  add_number_field(out, "completionUsdPerMillion", rate.completion_usd_per_million);
  add_optional_number_field(out, "cachedPromptUsdPerMillion", rate.cached_prompt_usd_per_million);
  add_optional_number_field(out, "cacheWritePromptUsdPerMillion",
                            rate.cache_write_prompt_usd_per_million);
  add_optional_number_field(out, "reasoningUsdPerMillion", rate.reasoning_usd_per_million);
  add_optional_number_field(out, "batchDiscountMultiplier", rate.batch_discount_multiplier);
  add_number_field(out, "contextWindowTokens", rate.context_window_tokens);
  add_optional_text_field(out, "lastUpdated", rate.last_updated);
  add_optional_text_field(out, "effectiveFrom", rate.effective_from);
  add_optional_text_field(out, "effectiveUntil", rate.effective_until);
  return out;
}

ModelPricingDefinition pricing_definition(const ModelRate& rate) {
  // Returning the base type copies only the price fields and drops the window, aliases and context
  // size.
  return rate;
}

bool rate_matches(const ModelRate& rate, std::string_view model,
                  std::optional<std::string_view> provider) {
  // The provider test runs first, so a model or alias match never overrides a mismatched non-empty
  // provider.
  const bool provider_matches = !provider || provider->empty() || rate.provider.empty() ||
                                lower_equals(rate.provider, *provider);
  if (!provider_matches) return false;
  if (lower_equals(rate.model, model)) return true;
  for (const auto& alias : rate.aliases) {
    if (lower_equals(alias, model)) return true;
  }
  return false;
}

const ModelRate* select_rate(std::string_view model, std::optional<std::string_view> provider,
                             const std::vector<ModelRate>& rates,
                             std::optional<std::string_view> as_of) {
  std::optional<std::string> wanted_provider;
  if (provider) wanted_provider = unicode_lower(trim_unicode_whitespace(*provider));

  std::vector<const ModelRate*> candidates;
  // The filter yields references into `rates`, so every candidate, and the returned pointer, stays
  // valid only while that vector is unchanged.
  for (const ModelRate& rate : find_rate(unicode_lower(trim_unicode_whitespace(model)),
                                         std::move(wanted_provider), rates)) {
    candidates.push_back(&rate);
  }
  if (candidates.empty()) return nullptr;
  // A single match is returned whatever its effective window says.
  if (candidates.size() == 1) return candidates.front();

  // Today is looked up only when several rows compete.
  const std::string date = as_of ? std::string(*as_of) : today_text();
  // List order decides when windows overlap: the first row holding the date wins.
  for (const ModelRate* rate : candidates) {
    if (window_holds(*rate, date)) return rate;
  }
  // No window holds the date: the latest row that has started, the later one
  // in the list among equal start dates.
  const ModelRate* latest = nullptr;
  // Example: rows starting "2025-01-01" and "2026-01-01", both ending "2025-06-30", on date
  // "2026-05-01": neither window holds, and the 2026 row is the latest started.
  for (const ModelRate* rate : candidates) {
    if (!has_started(*rate, date)) continue;
    if (latest == nullptr ||
        rate->effective_from.value_or("") >= latest->effective_from.value_or("")) {
      latest = rate;
    }
  }
  // When no candidate has started yet, the first candidate in list order is used.
  return latest != nullptr ? latest : candidates.front();
}

double trial_cost_usd(const TokenUsage& usage, const ModelPricingDefinition& pricing, bool is_batch,
                      bool deduplicate_reasoning_tokens) {
  const double per_token = 1000000;
  const double prompt_price = pricing.prompt_usd_per_million / per_token;
  const double completion_price = pricing.completion_usd_per_million / per_token;
  // Without explicit prices, cached prompt tokens cost a tenth of the prompt price, cache writes
  // 1.25 times it, and reasoning tokens the completion price.
  const double cached_price = pricing.cached_prompt_usd_per_million
                                  ? *pricing.cached_prompt_usd_per_million / per_token
                                  : 0.1 * prompt_price;
  const double cache_write_price = pricing.cache_write_prompt_usd_per_million
                                       ? *pricing.cache_write_prompt_usd_per_million / per_token
                                       : 1.25 * prompt_price;
  const double reasoning_price = pricing.reasoning_usd_per_million
                                     ? *pricing.reasoning_usd_per_million / per_token
                                     : completion_price;

  const double cached = counted(usage.cached_prompt_tokens);
  const double cache_write = counted(usage.cache_write_prompt_tokens);
  const double reasoning = counted(usage.reasoning_tokens);
  // Example: 1000 prompt tokens with 400 cached give 600 uncached; at $3 per million that is 600 ×
  // 0.000003 = 0.0018, plus 400 × 0.0000003 = 0.00012 for the cached part. Counts larger than the
  // prompt floor at 0.
  const double uncached = positive_or_zero((usage.prompt_tokens - cached) - cache_write);
  // Without deduplication the completion count is taken as given, including NaN, while reasoning
  // tokens are still added at their own price.
  const double completion = deduplicate_reasoning_tokens
                                ? positive_or_zero(usage.completion_tokens - reasoning)
                                : usage.completion_tokens;

  // The additions are grouped so they always run in the same order; regrouping can change the
  // floating-point sum in its last bits. Continuing the example, 200 completion tokens at $15 per
  // million add 0.003, for 0.00492 in all.
  double cost =
      (((uncached * prompt_price + cached * cached_price) + cache_write * cache_write_price) +
       completion * completion_price) +
      reasoning * reasoning_price;
  // A zero or NaN multiplier is ignored, so a bad catalogue value never zeroes or poisons a batch
  // cost; 0.5 halves 0.00492 to 0.00246.
  if (is_batch && pricing.batch_discount_multiplier && *pricing.batch_discount_multiplier != 0 &&
      !std::isnan(*pricing.batch_discount_multiplier)) {
    cost = cost * *pricing.batch_discount_multiplier;
  }
  return round_to_decimals(cost, kCostDecimals);
}

}  // namespace korvex

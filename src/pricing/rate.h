#pragma once

// Model rates, their JSON form, the lookup of a model's rate by name, alias,
// provider and effective date, and the cost formula that turns token counts
// into USD.

#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "records/unicode_case.h"

namespace korvex {

// The prices the cost formula takes: USD per million tokens.
struct ModelPricingDefinition {
  // The empty text matches any requested provider.
  std::string provider;
  std::string model;
  double prompt_usd_per_million = 0;
  double completion_usd_per_million = 0;
  std::optional<double> cached_prompt_usd_per_million;
  std::optional<double> cache_write_prompt_usd_per_million;
  std::optional<double> reasoning_usd_per_million;
  // Factor applied to the whole cost of a batch call (0.5 = half price).
  std::optional<double> batch_discount_multiplier;

  bool operator==(const ModelPricingDefinition&) const = default;
};

// One row of a pricing catalogue: its prices, and what the catalogue keeps
// beside them.
struct ModelRate : ModelPricingDefinition {
  double context_window_tokens = 0;
  std::vector<std::string> aliases;
  std::string last_updated;
  // First and last day ("YYYY-MM-DD", both inclusive) on which the row applies.
  std::optional<std::string> effective_from;
  std::optional<std::string> effective_until;

  bool operator==(const ModelRate&) const = default;
};

// The token counts of one call or trial. Cached and cache-write counts are
// parts of the prompt count.
struct TokenUsage {
  double prompt_tokens = 0;
  double completion_tokens = 0;
  std::optional<double> cached_prompt_tokens;
  std::optional<double> cache_write_prompt_tokens;
  std::optional<double> reasoning_tokens;
};

// Reads a rate object; camelCase keys first, their snake_case forms only when
// the camelCase key is absent. Nothing when the value is not an object or has
// no string "model". Missing prices read as NaN.
std::optional<ModelRate> rate_from_json(const boost::json::value& value);

// The rate's JSON object in the catalogue's key order; NaN prices become null.
boost::json::object rate_to_json(const ModelRate& rate);

// The prices of a rate, as the cost formula takes them.
ModelPricingDefinition pricing_definition(const ModelRate& rate);

// Whether the rate answers to the request. `model` and `provider` must already
// be trimmed and lower-cased; an absent or empty provider matches any rate,
// and a rate with an empty provider matches any request.
bool rate_matches(const ModelRate& rate, std::string_view model,
                  std::optional<std::string_view> provider);

// The rates of the list that match the (normalised) request, lazily and in
// list order.
inline auto find_rate(std::string model, std::optional<std::string> provider,
                      const std::vector<ModelRate>& rates) {
  return rates | std::views::filter([model = std::move(model),
                                     provider = std::move(provider)](const ModelRate& rate) {
           return rate_matches(rate, model, provider);
         });
}

// The rate for the requested model and provider on the date `as_of`
// ("YYYY-MM-DD"; today in UTC when absent and a date is needed), or nullptr.
// The request is trimmed and lower-cased; among several matching rows the
// effective-date windows decide, and list order breaks ties.
const ModelRate* select_rate(std::string_view model, std::optional<std::string_view> provider,
                             const std::vector<ModelRate>& rates,
                             std::optional<std::string_view> as_of);

// Every computed cost is stored rounded to this many decimals.
inline constexpr int kCostDecimals = 6;

// The cost in USD of the usage at the given prices, rounded to six decimals
// (a NaN or infinite cost is returned unrounded). Without
// `deduplicate_reasoning_tokens` reasoning tokens are charged on top of the
// completion count.
double trial_cost_usd(const TokenUsage& usage, const ModelPricingDefinition& pricing, bool is_batch,
                      bool deduplicate_reasoning_tokens);

}  // namespace korvex

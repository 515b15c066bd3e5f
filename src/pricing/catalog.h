#pragma once

// Which model rates are in force: the catalogue compiled into the module or
// the verified cached feed when that one is newer, the user's custom pricing
// file merged over it, and how old a catalogue is.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json/value.hpp>

#include "pricing/catalog_feed.h"
#include "pricing/rate.h"

namespace korvex {

// The custom pricing file the commands read and write when none is named.
inline constexpr std::string_view kDefaultPricingFile = "./korvex.pricing.json";

struct ActiveCatalog {
  std::string catalog_version;
  std::vector<ModelRate> rates;
  // True when the verified cached feed replaced the embedded catalogue.
  bool from_cache = false;
};

struct CatalogAge {
  std::string date;
  std::optional<std::string> warning;
  std::int64_t days = 0;
  bool fresh = true;
};

// The embedded catalogue, parsed and validated afresh on every call. A
// catalogue that is not JSON or not a valid snapshot is a fatal assertion.
CatalogSnapshot load_embedded_catalog();

// The embedded catalogue, or the cached signed feed when it verifies and its
// version is later than the embedded one. Never fails; a bad cache is ignored
// silently.
ActiveCatalog load_active_catalog();

// The active catalogue's rates with the custom pricing file's rates merged
// over them, and the warnings about that file: problems with it never fail the
// call, and the caller prints the warnings (yellow, standard error). The file
// is `path` when given, else $KORVEX_PRICING_FILE when set and not blank, else
// ./korvex.pricing.json when it exists.
struct MergedRates {
  std::vector<ModelRate> rates;
  std::vector<std::string> warnings;
};

MergedRates load_merged_rates(const std::optional<std::string>& path);

// The rates in force for one run: load_merged_rates of the pricing file,
// loaded when first asked for and then kept, so that the readers that price
// usage an export leaves unpriced and the re-pricing of the same run use the
// same rates, and a run that needs none reads no pricing file.
class RatesInForce {
 public:
  // The rates load_merged_rates gives for `pricing_file`.
  explicit RatesInForce(std::optional<std::string> pricing_file = std::nullopt)
      : pricing_file_(std::move(pricing_file)) {}
  // These rates, as they are, with no warnings.
  explicit RatesInForce(std::vector<ModelRate> rates)
      : merged_(MergedRates{std::move(rates), {}}) {}

  const std::vector<ModelRate>& rates();

  // The warnings of the loading that were not taken yet: none before the
  // rates are first asked for, and each warning once.
  std::vector<std::string> take_warnings();

 private:
  std::optional<std::string> pricing_file_;
  std::optional<MergedRates> merged_;
};

// "⚠️ Ignoring custom pricing file {path}: {reason}. Using the built-in catalog."
std::string ignored_file_warning(const std::string& path, std::string_view reason);

// The entries of a pricing file (a top-level array, or the "rates" array of
// an object; otherwise none), not yet read as rates. The error is the
// operating system's or the JSON reader's text, or device_input_refusal's.
std::expected<std::vector<boost::json::value>, std::string> read_rates_file(
    const std::string& path);

// Each value read as a rate, in order; values that are not rates are dropped.
std::vector<ModelRate> parse_rates(const std::vector<boost::json::value>& values);

// The custom rates in their order, then every catalogue rate that no custom
// rate overrides (same model ignoring case, and an empty provider on either
// side or the same provider ignoring case). Aliases play no part.
std::vector<ModelRate> merge_rates(const std::vector<ModelRate>& custom,
                                   const std::vector<ModelRate>& catalog);

// Whole days from the catalogue date to `now_ms` (milliseconds since the Unix
// epoch), never negative; fresh below 61 days, with a warning from 61 on. An
// unparsable date counts as now.
CatalogAge catalog_age(std::string_view date, double now_ms);

}  // namespace korvex

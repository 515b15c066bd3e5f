/*
 * Decides which model rates are in force. load_merged_rates starts from load_active_catalog, which
 * takes the embedded catalogue unless the cached signed feed verifies with a later version. It
 * then reads the custom pricing file chosen by custom_pricing_path, keeps the entries that parse
 * as rates, and lays them over the catalogue with merge_rates. Every problem with the custom file
 * becomes a warning string, never an error. RatesInForce runs that load at most once per object,
 * and catalog_age turns a catalogue date into a day count and a staleness warning.
 */
#include "pricing/catalog.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "pricing/embedded_catalog.h"
#include "pricing/fatal_assertion.h"
#include "records/dates.h"
#include "records/json_text.h"
#include "records/text_width.h"
#include "records/unicode_case.h"
#include "records/visible_text.h"
#include "system/environment.h"
#include "system/file_io.h"
#include "system/os_error.h"

namespace korvex {

namespace {

// Flooring timestamps by this gives whole day numbers, so the time of day on either side does not
// change the age.
constexpr double milliseconds_per_day = 86400000;
// Ages of 0 to 60 days are fresh; 61 and over get the staleness warning.
constexpr std::int64_t fresh_days_limit = 61;

// The entries of a pricing document: a top-level array, else the "rates"
// member when it is an array, else none. The document is taken apart.
std::vector<boost::json::value> take_entries(boost::json::value document) {
  // A top-level array is taken first; an object without a "rates" array, or any scalar, gives an
  // empty list.
  boost::json::array* entries = document.if_array();
  if (entries == nullptr) {
    if (auto* object = document.if_object()) {
      if (auto* rates = object->if_contains("rates")) entries = rates->if_array();
    }
  }
  if (entries == nullptr) return {};
  return std::vector<boost::json::value>(std::make_move_iterator(entries->begin()),
                                         std::make_move_iterator(entries->end()));
}

// The custom pricing file to read, if any (see load_merged_rates).
std::optional<std::string> custom_pricing_path(const std::optional<std::string>& path) {
  // An explicit path is used as given, with no UTF-8, blank or existence check; a missing file
  // then turns into a read warning later.
  if (path) return path;
  if (const auto value = env_value("KORVEX_PRICING_FILE")) {
    // A variable that is not valid UTF-8 or holds only whitespace is passed over as if unset,
    // falling through to the default file.
    if (is_valid_utf8(*value) && !trim_unicode_whitespace(*value).empty()) return *value;
  }
  if (path_exists(std::string(kDefaultPricingFile))) return std::string(kDefaultPricingFile);
  return std::nullopt;
}

// The model and provider of a rate lower-cased, as overriding compares them.
struct MergeKey {
  std::string model;
  std::string provider;
};

MergeKey merge_key(const ModelRate& rate) {
  return {unicode_lower(rate.model), unicode_lower(rate.provider)};
}

// Models must match exactly after lower-casing, while providers also match when either side is
// empty. Example: a custom rate for "m" with no provider overrides catalogue "m" under every
// provider, and a custom "m"/"a" overrides a catalogue "m" with an empty provider but not "m"/"b".
bool custom_overrides(const MergeKey& custom, const MergeKey& catalog_rate) {
  if (custom.model != catalog_rate.model) return false;
  return custom.provider.empty() || catalog_rate.provider.empty() ||
         custom.provider == catalog_rate.provider;
}

}  // namespace

CatalogSnapshot load_embedded_catalog() {
  const auto document = read_json_document(embedded_catalog_text());
  // Both checks abort instead of returning, since there is no catalogue to fall back to.
  if (!document) fatal_assertion("Embedded catalog/default_catalog.json must be valid JSON");
  auto snapshot = validate_catalog_snapshot(*document);
  if (!snapshot) {
    fatal_assertion("Embedded catalog/default_catalog.json must conform to CatalogSnapshot schema");
  }
  return std::move(*snapshot);
}

ActiveCatalog load_active_catalog() {
  CatalogSnapshot embedded = load_embedded_catalog();
  // The lambda moves out of embedded, so each path calls it at most once, and only after the
  // comparison has read embedded.catalog_version.
  const auto embedded_catalog = [&embedded] {
    return ActiveCatalog{std::move(embedded.catalog_version), std::move(embedded.rates), false};
  };

  const auto bytes = read_file_bytes(catalog_cache_path());
  // A missing or unreadable cache, bad JSON and a feed that fails verification all fall back
  // silently.
  if (!bytes) return embedded_catalog();
  const auto document = read_json_document(*bytes);
  if (!document) return embedded_catalog();
  auto cached = verify_catalog_feed(*document);
  // Both versions passed the fixed-width YYYY-MM-DD form check, so comparing the strings orders
  // them like dates; an equal version keeps the embedded copy.
  if (!cached || cached->catalog_version <= embedded.catalog_version) return embedded_catalog();
  return ActiveCatalog{std::move(cached->catalog_version), std::move(cached->rates), true};
}

std::string ignored_file_warning(const std::string& path, std::string_view reason) {
  return fmt::format("⚠️ Ignoring custom pricing file {}: {}. Using the built-in catalog.",
                     visible_text(path), reason);
}

MergedRates load_merged_rates(const std::optional<std::string>& path) {
  ActiveCatalog active = load_active_catalog();
  const auto custom_path = custom_pricing_path(path);
  if (!custom_path) return {std::move(active.rates), {}};

  // Checked before reading, because reading such a device would never return and so no warning
  // could be given.
  if (is_endless_device(*custom_path)) {
    return {std::move(active.rates),
            {ignored_file_warning(*custom_path,
                                  "it is not a regular file but a device, whose reading would "
                                  "not end")}};
  }
  const auto bytes = read_file_bytes(*custom_path);
  if (!bytes) {
    return {std::move(active.rates),
            {ignored_file_warning(*custom_path, os_error_text(bytes.error()))}};
  }
  // A leading UTF-8 byte order mark is dropped so that files saved with one still parse.
  auto document = read_json_document(strip_utf8_bom(std::string_view(*bytes)));
  if (!document) {
    return {
        std::move(active.rates),
        {ignored_file_warning(*custom_path, fmt::format("invalid JSON ({})", document.error()))}};
  }
  const std::vector<boost::json::value> entries = take_entries(std::move(*document));
  const std::vector<ModelRate> custom = parse_rates(entries);
  MergedRates merged{merge_rates(custom, active.rates), {}};
  // Counts the entries rate_from_json rejected; with five entries of which three parse, the
  // warning reads "skipped 2 entries".
  if (const std::size_t skipped = entries.size() - custom.size(); skipped > 0) {
    merged.warnings.push_back(fmt::format("⚠️ {}: skipped {} entr{} without a model name.",
                                          visible_text(*custom_path), skipped,
                                          skipped == 1 ? "y" : "ies"));
  }
  return merged;
}

const std::vector<ModelRate>& RatesInForce::rates() {
  // Loads on the first call only; the constructor taking rates fills merged_ up front, so that
  // object never reads a file.
  if (!merged_) merged_ = load_merged_rates(pricing_file_);
  return merged_->rates;
}

std::vector<std::string> RatesInForce::take_warnings() {
  if (!merged_) return {};
  // Leaves an empty list behind, and the load never runs again, so later calls return nothing.
  return std::exchange(merged_->warnings, {});
}

std::expected<std::vector<boost::json::value>, std::string> read_rates_file(
    const std::string& path) {
  // Unlike load_merged_rates, every problem here is returned as an error, and the device test is
  // device_input_refusal's.
  if (auto refusal = device_input_refusal(path)) return std::unexpected(std::move(*refusal));
  const auto bytes = read_file_bytes(path);
  if (!bytes) return std::unexpected(os_error_text(bytes.error()));
  auto document = read_json_document(strip_utf8_bom(std::string_view(*bytes)));
  if (!document) return std::unexpected(document.error());
  return take_entries(std::move(*document));
}

std::vector<ModelRate> parse_rates(const std::vector<boost::json::value>& values) {
  std::vector<ModelRate> rates;
  rates.reserve(values.size());
  for (const auto& value : values) {
    if (auto rate = rate_from_json(value)) rates.push_back(std::move(*rate));
  }
  return rates;
}

std::vector<ModelRate> merge_rates(const std::vector<ModelRate>& custom,
                                   const std::vector<ModelRate>& catalog) {
  std::vector<MergeKey> custom_keys;
  custom_keys.reserve(custom.size());
  for (const ModelRate& rate : custom) custom_keys.push_back(merge_key(rate));

  std::vector<ModelRate> merged;
  // Custom rates all go first, duplicates included; each catalogue rate is then tested against
  // every custom key, so one custom rate can remove several catalogue rates.
  merged.reserve(custom.size() + catalog.size());
  merged.insert(merged.end(), custom.begin(), custom.end());
  for (const ModelRate& catalog_rate : catalog) {
    const MergeKey key = merge_key(catalog_rate);
    const bool overridden = std::any_of(
        custom_keys.begin(), custom_keys.end(),
        [&key](const MergeKey& custom_key) { return custom_overrides(custom_key, key); });
    if (!overridden) merged.push_back(catalog_rate);
  }
  return merged;
}

CatalogAge catalog_age(std::string_view date, double now_ms) {
  // An unparsable date counts as now and so gives 0 days.
  const double date_ms = parse_date_text(date).value_or(now_ms);
  const double day_difference =
      std::floor(now_ms / milliseconds_per_day) - std::floor(date_ms / milliseconds_per_day);

  CatalogAge age;
  age.date = std::string(date);
  // The negated comparison sends NaN, from a non-finite now_ms, to the zero branch along with
  // future dates.
  if (!(day_difference > 0)) {
    age.days = 0;
  } else if (day_difference >= 9223372036854775808.0) {  // 2^63: beyond the signed 64-bit range
    age.days = std::numeric_limits<std::int64_t>::max();
  } else {
    age.days = static_cast<std::int64_t>(day_difference);
  }
  age.fresh = age.days < fresh_days_limit;
  if (!age.fresh) {
    // clang-format off
    age.warning = fmt::format(
        "Pricing catalog is {} days old (updated: {}). Model prices may have changed: update Korvex to get the latest catalog, or record your actual rates with `korvex pricing:set`.",
        age.days, age.date);
    // clang-format on
  }
  return age;
}

}  // namespace korvex

// The `pricing` command: the rates in force (catalogue plus custom rates) as
// a table or a JSON array, optionally after syncing the signed catalogue feed.

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <boost/json/array.hpp>

#include "commands/pricing/pricing.h"
#include "pricing/catalog.h"
#include "pricing/feed_sync.h"
#include "pricing/rate.h"
#include "records/json_writer.h"
#include "records/number_text.h"
#include "records/text_width.h"
#include "records/unicode_case.h"
#include "records/visible_text.h"
#include "system/cancellation.h"
#include "system/console.h"
#include "system/environment.h"
#include "system/file_io.h"
#include "system/os_error.h"

namespace korvex {
namespace {

// Table column widths, counted in UTF-16 code units; the completion column
// has none.
constexpr std::size_t kModelWidth = 28;
constexpr std::size_t kProviderWidth = 12;
constexpr std::size_t kPromptWidth = 12;
constexpr std::size_t kCacheReadWidth = 14;
constexpr std::size_t kReasoningWidth = 14;
constexpr std::size_t kRuleWidth = 90;

void print_failure(std::string_view text) {
  print_error_line(style_text(text, Style::Red));
}

// `--source`, else a usable $KORVEX_CATALOG_URL.
std::optional<std::string> sync_source(const PricingArgs& args) {
  if (args.source) return args.source;
  auto value = env_value("KORVEX_CATALOG_URL");
  if (!value || value->empty() || !is_valid_utf8(*value)) return std::nullopt;
  return value;
}

// Syncs the feed and reports it; false after printing a failure.
bool sync_feed(const PricingArgs& args) {
  const auto source = sync_source(args);
  if (!source) {
    print_failure("Error: No catalog source. Pass --source <url|file> or set KORVEX_CATALOG_URL.");
    return false;
  }
  const auto snapshot = sync_catalog_feed(*source);
  if (!snapshot) {
    print_failure(fmt::format("Catalog sync failed: {}", visible_text(snapshot.error())));
    return false;
  }
  const std::string notice =
      style_text(fmt::format("✔ Verified signed catalog {} ({} models) → {}",
                             visible_text(snapshot->catalog_version), snapshot->rates.size(),
                             visible_text(catalog_cache_path())),
                 Style::Green);
  // Under --json standard output is the document alone.
  if (args.json) {
    print_error_line(notice);
  } else {
    print_line(notice);
  }
  return true;
}

// The catalogue's rates with the custom file's rates merged over them.
std::vector<ModelRate> merged_rates(const PricingArgs& args, std::vector<ModelRate> catalog) {
  const std::string path = args.file.value_or(std::string(kDefaultPricingFile));
  if (!path_exists(path)) {
    // A file named with --file that is not there is said, as analyze says it.
    if (args.file) {
      print_warning_lines(
          std::vector<std::string>{ignored_file_warning(path, os_error_text(ENOENT))});
    }
    return catalog;
  }
  const auto values = read_rates_file(path);
  if (!values) {
    print_error_line(style_text(
        fmt::format("⚠️ Could not parse custom pricing file: {}", values.error()), Style::Yellow));
    return catalog;
  }
  if (!args.json) {
    print_line(style_text(
        fmt::format("✔ Loaded {} custom model rate(s) from {}", values->size(), visible_text(path)),
        Style::Green));
  }
  return merge_rates(parse_rates(*values), catalog);
}

void print_json(const std::vector<ModelRate>& rates) {
  boost::json::array array;
  array.reserve(rates.size());
  for (const ModelRate& rate : rates) array.emplace_back(rate_to_json(rate));
  print_json_document(to_json_text(array, true));
}

// With an as-of date, one row per model and provider: the rate that applies
// on that date. Without one, every rate.
std::vector<const ModelRate*> table_rows(const std::vector<ModelRate>& rates,
                                         const std::optional<std::string>& as_of) {
  std::vector<const ModelRate*> rows;
  if (!as_of) {
    for (const ModelRate& rate : rates) rows.push_back(&rate);
    return rows;
  }
  std::set<std::pair<std::string, std::string>> seen;
  for (const ModelRate& rate : rates) {
    if (!seen.emplace(unicode_lower(rate.model), unicode_lower(rate.provider)).second) continue;
    if (const ModelRate* chosen = select_rate(rate.model, rate.provider, rates, *as_of)) {
      rows.push_back(chosen);
    }
  }
  return rows;
}

std::string optional_price(const std::optional<double>& price, std::string_view missing) {
  return price ? "$" + to_fixed(*price, 2) : std::string(missing);
}

std::string window_note(const ModelRate& rate) {
  if (rate.effective_from && rate.effective_until) {
    return fmt::format(" (eff: {} to {})", visible_text(*rate.effective_from),
                       visible_text(*rate.effective_until));
  }
  if (rate.effective_from) {
    return fmt::format(" (eff from: {})", visible_text(*rate.effective_from));
  }
  if (rate.effective_until) {
    return fmt::format(" (until: {})", visible_text(*rate.effective_until));
  }
  return "";
}

std::string table_row(const ModelRate& rate) {
  // Model and provider names, and the dates, may come from a custom pricing file.
  return style_text(pad_to_columns(visible_text(rate.model), kModelWidth), Style::Cyan) +
         style_text(pad_to_columns(visible_text(rate.provider), kProviderWidth), Style::White) +
         pad_to_columns("$" + to_fixed(rate.prompt_usd_per_million, 2), kPromptWidth) +
         pad_to_columns(optional_price(rate.cached_prompt_usd_per_million, "N/A"),
                        kCacheReadWidth) +
         pad_to_columns(optional_price(rate.reasoning_usd_per_million, "—"), kReasoningWidth) +
         "$" + to_fixed(rate.completion_usd_per_million, 2) +
         style_text(window_note(rate), Style::Grey);
}

std::string age_text(std::int64_t days) {
  if (days == 0) return "updated today";
  if (days == 1) return "updated 1 day ago";
  return fmt::format("updated {} days ago", days);
}

double now_milliseconds() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void print_table(const ActiveCatalog& active, const std::vector<ModelRate>& rates,
                 const std::optional<std::string>& as_of) {
  const CatalogAge age = catalog_age(active.catalog_version, now_milliseconds());
  print_line(style_text("\nModel Pricing Registry (rates per 1M tokens):", Style::Bold));
  const std::string freshness =
      age.fresh ? style_text("Fresh", Style::Green) : style_text("Drift Alert", Style::Yellow);
  print_line(style_text(
      fmt::format("Catalog Version: {} [{}] ({}) — {}\n", visible_text(active.catalog_version),
                  active.from_cache ? "synced" : "embedded", age_text(age.days), freshness),
      Style::Grey));
  if (age.warning) print_error_line(style_text("⚠️ " + *age.warning, Style::Yellow));
  if (as_of) {
    print_line(
        style_text(fmt::format("Evaluating rates effective as of: {}\n", *as_of), Style::Cyan));
  }
  print_line(style_text(
      pad_to_columns("Model", kModelWidth) + pad_to_columns("Provider", kProviderWidth) +
          pad_to_columns("Prompt", kPromptWidth) + pad_to_columns("Cache Read", kCacheReadWidth) +
          pad_to_columns("Reasoning", kReasoningWidth) + "Completion",
      Style::Grey));
  print_line(std::string(kRuleWidth, '-'));
  for (const ModelRate* rate : table_rows(rates, as_of)) print_line(table_row(*rate));
  print_line("");
}

}  // namespace

int run_pricing_command(const PricingArgs& args) {
  if (args.sync && !sync_feed(args)) return 1;
  // A catalogue that a sync has saved, and reported, is listed whatever signal comes: the
  // command does not end as interrupted once its effect is done.
  std::optional<CancellationHold> synced;
  if (args.sync) synced.emplace();
  ActiveCatalog active = load_active_catalog();
  const std::vector<ModelRate> rates = merged_rates(args, std::move(active.rates));
  // The listing is printed whole or not at all.
  throw_if_cancelled();
  if (args.json) {
    print_json(rates);
    return 0;
  }
  print_table(active, rates, args.as_of);
  return 0;
}

}  // namespace korvex

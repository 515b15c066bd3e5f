// The `pricing:set` command: one model's own rates saved into the custom
// pricing file.

#include <cmath>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <boost/json/object.hpp>

#include "commands/pricing/pricing.h"
#include "commands/pricing/rate_saving.h"
#include "records/console.h"
#include "records/dates.h"
#include "records/json_writer.h"
#include "records/number_text.h"
#include "records/visible_text.h"

namespace korvex {
namespace {

// A price written as JSON must be finite: the writer turns an infinity into
// null, which the file's next edit reads as a removed key.
std::optional<std::string> non_finite_price(const PricingSetArgs& args) {
  const std::pair<std::string_view, std::optional<double>> prices[] = {
      {"--prompt", args.prompt},
      {"--completion", args.completion},
      {"--cached", args.cached},
      {"--reasoning", args.reasoning}};
  for (const auto& [option, price] : prices) {
    if (price && !std::isfinite(*price)) {
      return fmt::format("Error: {} must be a finite number, not {}.", option,
                         number_to_text(*price));
    }
  }
  return std::nullopt;
}

// The entry in the key order the pricing file keeps; an absent optional
// price is null, which removes that key from an entry being updated.
boost::json::object rate_entry(const PricingSetArgs& args) {
  boost::json::object entry;
  entry["model"] = args.model;
  entry["provider"] = args.provider;
  add_number_field(entry, "promptUsdPerMillion", args.prompt);
  add_number_field(entry, "completionUsdPerMillion", args.completion);
  entry["cachedPromptUsdPerMillion"] = nullptr;
  add_optional_number_field(entry, "cachedPromptUsdPerMillion", args.cached);
  entry["reasoningUsdPerMillion"] = nullptr;
  add_optional_number_field(entry, "reasoningUsdPerMillion", args.reasoning);
  entry["contextWindowTokens"] = args.context;
  entry["lastUpdated"] = today_text();
  return entry;
}

void print_price(std::string_view label, double price) {
  print_line(fmt::format("- {}: ${}/1M tokens", label, to_fixed(price, 2)));
}

}  // namespace

int run_pricing_set_command(const PricingSetArgs& args) {
  if (const auto problem = non_finite_price(args)) {
    print_error_line(style_text(*problem, Style::Red));
    return 1;
  }
  if (const auto saved = save_rate_entry(args.file, rate_entry(args)); !saved) {
    print_error_line(style_text(saved.error(), Style::Red));
    return 1;
  }

  print_line(style_text(fmt::format("\n✔ Successfully saved rate for {} ({}) to {}",
                                    style_text(visible_text(args.model), Style::Cyan),
                                    visible_text(args.provider),
                                    style_text(visible_text(args.file), Style::Bold)),
                        Style::Green));
  print_price("Prompt", args.prompt);
  print_price("Completion", args.completion);
  if (args.cached) print_price("Cache Read", *args.cached);
  if (args.reasoning) print_price("Reasoning", *args.reasoning);
  print_line(style_text(
      fmt::format(
          "\nTip: Commit '{}' to git so CI/CD and your team automatically use these rates.\n",
          visible_text(args.file)),
      Style::Grey));
  return 0;
}

}  // namespace korvex

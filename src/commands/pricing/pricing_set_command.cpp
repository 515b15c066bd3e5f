// The `pricing:set` command: one model's own rates saved into the custom
// pricing file.

#include <cstdint>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <boost/json/object.hpp>

#include "commands/pricing/pricing.h"
#include "commands/pricing/rate_saving.h"
#include "records/dates.h"
#include "records/json_writer.h"
#include "records/number_text.h"
#include "records/visible_text.h"
#include "system/console.h"

namespace korvex {
namespace {

// The entry in the key order the pricing file keeps; an absent optional
// price is null, which removes that key from an entry being updated.
boost::json::object rate_entry(const PricingSetArgs& args) {
  boost::json::object entry;
  entry["model"] = args.model.text;
  entry["provider"] = args.provider;
  add_number_field(entry, "promptUsdPerMillion", args.prompt);
  add_number_field(entry, "completionUsdPerMillion", args.completion);
  entry["cachedPromptUsdPerMillion"] = nullptr;
  add_optional_number_field(entry, "cachedPromptUsdPerMillion", args.cached);
  entry["reasoningUsdPerMillion"] = nullptr;
  add_optional_number_field(entry, "reasoningUsdPerMillion", args.reasoning);
  entry["contextWindowTokens"] = static_cast<std::int64_t>(args.context);
  entry["lastUpdated"] = today_text();
  return entry;
}

void print_price(std::string_view label, double price) {
  print_line(fmt::format("- {}: ${}/1M tokens", label, to_fixed(price, 2)));
}

}  // namespace

// The prices are finite and not negative: the parser refuses any other
// (a price written as JSON must be finite, as an infinity is written as null,
// which the file's next edit reads as a removed key).
int run_pricing_set_command(const PricingSetArgs& args) {
  if (const auto saved = save_rate_entry(args.file, rate_entry(args)); !saved) {
    print_error_line(style_text(saved.error(), Style::Red));
    return 1;
  }

  print_line(style_text(
      fmt::format("\n✔ Successfully saved rate for {} ({}) to {}",
                  style_text(visible_text(args.model.text), Style::Cyan),
                  visible_text(args.provider), style_text(visible_text(args.file), Style::Bold)),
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

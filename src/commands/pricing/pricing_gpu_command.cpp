// The `pricing:gpu` command: a self-hosted GPU cluster's costs turned into
// equivalent per-million-token prices, saved into the custom pricing file.

#include <cmath>
#include <string>

#include <fmt/format.h>

#include "commands/pricing/pricing.h"
#include "commands/pricing/rate_saving.h"
#include "pricing/rate.h"
#include "records/dates.h"
#include "records/number_text.h"
#include "records/text_width.h"
#include "records/unicode_case.h"
#include "records/visible_text.h"
#include "system/console.h"

namespace korvex {
namespace {

constexpr double kContextWindowTokens = 128000;

// Prompt tokens are cheaper to serve than generated ones: the prompt price is
// 0.6 and the completion price 1.8 times the blended cost per million tokens.
constexpr double kPromptShare = 0.6;
constexpr double kCompletionShare = 1.8;
constexpr double kCachedPromptShare = 0.1;
// Prices are stored rounded to four decimals, half up.
constexpr int kPriceDecimals = 4;

struct GpuPrices {
  double throughput = 0;  // effective tokens per second
  double prompt = 0;
  double completion = 0;
  double cached_prompt = 0;
  double cache_write = 0;
};

// The order of the operations is fixed: it decides the last bits.
GpuPrices gpu_prices(const PricingGpuArgs& args) {
  GpuPrices prices;
  prices.throughput = (args.utilization / 100) * args.tokens_per_sec;
  const double tokens_per_hour = prices.throughput * 3600;
  const double per_million =
      tokens_per_hour > 0 ? (args.hourly_cost / tokens_per_hour) * 1000000 : 0;
  prices.prompt = round_to_decimals(per_million * kPromptShare, kPriceDecimals);
  prices.completion = round_to_decimals(per_million * kCompletionShare, kPriceDecimals);
  prices.cached_prompt = round_to_decimals(prices.prompt * kCachedPromptShare, kPriceDecimals);
  prices.cache_write = round_to_decimals(prices.prompt, kPriceDecimals);
  return prices;
}

// The cluster text lower-cased, every character but a-z and 0-9 made "-":
// "8x NVIDIA H100 SXM5" gives "8x-nvidia-h100-sxm5".
std::string cluster_alias(std::string_view cluster) {
  const std::string lowered = unicode_lower(decode_utf8_lossy(cluster));
  std::string alias;
  for (const char c : lowered) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')) {
      alias.push_back(c);
    } else if (byte < 0x80 || byte >= 0xC0) {  // one "-" per character, not per byte
      alias.push_back('-');
    }
  }
  return alias;
}

ModelRate gpu_rate(const PricingGpuArgs& args, const GpuPrices& prices) {
  ModelRate rate;
  rate.provider = args.provider.empty() ? "self-hosted" : args.provider;
  rate.model = args.model;
  rate.aliases = {cluster_alias(args.cluster)};
  rate.prompt_usd_per_million = prices.prompt;
  rate.completion_usd_per_million = prices.completion;
  rate.cached_prompt_usd_per_million = prices.cached_prompt;
  rate.cache_write_prompt_usd_per_million = prices.cache_write;
  rate.context_window_tokens = kContextWindowTokens;
  rate.last_updated = today_text();
  return rate;
}

bool prices_are_finite(const GpuPrices& prices) {
  return std::isfinite(prices.prompt) && std::isfinite(prices.completion) &&
         std::isfinite(prices.cached_prompt) && std::isfinite(prices.cache_write);
}

}  // namespace

int run_pricing_gpu_command(const PricingGpuArgs& args) {
  // 0.8 meant as 80% would give prices a hundred times too high: said, not
  // guessed at.
  if (args.utilization <= kUtilizationFractionLimit) {
    print_error_line(style_text(
        fmt::format("⚠️ --utilization {} is taken as {}% of the time, not as a fraction; write 80 "
                    "for 80%.",
                    number_to_text(args.utilization), number_to_text(args.utilization)),
        Style::Yellow));
  }
  const GpuPrices prices = gpu_prices(args);
  // A non-finite price would be written as null, which the file's next edit
  // reads as a removed key.
  if (!prices_are_finite(prices)) {
    print_error_line(style_text(
        fmt::format("Error: the equivalent prices are not finite numbers (prompt {}, completion "
                    "{}); check --hourly-cost, --tokens-per-sec and --utilization.",
                    number_to_text(prices.prompt), number_to_text(prices.completion)),
        Style::Red));
    return 1;
  }
  const ModelRate rate = gpu_rate(args, prices);
  if (const auto saved = save_rate_entry(args.file, rate_to_json(rate)); !saved) {
    print_error_line(style_text(saved.error(), Style::Red));
    return 1;
  }

  print_line(style_text(
      style_text(fmt::format("\n✔ Computed & Saved Self-Hosted GPU Token Economics to {}:",
                             visible_text(args.file)),
                 Style::Green),
      Style::Bold));
  print_line(fmt::format("- Cluster: {}", style_text(visible_text(args.cluster), Style::Cyan)));
  print_line(fmt::format("- Model: {} ({})", style_text(visible_text(rate.model), Style::Bold),
                         visible_text(rate.provider)));
  print_line(fmt::format("- Effective Throughput: {} tok/sec at {}% load",
                         to_fixed(prices.throughput, 0), number_to_text(args.utilization)));
  print_line(style_text(
      fmt::format("- Equivalent Prompt Rate: ${} / 1M tokens", to_fixed(prices.prompt, 4)),
      Style::Green));
  print_line(style_text(
      fmt::format("- Equivalent Completion Rate: ${} / 1M tokens", to_fixed(prices.completion, 4)),
      Style::Green));
  print_line(
      style_text("\nNow run 'korvex analyze <evals.json>' to benchmark your private "
                 "cluster directly on the Pareto Frontier!\n",
                 Style::Grey));
  return 0;
}

}  // namespace korvex

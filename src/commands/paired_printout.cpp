/*
 * Picks the reference configuration's trials out of a run and prints a paired comparison against
 * it. When no configuration can be picked, `report_unselected` prints up to eight of the ids found
 * and returns exit code 1. `select_config_trials` carries that code as its error, and `gate` turns
 * it into its exit. The printing helpers format rates as percents, deltas as signed percentage
 * points, and verdicts coloured by kind.
 */
#include "commands/paired_printout.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "analysis/config_metrics.h"
#include "ci/reference_config.h"
#include "records/number_text.h"
#include "records/visible_text.h"
#include "system/console.h"

namespace korvex {
namespace {

// How many distinct ids the failure message lists.
constexpr std::size_t kListedIds = 8;

int report_unselected(std::span<const std::string> ids, std::string_view label) {
  // With 11 ids, the message says "found 11" but lists only the first eight.
  const std::size_t listed = std::min(ids.size(), kListedIds);
  std::vector<std::string> shown;
  for (std::size_t i = 0; i < listed; ++i) shown.push_back(visible_text(ids[i]));
  const std::string message = fmt::format("{}: specify a config (found {}: {}).", label, ids.size(),
                                          fmt::join(shown, ", "));
  print_error_line(style_text(message, Style::Red));
  return 1;
}

std::string percent(double rate) {
  return to_fixed(rate * 100, 1);
}

std::string delta_points(double delta) {
  // Zero and positive deltas get an explicit "+", and negatives take their sign from the number
  // text. For example, 0.023 prints as "+2.3pp".
  return fmt::format("{}{}pp", delta >= 0 ? "+" : "", to_fixed(delta * 100, 1));
}

std::string verdict_word(Verdict verdict) {
  // Better and NonInferior print green and Worse prints red. Inconclusive breaks out of the
  // switch, as would any value not listed, and prints yellow.
  switch (verdict) {
    case Verdict::Better:
    case Verdict::NonInferior:
      return style_text(to_text(verdict), Style::Green);
    case Verdict::Worse:
      return style_text(to_text(verdict), Style::Red);
    case Verdict::Inconclusive:
      break;
  }
  return style_text(to_text(verdict), Style::Yellow);
}

}  // namespace

std::expected<std::vector<EvalTrial>, int> select_config_trials(
    std::span<const EvalTrial> trials, const std::optional<std::string>& name,
    const std::optional<std::string>& candidate_config_id, std::string_view label) {
  const auto chosen =
      choose_reference_config(trials, name, candidate_config_id, NamedConfigRule::IdOrName);
  // The error holds the ids found, which are printed before the exit code 1 is returned.
  if (!chosen) return std::unexpected(report_unselected(chosen.error(), label));
  return config_trials(trials, *chosen);
}

void print_paired_comparison(const PairedComparisonResult& result, std::string_view label) {
  print_line(
      style_text(fmt::format("\nPaired comparison vs baseline {} ({} shared tasks):",
                             style_text(visible_text(label), Style::Cyan), result.paired_tasks),
                 Style::Bold));

  const Interval& delta = result.accuracy_delta;
  print_line(fmt::format(
      "- Accuracy: {}% → {}% ({}, 95% CI {} to {}) {}", percent(result.baseline.success_rate),
      percent(result.candidate.success_rate), delta_points(delta.estimate),
      delta_points(delta.lower), delta_points(delta.upper), verdict_word(result.accuracy_verdict)));

  const Interval& ratio = result.cost_per_success_ratio;
  // The cost-per-success ratio and its interval are shown as multipliers with two decimals.
  print_line(fmt::format("- Cost/Success: {} → {} (×{}, 95% CI ×{}–×{}) {}",
                         cost_per_success_text(result.baseline.cost_per_success_usd),
                         cost_per_success_text(result.candidate.cost_per_success_usd),
                         to_fixed(ratio.estimate, 2), to_fixed(ratio.lower, 2),
                         to_fixed(ratio.upper, 2), verdict_word(result.cost_verdict)));

  // The ignored counts are printed only when at least one of them is non-zero.
  if (result.unpaired_candidate_tasks != 0 || result.unpaired_baseline_tasks != 0 ||
      result.trials_without_task_id != 0) {
    print_line(style_text(
        fmt::format("  (ignored: {} candidate-only tasks, {} baseline-only tasks, {} trials "
                    "without taskId)",
                    result.unpaired_candidate_tasks, result.unpaired_baseline_tasks,
                    result.trials_without_task_id),
        Style::Grey));
  }
  // Each reason the comparison gives is printed as a grey bullet under the two metric lines.
  for (const std::string& reason : result.reasons) {
    print_line(style_text(fmt::format("  • {}", reason), Style::Grey));
  }
}

}  // namespace korvex

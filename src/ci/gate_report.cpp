/*
 * Builds the Markdown gate report as one string, appending sections in a fixed order: a headline
 * whose badge follows gating mode and pass state, a mode note, the findings, the sweet spot, up to
 * two paired comparisons, a Mermaid quadrant chart, the efficiency matrix, the actions and a
 * footer. Each append_ helper writes onto the same string and decides from the ParetoResult or the
 * GateReportInput whether its section appears. Names and descriptions pass through markdown_text
 * or markdown_table_cell; violations and warnings are inserted as given.
 */
#include "ci/gate_report.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include <fmt/format.h>

#include "analysis/config_choice.h"
#include "analysis/config_metrics.h"
#include "ci/markdown_text.h"
#include "records/number_text.h"

namespace korvex {
namespace {

std::string_view badge(const GateReportInput& input) {
  switch (input.gating_mode) {
    case GatingMode::Off:
      return "ℹ️ **GATING DISABLED**";
    case GatingMode::Informational:
      // A failed informational run shows as advisory, so FAILED appears only in hard mode.
      return input.passed ? "✅ **PASSED**" : "⚠️ **ADVISORY (NON-BLOCKING)**";
    case GatingMode::Hard:
      // Hard shares the default badge below with any value outside the enum.
      break;
  }
  return input.passed ? "✅ **PASSED**" : "❌ **FAILED**";
}

// " (set by SOURCE)" for a mode that a setting chose; a pull request can add the configuration
// file that softens its own gate, so the note names the setting as the console does.
std::string mode_source(const GateReportInput& input) {
  if (input.gating_source.empty()) return "";
  return fmt::format(" (set by {})", markdown_text(input.gating_source));
}

void append_mode_note(std::string& out, const GateReportInput& input) {
  // Informational gets a note only when the run failed, off always; hard runs get none.
  if (input.gating_mode == GatingMode::Informational && !input.passed) {
    out += fmt::format(
        "> ℹ️ **Mode: Informational{}.** Regressions and threshold violations are highlighted "
        "for review but do not block pull requests.\n\n",
        mode_source(input));
  } else if (input.gating_mode == GatingMode::Off) {
    out += fmt::format("> ℹ️ **Mode: Off{}.** Automated gating checks are disabled.\n\n",
                       mode_source(input));
  }
}

void append_list(std::string& out, std::string_view heading,
                 const std::vector<std::string>& items) {
  out += heading;
  for (const std::string& item : items) out += fmt::format("- {}\n", item);
  out += "\n";
}

void append_findings(std::string& out, const GateReportInput& input) {
  // Violations are listed only when the run failed, even if some were supplied; warnings are
  // listed whatever the outcome.
  if (!input.passed && !input.violations.empty()) {
    append_list(out,
                input.gating_mode == GatingMode::Informational
                    ? "### ⚠️ Gate Violations (Informational — Non-blocking)\n"
                    : "### ❌ Gate Violations\n",
                input.violations);
  }
  if (!input.warnings.empty())
    append_list(out, "### ⚠️ Warnings & Inefficiencies\n", input.warnings);
}

void append_sweet_spot(std::string& out, const ParetoResult& result) {
  // Needs a chosen sweet spot and at least two configurations; a sweet spot among one
  // configuration is not shown.
  if (!result.sweet_spot || result.all_configurations.size() < 2) return;
  const ModelMetrics& spot = result.all_configurations[*result.sweet_spot];
  out += "### 🌟 Recommended Sweet Spot\n";
  out += fmt::format(
      "> **{}** ({}) delivers optimal cost efficiency at **${}** per successful task with **{}%** "
      "task accuracy.\n\n",
      markdown_text(config_label(spot.config_name, spot.config_id)), markdown_text(spot.model),
      to_fixed(spot.cost_per_successful_task_usd, 4), to_fixed(spot.success_rate * 100, 1));
}

std::string percent(double fraction) {
  return to_fixed(fraction * 100, 1);
}

std::string delta_points(double fraction) {
  // Percentage points with an explicit plus for zero and gains: 0.034 gives "+3.4pp", 0 gives
  // "+0.0pp".
  return fmt::format("{}{}pp", fraction >= 0 ? "+" : "", to_fixed(fraction * 100, 1));
}

void append_comparison(std::string& out, std::string_view title,
                       const PairedComparisonResult& comparison) {
  out += fmt::format("### 🔁 {} ({} shared tasks) — **{}**\n\n", title, comparison.paired_tasks,
                     to_text(comparison.verdict));
  out += "| Metric | Baseline | This change | Change (95% CI) | Verdict |\n";
  out += "| :--- | :--- | :--- | :--- | :--- |\n";
  const Interval& delta = comparison.accuracy_delta;
  out += fmt::format(
      "| Accuracy | {}% | {}% | {} ({} to {}) | {} |\n", percent(comparison.baseline.success_rate),
      percent(comparison.candidate.success_rate), delta_points(delta.estimate),
      delta_points(delta.lower), delta_points(delta.upper), to_text(comparison.accuracy_verdict));
  const Interval& ratio = comparison.cost_per_success_ratio;
  // The cost row shows a ratio interval to two decimals, for example ×1.25 (×1.10–×1.40).
  out += fmt::format("| Cost / Success | {} | {} | ×{} (×{}–×{}) | {} |\n\n",
                     cost_per_success_text(comparison.baseline.cost_per_success_usd),
                     cost_per_success_text(comparison.candidate.cost_per_success_usd),
                     to_fixed(ratio.estimate, 2), to_fixed(ratio.lower, 2),
                     to_fixed(ratio.upper, 2), to_text(comparison.cost_verdict));
}

bool is_chartable(const ModelMetrics& metrics) {
  // Costs are drawn on a log scale, so zero, negative, infinite and NaN costs cannot be placed and
  // stay off the chart.
  return std::isfinite(metrics.cost_per_successful_task_usd) &&
         metrics.cost_per_successful_task_usd > 0;
}

// The smaller of two values, a NaN on either side ignored.
double min_ignoring_nan(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::min(a, b);
}

void append_chart(std::string& out, const ParetoResult& result, double min_acc) {
  const std::vector<ModelMetrics>& configs = result.all_configurations;
  if (configs.size() < 2) return;
  std::vector<std::size_t> charted;
  for (std::size_t i = 0; i < configs.size(); ++i) {
    if (is_chartable(configs[i])) charted.push_back(i);
  }
  // Fewer than two chartable points leave the whole chart out.
  if (charted.size() < 2) return;

  double x_min = std::numeric_limits<double>::infinity();
  double x_max = -std::numeric_limits<double>::infinity();
  double y_min = std::numeric_limits<double>::infinity();
  double y_high = -std::numeric_limits<double>::infinity();
  for (const std::size_t i : charted) {
    const double x = std::log10(configs[i].cost_per_successful_task_usd);
    x_min = std::min(x_min, x);
    x_max = std::max(x_max, x);
    // std::max with a NaN second argument keeps the running value, and min_ignoring_nan skips it,
    // so a NaN rate moves neither bound.
    y_min = min_ignoring_nan(y_min, configs[i].success_rate);
    y_high = std::max(y_high, configs[i].success_rate);
  }
  // A threshold below every rate lowers the bottom of the range so its level stays in view: rates
  // 0.8 to 0.9 with min_acc 0.7 give y_low 0.7.
  const double y_low = min_ignoring_nan(y_min, min_acc);
  // A zero span (all points at one value) becomes 1, so the division below stays finite and those
  // points sit at the low margin.
  const double x_span = x_min < x_max ? x_max - x_min : 1;
  const double y_span = y_low < y_high ? y_high - y_low : 1;

  out += "### 📉 Pareto Frontier\n\n";
  out +=
      "```mermaid\n"
      "quadrantChart\n"
      "    title Cost per successful task vs success rate\n"
      "    x-axis Cheaper per success --> Costlier per success\n"
      "    y-axis Less accurate --> More accurate\n"
      "    quadrant-1 Accurate but costly\n"
      "    quadrant-2 Sweet spot\n"
      "    quadrant-3 Cheap but unreliable\n"
      "    quadrant-4 Avoid\n";
  for (const std::size_t i : charted) {
    const ModelMetrics& metrics = configs[i];
    std::string label = chart_label(config_label(metrics.config_name, metrics.config_id));
    // A name made only of other characters would leave an empty label, which the chart
    // cannot parse; the configuration's position names it instead.
    if (label.empty()) label = fmt::format("config {}", i + 1);
    // Maps into 0.06–0.94 across and 0.05–0.83 up, leaving margins inside the chart; a cost at
    // x_min gives 0.060 and at x_max 0.940.
    const double x =
        0.06 + 0.88 * (std::log10(metrics.cost_per_successful_task_usd) - x_min) / x_span;
    const double y = 0.05 + 0.78 * (metrics.success_rate - y_low) / y_span;
    // A point off the frontier is marked with the same reason the matrix's status column gives.
    const std::string_view mark = metrics.is_pareto_optimal        ? ""
                                  : set_aside_over_budget(metrics) ? " - over budget"
                                                                   : " - dominated";
    out += fmt::format("    {}{}: [{}, {}]\n", label, mark, to_fixed(x, 3), to_fixed(y, 3));
  }
  out += "```\n\n";
}

// A configuration set aside for its cost is over the budget, not dominated by another.
std::string_view status_cell(const ModelMetrics& metrics) {
  if (metrics.is_pareto_optimal) return "🟢 Optimal";
  return set_aside_over_budget(metrics) ? "🔴 Over budget" : "🔴 Dominated";
}

void append_matrix(std::string& out, const ParetoResult& result) {
  out += "### 📈 Model Efficiency Matrix\n\n";
  out += "| Configuration | Trials | Success Rate | Avg Cost | Cost / Success | Status |\n";
  out += "| :--- | :--- | :--- | :--- | :--- | :--- |\n";
  // Every configuration is listed here, including those the chart left out for an unplottable
  // cost.
  for (const ModelMetrics& metrics : result.all_configurations) {
    out += fmt::format("| **{}** | {} | {}% | ${} | {} | {} |\n",
                       markdown_table_cell(config_label(metrics.config_name, metrics.config_id)),
                       metrics.total_trials, percent(metrics.success_rate),
                       to_fixed(metrics.avg_cost_per_task_usd, 4),
                       cost_per_success_text(metrics.cost_per_successful_task_usd),
                       status_cell(metrics));
  }
}

// The label of a recommendation in the actions list; empty for kinds that are not listed.
std::string_view action_label(RecommendationType type, bool several_configs) {
  switch (type) {
    case RecommendationType::Upgrade:
      return "📈 **Reliability Upgrade**";
    case RecommendationType::Downgrade:
      return "📉 **Cost Downgrade**";
    case RecommendationType::Eliminate:
      return "🛑 **Eliminate**";
    case RecommendationType::SweetSpot:
      // Matches the sweet-spot section, which is also skipped with a single configuration.
      return several_configs ? "🌟 **Sweet Spot**" : "";
    case RecommendationType::KneePoint:
      // Knee points are never listed.
      return "";
    case RecommendationType::SampleSizeWarning:
      return "⚠️ **Low Sample Size**";
  }
  return "";
}

void append_actions(std::string& out, const ParetoResult& result) {
  const bool several_configs = result.all_configurations.size() >= 2;
  const auto& recommendations = result.recommendations;
  // With one configuration, sweet-spot entries do not count toward showing the heading.
  const bool present = several_configs
                           ? !recommendations.empty()
                           : std::any_of(recommendations.begin(), recommendations.end(),
                                         [](const Recommendation& r) {
                                           return r.type != RecommendationType::SweetSpot;
                                         });
  if (!present) return;
  out += "\n### 💡 Optimization Actions\n\n";
  for (const Recommendation& recommendation : recommendations) {
    const std::string_view label = action_label(recommendation.type, several_configs);
    if (label.empty()) continue;
    out += fmt::format("- {}: {}\n", label, markdown_text(recommendation.description));
  }
}

}  // namespace

std::string render_gate_markdown(const ParetoResult& result, const GateReportInput& input) {
  // For example "## 📊 Korvex Gate Report — ✅ **PASSED**".
  std::string out = fmt::format("## 📊 Korvex Gate Report — {}\n\n", badge(input));
  append_mode_note(out, input);
  append_findings(out, input);
  append_sweet_spot(out, result);
  // The pinned-anchor comparison follows the baseline one; each appears only when supplied.
  if (input.baseline_comparison) {
    append_comparison(out, "Change vs Baseline", *input.baseline_comparison);
  }
  if (input.anchor_comparison) {
    append_comparison(out, "Change vs Pinned Anchor", *input.anchor_comparison);
  }
  append_chart(out, result, input.min_acc);
  append_matrix(out, result);
  append_actions(out, result);
  // The footer ends without a line feed, so the report's last line has none.
  out +=
      "\n---\n*Generated by [Korvex](https://docs.korvex.dev) — cost per successful task, gated "
      "in CI.*";
  return out;
}

}  // namespace korvex

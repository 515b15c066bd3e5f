/*
 * Renders the text report of a frontier analysis as a list of lines, each later printed with its
 * own line break. It holds a fixed-width table of every configuration, then the summary, sweet
 * spot and knee point, failure breakdown and recommendations. Each section helper appends to the
 * shared vector in a fixed order, and every colour goes through the one Painter, so a colourless
 * run yields the same text without styling. Sections whose first line starts with "\n" open with a
 * blank line.
 */
#include "commands/analyze/analysis_report.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string_view>

#include <fmt/format.h>

#include "analysis/config_choice.h"
#include "commands/report_lines.h"
#include "records/number_text.h"
#include "records/text_width.h"
#include "records/visible_text.h"
#include "system/console.h"

namespace korvex {
namespace {

constexpr std::size_t kRuleWidth = 80;
// The name column is 24 terminal columns wide; names are cut to 22 so that two spaces always follow
// them.
constexpr std::size_t kNameCut = 22;
// The column widths add to 72 before the status cell; the rule under the header is 80 dashes.
constexpr std::size_t kNameWidth = 24;
constexpr std::size_t kSuccessWidth = 11;
constexpr std::size_t kWilsonWidth = 12;
constexpr std::size_t kAvgCostWidth = 11;
constexpr std::size_t kCostPerSuccessWidth = 14;

// A configuration set aside for its cost is over the budget, not dominated by another.
std::string status_cell(const ModelMetrics& config, const Painter& paint) {
  // Optimal is checked first, so a frontier configuration is never labelled over budget.
  if (config.is_pareto_optimal) return paint("✔ OPTIMAL", Style::Green);
  if (set_aside_over_budget(config)) return paint("✖ OVER BUDGET", Style::Red);
  return paint("✖ DOMINATED", Style::Red);
}

std::string table_row(const ModelMetrics& config, const Painter& paint) {
  // Cut to 22 columns, then padded to 24 by terminal width, so wide characters keep the columns
  // aligned.
  const std::string name =
      visible_text_cut(config_label(config.config_name, config.config_id), kNameCut);
  std::string row = pad_to_columns(name, kNameWidth);
  // A rate of 0.853 shows as "85.3%", a Wilson bound of 0.712 as "71% min", and an average cost of
  // 0.01234 as "$0.0123".
  row += pad_end(to_fixed(config.success_rate * 100, 1) + "%", kSuccessWidth);
  row += pad_end(to_fixed(config.success_rate_wilson_lower * 100, 0) + "% min", kWilsonWidth);
  row += pad_end("$" + to_fixed(config.avg_cost_per_task_usd, 4), kAvgCostWidth);
  row += pad_end(cost_per_success_text(config.cost_per_successful_task_usd), kCostPerSuccessWidth);
  row += status_cell(config, paint);
  return row;
}

void append_table(std::vector<std::string>& lines, const ParetoResult& result,
                  const Painter& paint) {
  const std::string header =
      pad_end("Config / Model", kNameWidth) + pad_end("Success %", kSuccessWidth) +
      pad_end("95% Wilson", kWilsonWidth) + pad_end("Avg Cost", kAvgCostWidth) +
      pad_end("Cost/Success", kCostPerSuccessWidth) + "Status";
  lines.push_back(paint(header, Style::Grey));
  lines.push_back(std::string(kRuleWidth, '-'));
  // Rows follow the order of all_configurations, dominated and over-budget configurations
  // included.
  for (const ModelMetrics& config : result.all_configurations)
    lines.push_back(table_row(config, paint));
}

void append_summary(std::vector<std::string>& lines, const ParetoResult& result,
                    const Painter& paint) {
  lines.push_back(paint("\nSummary:", Style::Bold));
  lines.push_back(fmt::format("- Evaluated: {} configurations", result.total_evaluated));
  lines.push_back(fmt::format("- Frontier: {} ({} dominated)",
                              paint(fmt::format("{} optimal", result.optimal_count), Style::Green),
                              result.dominated_count));
}

// Why there is no sweet spot: no configuration reaches the success-rate minimum, those that do
// are off the frontier (set aside or dominated on the measure in force), or, under a minimum of 0,
// none has a successful task.
std::string no_sweet_spot_reason(const ParetoResult& result, double min_success_rate) {
  // Traced with a minimum of 0.9, a configuration at 0.95 with passed trials gives the first
  // reason. With a minimum of 0 and no passed trial anywhere, every configuration reaches the
  // minimum but none succeeds, so the second applies. With 0.9 and every rate below it, the third
  // applies.
  const std::string minimum = to_fixed(min_success_rate * 100, 1);
  const auto reaches = [&](const ModelMetrics& config) {
    return config.success_rate >= min_success_rate;
  };
  const auto succeeds = [](const ModelMetrics& config) { return config.passed_trials > 0; };
  // A configuration counts here only if it both reaches the minimum and has at least one passed
  // trial.
  if (std::ranges::any_of(result.all_configurations,
                          [&](const ModelMetrics& c) { return reaches(c) && succeeds(c); })) {
    return fmt::format(
        "no configuration on the frontier reaches the {}% minimum success rate (--min-acc): "
        "those that do are dominated or set aside",
        minimum);
  }
  // Only under a minimum of 0 does a configuration without a successful task reach it.
  if (std::ranges::any_of(result.all_configurations, reaches)) {
    return "no configuration has a successful task";
  }
  return fmt::format("no configuration reaches the {}% minimum success rate (--min-acc)", minimum);
}

void append_highlights(std::vector<std::string>& lines, const ParetoResult& result,
                       const Painter& paint, double min_success_rate) {
  const ModelMetrics* sweet_spot = nullptr;
  // An empty result prints no sweet-spot line at all.
  if (!result.sweet_spot && !result.all_configurations.empty()) {
    lines.push_back(
        paint(fmt::format("\n🌟 {}: none, as {}", paint("Recommended Sweet Spot", Style::Magenta),
                          no_sweet_spot_reason(result, min_success_rate)),
              Style::Bold));
  }
  if (result.sweet_spot) {
    sweet_spot = &result.all_configurations[*result.sweet_spot];
    lines.push_back(paint(
        fmt::format(
            "\n🌟 {}: {} at ${}/successful task ({}% accuracy)",
            paint("Recommended Sweet Spot", Style::Magenta),
            paint(config_display_name(sweet_spot->config_name, sweet_spot->config_id), Style::Cyan),
            to_fixed(sweet_spot->cost_per_successful_task_usd, 4),
            to_fixed(sweet_spot->success_rate * 100, 1)),
        Style::Bold));
  }
  if (!result.knee_point) return;
  const ModelMetrics& knee = result.all_configurations[*result.knee_point];
  // The comparison is by config_id: a knee point that is also the sweet spot is announced only
  // once, as the sweet spot.
  if (sweet_spot != nullptr && sweet_spot->config_id == knee.config_id) return;
  lines.push_back(
      paint(fmt::format("⚡ {}: {} (Optimal marginal ROI before steep diminishing returns)",
                        paint("Trade-Off Knee-Point", Style::Blue),
                        paint(config_display_name(knee.config_name, knee.config_id), Style::Cyan)),
            Style::Bold));
}

void append_failures(std::vector<std::string>& lines, const ParetoResult& result,
                     const Painter& paint) {
  // The title is written once, before the first configuration that has a breakdown; if none has
  // one, the section is absent.
  bool titled = false;
  for (const ModelMetrics& config : result.all_configurations) {
    if (!config.error_breakdown) continue;
    if (!titled) {
      lines.push_back(paint("\nFailure Taxonomy Dissection:", Style::Bold));
      titled = true;
    }
    std::string breakdown;
    // Categories appear in the breakdown container's iteration order; a present but empty
    // breakdown still gives a line with nothing after the colon.
    for (const auto& [category, count] : *config.error_breakdown) {
      if (!breakdown.empty()) breakdown += ", ";
      breakdown += fmt::format("{}: {}", visible_text(category), count);
    }
    lines.push_back(fmt::format(
        "- {}: {}", paint(config_display_name(config.config_name, config.config_id), Style::Yellow),
        breakdown));
  }
}

struct RecommendationTag {
  std::string_view text;
  Style style;
};

// Each tag text carries the list dash and a trailing space, so the description follows it
// directly.
RecommendationTag tag_for(RecommendationType type) {
  switch (type) {
    case RecommendationType::Upgrade:
      return {"- [UPGRADE] ", Style::Yellow};
    case RecommendationType::Downgrade:
      return {"- [DOWNGRADE] ", Style::Green};
    case RecommendationType::Eliminate:
      return {"- [ELIMINATE] ", Style::Red};
    case RecommendationType::SweetSpot:
      return {"- [SWEET SPOT] ", Style::Cyan};
    case RecommendationType::KneePoint:
      return {"- [KNEE POINT] ", Style::Blue};
    case RecommendationType::SampleSizeWarning:
      // SampleSizeWarning leaves the switch and takes the LOW SAMPLE tag below, as would any value
      // outside the listed enumerators.
      break;
  }
  return {"- [LOW SAMPLE] ", Style::Yellow};
}

void append_recommendations(std::vector<std::string>& lines, const ParetoResult& result,
                            const Painter& paint) {
  // With no recommendations there is no heading either.
  if (result.recommendations.empty()) return;
  lines.push_back(paint("\nRecommendations:", Style::Bold));
  for (const Recommendation& recommendation : result.recommendations) {
    const RecommendationTag tag = tag_for(recommendation.type);
    // Only the description is printed; the title that the JSON document carries is left out here.
    lines.push_back(paint(tag.text, tag.style) + visible_text(recommendation.description));
  }
}

}  // namespace

std::vector<std::string> render_analysis_report(const ParetoResult& result, bool color_enabled,
                                                double min_success_rate) {
  const Painter paint{color_enabled};
  std::vector<std::string> lines;
  append_report_banner(lines, paint, "Korvex Analysis Report", 16, 13);
  append_table(lines, result, paint);
  append_summary(lines, result, paint);
  append_highlights(lines, result, paint, min_success_rate);
  append_failures(lines, result, paint);
  append_recommendations(lines, result, paint);
  // The empty last line leaves a blank line after the report.
  lines.emplace_back();
  return lines;
}

void print_analysis_report(const ParetoResult& result, double min_success_rate) {
  // Colour follows use_color(), the process's decision; render_analysis_report can be called
  // directly with a fixed choice.
  print_report_lines(render_analysis_report(result, use_color(), min_success_rate));
}

}  // namespace korvex

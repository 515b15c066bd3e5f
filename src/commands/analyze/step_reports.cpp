/*
 * Builds, serializes and renders the step-level cost breakdown, and renders the step-level
 * frontier report. build_step_cost_table groups trials by config_id in ConfigAccumulator values.
 * It folds each call into a row found through step_row_for, then finish_config derives shares and
 * per-task averages and sorts the rows. The finished table feeds both step_cost_table_to_json and
 * render_step_cost_report. The frontier report formats an already computed StepAnalysisResult,
 * giving one line per model with a status tag, and appends the compound pipeline block when
 * routing is present.
 */
#include "commands/analyze/step_reports.h"

#include <cstddef>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>
#include <boost/json/object.hpp>

#include "commands/report_lines.h"
#include "records/json_writer.h"
#include "records/number_text.h"
#include "records/stable_sort.h"
#include "records/text_width.h"
#include "records/visible_text.h"
#include "system/console.h"

namespace korvex {
namespace {

// A configuration row being built, with the lookup from step name to its row.
struct ConfigAccumulator {
  ConfigStepCostRow row;
  // Maps a step name to the position of its row in row.steps. Positions stay valid because rows
  // are only appended while trials are added, and finish_config sorts them only after the last
  // add.
  std::unordered_map<std::string, std::size_t> step_index;
};

// Returns the row for step.step and appends one when the name is new. try_emplace stores the
// would-be index (the current size), so lookup and insertion share one hash operation. Model and
// provider come from the first call with that name, and later calls naming another model still add
// to this row.
StepCostRow& step_row_for(ConfigAccumulator& config, const TrialStep& step) {
  const auto [found, inserted] = config.step_index.try_emplace(step.step, config.row.steps.size());
  if (inserted) {
    StepCostRow row;
    row.step = step.step;
    row.model = step.model;
    row.provider = step.provider;
    config.row.steps.push_back(std::move(row));
  }
  // The reference is taken after any push_back, so a reallocation caused by that push_back cannot
  // leave it dangling.
  return config.row.steps[found->second];
}

// Folds one call into its step's row. Missing token counts add 0, so the token totals cover only
// the calls that reported them.
void add_step(ConfigAccumulator& config, const TrialStep& step) {
  StepCostRow& row = step_row_for(config, step);
  row.call_count += 1;
  row.total_cost_usd += step.cost_usd;
  row.total_prompt_tokens += step.prompt_tokens.value_or(0);
  row.total_completion_tokens += step.completion_tokens.value_or(0);
}

void finish_config(ConfigStepCostRow& config) {
  for (StepCostRow& step : config.steps) {
    step.cost_share = config.total_cost_usd > 0 ? step.total_cost_usd / config.total_cost_usd : 0;
    step.avg_cost_per_task_usd =
        config.trial_count > 0 ? step.total_cost_usd / static_cast<double>(config.trial_count) : 0;
  }
  // Sorting comes last so the shares and averages are already set on each row it moves.
  sort_step_cost_rows(config.steps);
}

// Checks the sweet spot before plain Pareto optimality, so a sweet-spot model gets only the longer
// tag. Any other model is tagged as dominated; it names the first dominating model when that list
// exists and is non-empty, and says "superior model" otherwise.
std::string step_model_status(const StepFrontierAnalysis& frontier, std::size_t index,
                              const Painter& paint) {
  const StepModelMetrics& model = frontier.models[index];
  if (frontier.sweet_spot == index) return paint("[OPTIMAL — SWEET SPOT]", Style::Green);
  if (model.is_step_pareto_optimal) return paint("[OPTIMAL]", Style::Green);
  const bool named = model.dominated_by && !model.dominated_by->empty();
  return paint(fmt::format("[DOMINATED by {}]",
                           named ? visible_text(model.dominated_by->front()) : "superior model"),
               Style::Red);
}

// The accuracy part appears only when the model has accuracy data, and the latency part only when
// a p95 exists. Each part carries its own trailing ", ", so an absent part leaves no gap. For
// example, a success rate of 0.873 with a Wilson lower bound of 0.81 prints "87.3% acc (95% CI:
// 81.0%), ".
std::string step_model_line(const StepFrontierAnalysis& frontier, std::size_t index,
                            const Painter& paint) {
  const StepModelMetrics& model = frontier.models[index];
  std::string accuracy;
  if (model.has_accuracy) {
    accuracy = fmt::format("{}% acc (95% CI: {}%), ", to_fixed(model.success_rate * 100, 1),
                           to_fixed(model.success_rate_wilson_lower * 100, 1));
  }
  std::string latency;
  if (model.p95_duration_ms)
    latency = fmt::format("p95: {}ms, ", to_fixed(*model.p95_duration_ms, 0));
  return fmt::format("  * {} {}{}${}/call  {}", pad_to_columns(visible_text(model.model), 22),
                     accuracy, latency, to_fixed(model.avg_cost_per_call_usd, 4),
                     step_model_status(frontier, index, paint));
}

// Appends the pipeline block framed by rules: one line per step assignment, then the estimated
// cost per task. A savings line follows only when all of its inputs exist, and a bottleneck line
// only when a step is named.
void append_compound_pipeline(std::vector<std::string>& lines,
                              const CompoundRoutingRecommendation& routing, const Painter& paint) {
  const std::string rule(kReportBannerWidth, '-');
  lines.push_back(paint(rule, Style::Bold));
  // The title is painted cyan and then wrapped in bold, nesting the two styles.
  lines.push_back(
      paint(paint(std::string(12, ' ') + "Recommended Compound Pipeline" + std::string(13, ' '),
                  Style::Cyan),
            Style::Bold));
  lines.push_back(paint(rule, Style::Bold));
  for (const auto& [step, model] : routing.step_assignments) {
    lines.push_back(fmt::format("  * {} -> {}", pad_to_columns(visible_text(step) + ":", 16),
                                paint(visible_text(model), Style::Bold)));
  }
  lines.push_back(
      fmt::format("\n  Estimated Composite Cost: ${}/task",
                  paint(to_fixed(routing.estimated_cost_per_task_usd, 4), Style::Bold)));
  // All three optionals must be present because the savings line dereferences each of them.
  if (routing.monolithic_baseline_model && routing.monolithic_baseline_cost_usd &&
      routing.estimated_cost_savings_percent) {
    lines.push_back(
        fmt::format("  {} vs monolithic {} (${}/task)",
                    paint(fmt::format("~{}% cost savings",
                                      number_to_text(*routing.estimated_cost_savings_percent)),
                          Style::Green),
                    visible_text(*routing.monolithic_baseline_model),
                    to_fixed(*routing.monolithic_baseline_cost_usd, 4)));
  }
  if (routing.bottleneck_step) {
    lines.push_back(fmt::format(
        "  Primary Pipeline Bottleneck: {}",
        paint(fmt::format("Step '{}'", visible_text(*routing.bottleneck_step)), Style::Yellow)));
  }
  // The closing rule uses '=' instead of '-' and ends with a newline, which leaves a blank line
  // after the block.
  lines.push_back(paint(std::string(kReportBannerWidth, '=') + "\n", Style::Bold));
}

}  // namespace

// Configurations keep first-sight order because config_index stores each one's position in
// configs. A trial without a step list is skipped before it can create or count toward a
// configuration. A trial with an empty list still counts, along with its cost.
StepCostTable build_step_cost_table(std::span<const EvalTrial> trials) {
  std::vector<ConfigAccumulator> configs;
  std::unordered_map<std::string, std::size_t> config_index;
  for (const EvalTrial& trial : trials) {
    if (!trial.steps) continue;
    const auto [found, inserted] = config_index.try_emplace(trial.config_id, configs.size());
    if (inserted) {
      ConfigAccumulator config;
      config.row.config_id = trial.config_id;
      config.row.config_name = trial.config_name;
      configs.push_back(std::move(config));
    }
    ConfigAccumulator& config = configs[found->second];
    config.row.trial_count += 1;
    // The total adds the trial's own cost, so it can differ from the sum of that trial's step
    // costs.
    config.row.total_cost_usd += trial.cost_usd;
    for (const TrialStep& step : *trial.steps) add_step(config, step);
  }

  StepCostTable table;
  table.reserve(configs.size());
  // Each row is finished (shares, averages and sort) before it is moved into the table, and moving
  // leaves the accumulators unused.
  for (ConfigAccumulator& config : configs) {
    finish_config(config.row);
    table.push_back(std::move(config.row));
  }
  return table;
}

// stable_merge_sort with a strict greater-than keeps rows of equal cost in first-sight order.
void sort_step_cost_rows(std::vector<StepCostRow>& rows) {
  stable_merge_sort(rows, [](const StepCostRow& a, const StepCostRow& b) {
    return a.total_cost_usd > b.total_cost_usd;
  });
}

// Writes one object per configuration with its step rows nested inside. A missing provider is
// written as an explicit null, so the key is present on every step. Costs, token totals and ratios
// go through add_number_field, while callCount and trialCount are assigned directly.
boost::json::array step_cost_table_to_json(const StepCostTable& table) {
  boost::json::array configs;
  configs.reserve(table.size());
  for (const ConfigStepCostRow& config : table) {
    boost::json::array steps;
    steps.reserve(config.steps.size());
    for (const StepCostRow& row : config.steps) {
      boost::json::object step;
      step["step"] = row.step;
      step["model"] = row.model;
      if (row.provider) {
        step["provider"] = *row.provider;
      } else {
        step["provider"] = nullptr;
      }
      step["callCount"] = row.call_count;
      add_number_field(step, "totalCostUsd", row.total_cost_usd);
      add_number_field(step, "totalPromptTokens", row.total_prompt_tokens);
      add_number_field(step, "totalCompletionTokens", row.total_completion_tokens);
      add_number_field(step, "costShare", row.cost_share);
      add_number_field(step, "avgCostPerTaskUsd", row.avg_cost_per_task_usd);
      steps.emplace_back(std::move(step));
    }
    boost::json::object object;
    object["configId"] = config.config_id;
    object["configName"] = config.config_name;
    add_number_field(object, "totalConfigCostUsd", config.total_cost_usd);
    object["trialCount"] = config.trial_count;
    object["steps"] = std::move(steps);
    configs.emplace_back(std::move(object));
  }
  return configs;
}

// Each configuration gets a bold heading, a grey column header and a dashed rule. Then comes one
// row per step in the table's sorted order, and a blank line. A cost share of 0.305 prints as
// "30.5%".
std::vector<std::string> render_step_cost_report(const StepCostTable& table, bool color_enabled) {
  const Painter paint{color_enabled};
  std::vector<std::string> lines;
  append_report_banner(lines, paint, "Step Cost Decomposition Report", 13, 11);
  for (const ConfigStepCostRow& config : table) {
    const std::string name = config_display_name(config.config_name, config.config_id);
    lines.push_back(
        paint(fmt::format("Configuration: {} (Total: ${}, {} tasks)", paint(name, Style::Cyan),
                          to_fixed(config.total_cost_usd, 4), config.trial_count),
              Style::Bold));
    lines.push_back(paint(fmt::format("  {}{}{}{}Avg/Task", pad_to_columns("Step / Role", 20),
                                      pad_to_columns("Model", 24), pad_to_columns("Cost Share", 12),
                                      pad_to_columns("Spend", 12)),
                          Style::Grey));
    // The 76 dashes cover the four padded columns (20 + 24 + 12 + 12 = 68) plus the 8 characters
    // of "Avg/Task".
    lines.push_back("  " + std::string(76, '-'));
    for (const StepCostRow& row : config.steps) {
      lines.push_back(fmt::format("  {}{}{}{}${}", pad_to_columns(visible_text(row.step), 20),
                                  pad_to_columns(visible_text(row.model), 24),
                                  pad_to_columns(to_fixed(row.cost_share * 100, 1) + "%", 12),
                                  pad_to_columns("$" + to_fixed(row.total_cost_usd, 4), 12),
                                  to_fixed(row.avg_cost_per_task_usd, 4)));
    }
    lines.emplace_back();
  }
  return lines;
}

std::vector<std::string> render_step_frontiers_report(const StepAnalysisResult& result,
                                                      bool color_enabled) {
  std::vector<std::string> lines;
  // The early return happens before the banner and before the compound pipeline, so routing is
  // never shown without at least one frontier.
  if (result.step_frontiers.empty()) return lines;
  const Painter paint{color_enabled};
  append_report_banner(lines, paint, "Step-Level Pareto Frontiers", 13, 14);
  for (const StepFrontierAnalysis& frontier : result.step_frontiers) {
    std::string failures;
    // The failure note appears only for a positive count.
    if (frontier.step_failure_count > 0) {
      failures = " " + paint(fmt::format("({} task failures)", frontier.step_failure_count),
                             Style::Yellow);
    }
    lines.push_back(
        paint(fmt::format("Step: {}{}", paint(visible_text(frontier.step), Style::Cyan), failures),
              Style::Bold));
    for (std::size_t index = 0; index < frontier.models.size(); ++index) {
      lines.push_back(step_model_line(frontier, index, paint));
    }
    lines.emplace_back();
  }
  if (result.compound_routing) append_compound_pipeline(lines, *result.compound_routing, paint);
  return lines;
}

// Renders with the process's colour decision, then prints the lines.
void print_step_cost_report(const StepCostTable& table) {
  print_report_lines(render_step_cost_report(table, use_color()));
}

void print_step_frontiers_report(const StepAnalysisResult& result) {
  print_report_lines(render_step_frontiers_report(result, use_color()));
}

}  // namespace korvex

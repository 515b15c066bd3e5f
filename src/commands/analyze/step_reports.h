#pragma once

// The step-level view of `analyze --by-step`: the per-configuration table of
// what each step of a multi-step trial costs, its JSON form, and the two text
// reports printed after the main analysis report.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <boost/json/array.hpp>

#include "analysis/step_analysis.h"
#include "records/trial.h"

namespace korvex {

// The calls of one step name within one configuration.
struct StepCostRow {
  std::string step;
  // Model and provider of the first call seen with this step name.
  std::string model;
  std::optional<std::string> provider;
  std::uint64_t call_count = 0;
  double total_cost_usd = 0;
  double total_prompt_tokens = 0;
  double total_completion_tokens = 0;
  // total_cost_usd over the configuration's trial-level total (0 when that total is not above 0).
  double cost_share = 0;
  // total_cost_usd over the configuration's trial count.
  double avg_cost_per_task_usd = 0;

  bool operator==(const StepCostRow&) const = default;
};

// The trials of one configuration that carry a step list.
struct ConfigStepCostRow {
  std::string config_id;
  // config_name of the configuration's first trial with a step list.
  std::string config_name;
  // Highest total_cost_usd first; equal costs keep first-sight order.
  std::vector<StepCostRow> steps;
  // Sum of the trials' own cost_usd, not of their steps.
  double total_cost_usd = 0;
  std::uint64_t trial_count = 0;

  bool operator==(const ConfigStepCostRow&) const = default;
};

using StepCostTable = std::vector<ConfigStepCostRow>;

// One row per configuration with at least one trial that carries a step list (an empty list
// counts), in order of first sight. Trials without a step list are left out entirely.
StepCostTable build_step_cost_table(std::span<const EvalTrial> trials);

// Orders one configuration's step rows by total_cost_usd, highest first, keeping the order of
// equal costs.
void sort_step_cost_rows(std::vector<StepCostRow>& rows);

// The `stepDecomposition` array of the analysis document.
boost::json::array step_cost_table_to_json(const StepCostTable& table);

// The lines of the "Step Cost Decomposition Report", styled when `color_enabled`.
std::vector<std::string> render_step_cost_report(const StepCostTable& table, bool color_enabled);

// The lines of the "Step-Level Pareto Frontiers" report and the recommended compound pipeline;
// no line when the analysis has no step frontier.
std::vector<std::string> render_step_frontiers_report(const StepAnalysisResult& result,
                                                      bool color_enabled);

// Print the reports above on standard output with the process's colour decision.
void print_step_cost_report(const StepCostTable& table);
void print_step_frontiers_report(const StepAnalysisResult& result);

}  // namespace korvex

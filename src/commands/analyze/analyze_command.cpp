#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "analysis/frontier.h"
#include "analysis/pareto_options.h"
#include "analysis/step_analysis.h"
#include "commands/analyze/analysis_json.h"
#include "commands/analyze/analysis_report.h"
#include "commands/analyze/analyze.h"
#include "commands/analyze/step_reports.h"
#include "commands/load_reporting.h"
#include "commands/report_lines.h"
#include "importers/input_files.h"
#include "pricing/catalog.h"
#include "pricing/repricing.h"
#include "records/json_writer.h"
#include "records/visible_text.h"
#include "system/cancellation.h"
#include "system/console.h"

namespace korvex {
namespace {

ParetoAnalysisOptions analysis_options(const AnalyzeArgs& args) {
  ParetoAnalysisOptions options;
  options.min_success_rate = args.min_acc;
  options.max_cost_per_task_usd = args.max_cost;
  options.min_sample_size = args.min_sample;
  options.enable_3d_optimization = args.three_d;
  options.use_statistical_confidence = args.confidence;
  // The JSON document keeps every dominator; the text report names the first few.
  if (!args.json) options.dominated_by_limit = kShownDominators;
  return options;
}

// Re-prices the trials from the catalogue (with any custom pricing file merged over it) and
// reports how many changed, on standard error under --json, whose output is the document alone.
std::vector<EvalTrial> reprice_trials(std::vector<EvalTrial> trials, const AnalyzeArgs& args,
                                      RatesInForce& in_force) {
  const std::vector<ModelRate> rates = load_rates_reporting_warnings(in_force);
  RepriceOutcome outcome = recompute_trial_costs(std::move(trials), rates, args.as_of);
  const std::string notice = style_text(
      fmt::format("Re-priced {}/{} trials using catalog rates{}.", outcome.repriced_count,
                  outcome.repriced_count + outcome.unchanged_count, untokened_trials_note(outcome)),
      Style::Grey);
  if (args.json) {
    print_error_line(notice);
  } else {
    print_line(notice);
  }
  print_missing_rate_warning(outcome);
  return std::move(outcome.trials);
}

void print_step_reports(const StepCostTable& step_costs, const StepAnalysisResult& step_analysis) {
  if (step_costs.empty()) {
    print_error_line(style_text(
        "\n⚠️ No step decomposition data found (trials carry no 'steps' array).", Style::Yellow));
    return;
  }
  print_step_cost_report(step_costs);
  print_step_frontiers_report(step_analysis);
}

}  // namespace

int run_analyze_command(const AnalyzeArgs& args) {
  // Spans an export leaves unpriced are priced with the rates re-pricing uses.
  RatesInForce rates(args.pricing_file);
  // The report never writes a trial back.
  EvalLoadResult loaded =
      load_eval_files_reporting_warnings(args.files, args.format, TrialSources::Drop, &rates);
  if (!loaded) {
    if (report_discovery_failure(loaded.error())) return 1;
    print_error_line(
        style_text(fmt::format("Failed to analyze {}: {}",
                               args.files.size() == 1 ? "file" : "files", loaded.error().message),
                   Style::Red));
    return 1;
  }
  std::vector<EvalTrial> trials = std::move(*loaded);
  if (trials.empty()) {
    print_error_line(style_text(
        fmt::format("Error: {}", zero_trials_message(args.files, args.format)), Style::Red));
    return 1;
  }
  if (args.reprice) trials = reprice_trials(std::move(trials), args, rates);

  warn_one_trial_configurations(trials);
  const ParetoAnalysisOptions options = analysis_options(args);
  StepCostTable step_costs;
  StepAnalysisResult step_analysis;
  if (args.by_step) {
    step_costs = build_step_cost_table(trials);
    step_analysis = build_step_analysis(trials, options);
  }
  const ParetoResult result = compute_frontier_analysis(trials, options);
  // An interrupted run prints no report, not even a whole one.
  throw_if_cancelled();

  if (args.json) {
    print_json_document(
        to_json_text(analysis_to_json(result, args.by_step, step_costs, step_analysis), true));
    return 0;
  }
  print_analysis_report(result, options.effective_min_success_rate());
  if (args.by_step) print_step_reports(step_costs, step_analysis);
  return 0;
}

}  // namespace korvex

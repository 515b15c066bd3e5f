// The gate command: one configuration of an evaluation run checked against a
// success-rate bar, a cost-per-success bar and, on paired tasks, against a
// baseline run and a pinned anchor run; the exit code carries the verdict.

#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "analysis/config_choice.h"
#include "analysis/frontier.h"
#include "analysis/paired_comparison.h"
#include "analysis/pareto_options.h"
#include "ci/gating_mode.h"
#include "ci/regression_comparison.h"
#include "ci/threshold_check.h"
#include "commands/gate/gate.h"
#include "commands/gating_notes.h"
#include "commands/load_reporting.h"
#include "commands/paired_printout.h"
#include "commands/report_lines.h"
#include "importers/input_files.h"
#include "pricing/catalog.h"
#include "records/name_list.h"
#include "records/number_text.h"
#include "records/visible_text.h"
#include "system/cancellation.h"
#include "system/console.h"
#include "system/file_io.h"

namespace korvex {
namespace {

// What one gate run carries from the candidate to the reference comparisons.
struct GateRun {
  explicit GateRun(const GateArgs& gate_args)
      : args(gate_args), in_force(gate_args.pricing.pricing_file) {}

  const GateArgs& args;
  // What prices the spans an export leaves unpriced, and with --reprice every trial.
  RatesInForce in_force;
  std::optional<std::vector<ModelRate>> rates;  // only with --reprice
  std::string candidate_config_id;
  std::vector<EvalTrial> candidate_trials;  // the candidate configuration's, after re-pricing
  bool failed = false;
};

// A reference read, to be compared and reported with the rest of the report:
// its trials, or none when it was missing (and allowed to be).
struct LoadedReference {
  std::string_view label;
  std::string path;
  std::optional<std::vector<EvalTrial>> trials;
  double accuracy_margin = 0;
  double cost_margin = 0;
};
// How a reference comparison ends otherwise: the command ends with an exit
// code (the message is printed); or it fails with a message.
struct Continue {};
struct ExitWith {
  int code = 1;
};
struct FailWith {
  std::string message;
};
using ReferenceOutcome = std::variant<Continue, ExitWith, FailWith>;

void print_red_error(std::string_view text) {
  print_error_line(style_text(text, Style::Red));
}

void print_yellow_error(std::string_view text) {
  print_error_line(style_text(text, Style::Yellow));
}

int fail_gate(std::string_view message) {
  print_red_error(fmt::format("Failed to evaluate gate: {}", visible_text(message)));
  return 1;
}

std::string percent(double rate) {
  return to_fixed(rate * 100, 1);
}

ParetoAnalysisOptions gate_analysis_options(const GateArgs& args) {
  ParetoAnalysisOptions options;
  options.min_success_rate = args.min_acc;
  options.dominated_by_limit = kShownDominators;
  return options;
}

// The configuration evaluated, by id and, when it has a name of its own, by name: --config may
// have named either, and the reader must see which configuration was taken.
std::string id_and_name(const ModelMetrics& metrics) {
  if (metrics.config_name.empty() || metrics.config_name == metrics.config_id) {
    return visible_text(metrics.config_id);
  }
  return fmt::format("{} ({})", visible_text(metrics.config_id), visible_text(metrics.config_name));
}

// The ids of the configurations the run holds, for a --config that names none of them.
std::string present_configs_note(const ParetoResult& result) {
  if (result.all_configurations.empty()) return "";
  std::vector<std::string> ids;
  ids.reserve(result.all_configurations.size());
  for (const ModelMetrics& metrics : result.all_configurations) ids.push_back(metrics.config_id);
  return fmt::format(" Configurations present: {}.", listed_names(ids));
}

// "$0.0012", or what stands for an infinite cost per successful task: that there was none.
std::string cost_per_success(const ModelMetrics& target) {
  if (std::isinf(target.cost_per_successful_task_usd)) return "none (no successful task)";
  return "$" + to_fixed(target.cost_per_successful_task_usd, 4);
}

void print_header(const ModelMetrics& target, const GateArgs& args) {
  print_line(style_text(fmt::format("\nEvaluating CI Gate for Config: {}",
                                    style_text(id_and_name(target), Style::Cyan)),
                        Style::Bold));
  print_line(fmt::format("- Success Rate: {}% (Threshold: {}%)", percent(target.success_rate),
                         percent(args.min_acc)));
  print_line(fmt::format("- Cost per Success: {}", cost_per_success(target)));
  print_line(fmt::format("- Status: {}", target.is_pareto_optimal
                                             ? style_text("PARETO OPTIMAL", Style::Green)
                                             : style_text("DOMINATED", Style::Yellow)));
}

void warn_low_sample_size(const ModelMetrics& metrics) {
  print_yellow_error(fmt::format(
      "⚠️ Only {} trial(s) for {}: the 95% lower bound on its success rate is {}%. Treat this "
      "result as preliminary; run at least 30 trials per config for a robust gate.",
      metrics.total_trials, config_display_name(metrics.config_name, metrics.config_id),
      number_to_text(round_half_up(metrics.success_rate_wilson_lower * 100))));
}

// The cost limit of the threshold check: a limit of zero switches the cost check off.
std::optional<double> cost_limit(const GateArgs& args) {
  return args.max_cost_per_success == 0.0 ? std::nullopt : args.max_cost_per_success;
}

// Reports the threshold checks; each failed one marks the run failed.
void report_thresholds(const ModelMetrics& target, const ThresholdCheck& check, GateRun& run) {
  const GateArgs& args = run.args;
  if (check.below_min_success_rate) {
    print_red_error(fmt::format("\n❌ FAILED: Success rate {}% is below {}% threshold.",
                                percent(target.success_rate), percent(args.min_acc)));
    run.failed = true;
  }
  if (check.above_max_cost_per_success && std::isinf(target.cost_per_successful_task_usd)) {
    print_red_error(fmt::format(
        "\n❌ FAILED: No successful task, so the cost per successful task exceeds the ${} limit.",
        to_fixed(*args.max_cost_per_success, 4)));
    run.failed = true;
  } else if (check.above_max_cost_per_success) {
    print_red_error(fmt::format("\n❌ FAILED: Cost per successful task ${} exceeds ${} limit.",
                                to_fixed(target.cost_per_successful_task_usd, 4),
                                to_fixed(*args.max_cost_per_success, 4)));
    run.failed = true;
  }
  if (check.dominated) {
    print_yellow_error(
        fmt::format("\n⚠️ WARNING: This configuration is mathematically dominated by [{}].",
                    dominators_text(target)));
  }
}

void act_on_verdict(Verdict verdict, std::string_view label, GateRun& run) {
  if (verdict == Verdict::Worse) {
    print_red_error(fmt::format("\n❌ FAILED: Regression vs {}.", label));
    run.failed = true;
  } else if (verdict == Verdict::Inconclusive && run.args.strict) {
    print_red_error(
        fmt::format("\n❌ FAILED (--strict): Not enough evidence of no regression vs {}.", label));
    run.failed = true;
  } else if (verdict == Verdict::Inconclusive) {
    print_yellow_error(fmt::format(
        "\n⚠️ Not blocking: no significant regression vs {}, but not enough data to rule out a "
        "small one (use --strict to require proof).",
        label));
  }
}

// Reads the reference file: the command's interruptible work, done before any
// of the report is printed. Prints only what the load has to say.
std::variant<LoadedReference, ExitWith, FailWith> load_gate_reference(GateRun& run,
                                                                      const std::string& path,
                                                                      std::string_view label,
                                                                      double accuracy_margin,
                                                                      double cost_margin) {
  LoadedReference reference{label, path, std::nullopt, accuracy_margin, cost_margin};
  // A wildcard pattern is taken literally: it counts as missing unless a
  // file of that very name exists.
  if (run.args.allow_missing_baseline && !path_exists(path)) return reference;
  EvalLoadResult loaded = load_eval_files_reporting_warnings({path}, run.args.baseline_format,
                                                             TrialSources::Keep, &run.in_force);
  if (!loaded) {
    if (report_discovery_failure(loaded.error())) return ExitWith{1};
    return FailWith{std::move(loaded.error().message)};
  }
  reference.trials = std::move(*loaded);
  return reference;
}

ReferenceOutcome compare_gate_reference(GateRun& run, LoadedReference& loaded) {
  const std::string_view label = loaded.label;
  if (!loaded.trials) {
    print_yellow_error(fmt::format("\n⚠️ No {} at {}; skipping comparison (first run?).", label,
                                   visible_text(loaded.path)));
    return Continue{};
  }
  std::vector<EvalTrial> reference = reprice_with_notice(
      run.rates, run.args.pricing.as_of, std::move(*loaded.trials), fmt::format("the {}", label));

  const auto selected =
      select_config_trials(reference, run.args.baseline_config, run.candidate_config_id, label);
  if (!selected) return ExitWith{selected.error()};

  PairedComparisonOptions options;
  options.accuracy_margin = loaded.accuracy_margin;
  options.cost_margin = loaded.cost_margin;
  const auto result = run_paired_comparison(run.candidate_trials, *selected, options);
  if (!result) return FailWith{result.error()};
  if (auto failure = no_shared_task_failure(*result, label)) return FailWith{std::move(*failure)};

  const EvalTrial& reference_config = selected->front();
  print_paired_comparison(
      *result,
      fmt::format("{} [{}]", config_label(reference_config.config_name, reference_config.config_id),
                  label));
  act_on_verdict(result->verdict, label, run);
  return Continue{};
}

}  // namespace

int run_gate_command(const GateArgs& args) {
  const GatingModeChoice gating =
      resolve_reported_gating_mode(args.gating.informational, args.gating.mode);
  const GatingMode mode = gating.mode;
  if (mode == GatingMode::Off) {
    print_gating_off_warning(gating);
    return 0;
  }

  GateRun run(args);
  // The gate never writes a trial back.
  EvalLoadResult loaded = load_eval_files_reporting_warnings(args.files, args.format,
                                                             TrialSources::Drop, &run.in_force);
  if (!loaded) {
    if (report_discovery_failure(loaded.error())) return 1;
    return fail_gate(loaded.error().message);
  }

  if (args.pricing.reprice) run.rates = load_rates_reporting_warnings(run.in_force);
  const std::vector<EvalTrial> trials =
      reprice_with_notice(run.rates, args.pricing.as_of, std::move(*loaded), "the candidate run");

  warn_one_trial_configurations(trials);
  const ParetoResult result = compute_frontier_analysis(trials, gate_analysis_options(args));
  const std::vector<const ModelMetrics*> named =
      configs_named(std::span(result.all_configurations), args.config);
  if (named.empty()) {
    print_red_error(fmt::format("Configuration \"{}\" not found in evaluation dataset.{}",
                                visible_text(args.config), present_configs_note(result)));
    return 1;
  }
  // One gate judges one configuration: a name shared by several would judge one of them at
  // random, so the run asks for the one meant.
  if (named.size() > 1) {
    std::vector<std::string> ids;
    for (const ModelMetrics* metrics : named) ids.push_back(metrics->config_id);
    print_red_error(
        fmt::format("Configuration \"{}\" names {} configurations: {}. Give --config the id of the "
                    "one to gate.",
                    visible_text(args.config), named.size(), listed_names(ids)));
    return 1;
  }
  const ModelMetrics* target = named.front();
  run.candidate_config_id = target->config_id;
  for (const EvalTrial& trial : trials) {
    if (trial.config_id == run.candidate_config_id) run.candidate_trials.push_back(trial);
  }

  const ThresholdCheck check = check_thresholds(*target, args.min_acc, cost_limit(args));

  // The references are read before any of the report is printed: a command
  // interrupted while it reads them prints nothing of it.
  const struct {
    const std::optional<std::string>& path;
    std::string_view label;
    double accuracy_margin;
    double cost_margin;
  } references[] = {
      {args.baseline, "baseline", args.accuracy_margin, args.cost_margin},
      {args.anchor, "anchor", args.anchor_accuracy_margin, args.anchor_cost_margin},
  };
  std::vector<LoadedReference> loaded_references;
  std::optional<ReferenceOutcome> load_failure;
  for (const auto& reference : references) {
    if (!reference.path) continue;
    auto read = load_gate_reference(run, *reference.path, reference.label,
                                    reference.accuracy_margin, reference.cost_margin);
    if (auto* exit = std::get_if<ExitWith>(&read)) load_failure = *exit;
    if (auto* failure = std::get_if<FailWith>(&read)) load_failure = std::move(*failure);
    if (load_failure) break;
    loaded_references.push_back(std::move(std::get<LoadedReference>(read)));
  }
  // The last safe point: the report is printed whole from here.
  throw_if_cancelled();

  print_header(*target, args);
  if (check.preliminary) warn_low_sample_size(*target);
  report_thresholds(*target, check, run);
  const auto ends_the_command = [](const ReferenceOutcome& outcome) -> std::optional<int> {
    if (const auto* exit = std::get_if<ExitWith>(&outcome)) return exit->code;
    if (const auto* failure = std::get_if<FailWith>(&outcome)) return fail_gate(failure->message);
    return std::nullopt;
  };
  for (LoadedReference& reference : loaded_references) {
    if (const auto code = ends_the_command(compare_gate_reference(run, reference))) return *code;
  }
  if (load_failure) return *ends_the_command(*load_failure);

  if (!run.failed) {
    print_line(
        style_text("\n✅ CI Gate PASSED. Configuration meets economic & accuracy requirements.",
                   Style::Green));
    return 0;
  }
  if (mode == GatingMode::Hard) return 1;
  print_line(style_text(
      fmt::format("\n⚠️ [INFORMATIONAL] CI Gate requirements NOT met, but exiting 0 because "
                  "gating mode is informational (set by {}).",
                  gating.source),
      Style::Yellow));
  return 0;
}

}  // namespace korvex

/*
 * Describes the `gate` command's arguments once, in `bind_gate_args`, and uses that one list in
 * two ways. `gate_command_definition` passes it to `argument_definitions` to describe the command.
 * `read_gate_args` passes it to `read_fields` to fill a `GateArgs`. The help and the parsing
 * therefore cannot drift apart. Defaults are given as text, including those built from the shared
 * anchor-margin constants.
 */
#include "commands/gate/gate.h"

#include "ci/regression_comparison.h"
#include "commands/shared_arguments.h"
#include "records/number_text.h"

namespace korvex {
namespace {

// The arguments of `gate` in the order of its help, each with the field it fills.
void bind_gate_args(FieldReader& r, GateArgs& args) {
  r.bind(args.files,
         result_files_argument("files", "Evaluation results file(s), directory, or pattern"));
  // The only required option; the command looks it up by id or by name among the configurations
  // loaded.
  r.bind(args.config, required(config_option("Configuration ID (or name) to evaluate")));
  r.bind(args.format, format_option());
  r.bind(args.min_acc,
         with_default(min_acc_option("Minimum required success rate (e.g. 0.90)"), "0.9"));
  // There is no default here, and `run_gate_command` treats a limit of 0 as switching the cost
  // check off.
  r.bind(args.max_cost_per_success,
         max_cost_per_success_option("Maximum allowed Cost-per-Successful-Task ($)"));
  r.bind(args.baseline,
         option("--baseline", "file",
                "earlier results to compare against, paired by taskId (e.g. the main-branch run)"));
  // Picks the configuration inside the baseline or anchor file, using the same selection as
  // `select_config_trials`.
  r.bind(args.baseline_config,
         baseline_config_option(
             "Config in the baseline file (default: same as --config, or its only config)"));
  r.bind(args.baseline_format, format_option("--baseline-format", "Baseline file format"));
  r.bind(
      args.accuracy_margin,
      accuracy_margin_option("Allowed accuracy drop vs baseline before failing (e.g. 0.02 = 2pp)"));
  r.bind(args.cost_margin,
         cost_margin_option("Allowed cost-per-success increase vs baseline (e.g. 0.10 = +10%)"));
  r.bind(args.strict, strict_option("Also fail when the baseline comparison is inconclusive (not "
                                    "enough evidence of no regression)"));
  // With this flag, a reference path that does not exist loads no trials, and its comparison is
  // skipped with a yellow warning instead of failing.
  r.bind(args.allow_missing_baseline,
         option("--allow-missing-baseline",
                "Skip the baseline comparison if the baseline file does not exist (first run)"));
  // Compared like the baseline, but against its own margins.
  r.bind(
      args.anchor,
      option("--anchor", "file",
             "pinned anchor baseline (e.g. last release) to stop gradual drift across many PRs"));
  // By default the anchor margins of `ci`, which takes no option for them.
  r.bind(args.anchor_accuracy_margin,
         with_default(
             option("--anchor-accuracy-margin", "Allowed cumulative accuracy drop vs the anchor"),
             number_to_text(kAnchorAccuracyMargin)));
  // `number_to_text` turns the constant into the same text form as the other defaults.
  r.bind(args.anchor_cost_margin,
         with_default(option("--anchor-cost-margin",
                             "Allowed cumulative cost-per-success increase vs the anchor"),
                      number_to_text(kAnchorCostMargin)));
  // The gating and pricing options and their help are shared with other commands; only the
  // `--reprice` wording is given here.
  bind_gating_and_pricing_options(
      r, args.gating, args.pricing,
      "Recompute costUsd on both sides of every comparison from token counts using the "
      "effective pricing catalog (+ ./korvex.pricing.json), so a provider price change is not "
      "mistaken for a cost regression");
}

}  // namespace

CommandDefinition gate_command_definition() {
  return {
      .name = "gate",
      .about =
          "CI/CD Gatekeeper: exit 0 if the config meets your accuracy and cost bars, 1 "
          "otherwise",
      .args = argument_definitions(bind_gate_args),
  };
}

GateArgs read_gate_args(FieldReader& r) {
  return read_fields(r, bind_gate_args);
}

}  // namespace korvex

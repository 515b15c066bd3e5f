#include "commands/gate/gate.h"

#include "commands/shared_arguments.h"

namespace korvex {
namespace {

std::vector<ArgumentDefinition> gate_args() {
  return with_gating_and_pricing_args(
      {
          result_files_argument("files", "Evaluation results file(s), directory, or pattern"),
          required(config_option("Configuration ID (or name) to evaluate")),
          format_option(),
          with_default(min_acc_option("Minimum required success rate (e.g. 0.90)"), "0.9"),
          max_cost_per_success_option("Maximum allowed Cost-per-Successful-Task ($)"),
          {.id = "baseline",
           .long_name = "--baseline",
           .value_name = "file",
           .help =
               "earlier results to compare against, paired by taskId (e.g. the main-branch run)"},
          baseline_config_option(
              "Config in the baseline file (default: same as --config, or its only config)"),
          format_option("baseline_format", "--baseline-format", "Baseline file format"),
          accuracy_margin_option(
              "Allowed accuracy drop vs baseline before failing (e.g. 0.02 = 2pp)"),
          cost_margin_option("Allowed cost-per-success increase vs baseline (e.g. 0.10 = +10%)"),
          strict_option("Also fail when the baseline comparison is inconclusive (not enough "
                        "evidence of no regression)"),
          {.id = "allow_missing_baseline",
           .long_name = "--allow-missing-baseline",
           .kind = ValueKind::Flag,
           .help = "Skip the baseline comparison if the baseline file does not exist (first run)"},
          {.id = "anchor",
           .long_name = "--anchor",
           .value_name = "file",
           .help =
               "pinned anchor baseline (e.g. last release) to stop gradual drift across many PRs"},
          {.id = "anchor_accuracy_margin",
           .long_name = "--anchor-accuracy-margin",
           .value_name = "number",
           .kind = ValueKind::Rate,
           .default_text = "0.03",
           .help = "Allowed cumulative accuracy drop vs the anchor"},
          {.id = "anchor_cost_margin",
           .long_name = "--anchor-cost-margin",
           .value_name = "number",
           .kind = ValueKind::Number,
           .default_text = "0.15",
           .help = "Allowed cumulative cost-per-success increase vs the anchor"},
      },
      "Recompute costUsd on both sides of every comparison from token counts using the "
      "effective pricing catalog (+ ./korvex.pricing.json), so a provider price change is not "
      "mistaken for a cost regression");
}

}  // namespace

CommandDefinition gate_command_definition() {
  return {
      .name = "gate",
      .about = "CI/CD Gatekeeper: exit 0 if the config meets your accuracy and cost bars, 1 "
               "otherwise",
      .args = gate_args(),
  };
}

GateArgs read_gate_args(FieldReader& r) {
  GateArgs args;
  args.files = r.texts("files");
  args.config = r.text("config");
  args.format = r.format("format");
  args.min_acc = r.number("min_acc");
  args.max_cost_per_success = r.optional_number("max_cost_per_success");
  args.baseline = r.optional_text("baseline");
  args.baseline_config = r.optional_text("baseline_config");
  args.baseline_format = r.format("baseline_format");
  args.accuracy_margin = r.number("accuracy_margin");
  args.cost_margin = r.number("cost_margin");
  args.strict = r.flag("strict");
  args.allow_missing_baseline = r.flag("allow_missing_baseline");
  args.anchor = r.optional_text("anchor");
  args.anchor_accuracy_margin = r.number("anchor_accuracy_margin");
  args.anchor_cost_margin = r.number("anchor_cost_margin");
  args.reprice = r.flag("reprice");
  args.as_of = r.optional_text("as_of");
  args.gating_mode = r.optional_choice<GatingMode>("gating_mode");
  args.informational = r.flag("informational");
  args.pricing_file = r.optional_text("pricing_file");
  return args;
}

}  // namespace korvex

#include "commands/ci/ci.h"

#include "commands/shared_arguments.h"

namespace korvex {
namespace {

std::vector<ArgumentDefinition> ci_args() {
  return with_gating_and_pricing_args(
      {
          result_files_argument("files", "Evaluation results file(s), directory, or pattern"),
          format_option(),
          with_default(min_acc_option("Minimum required success rate"), "0.85"),
          max_cost_per_success_option("Maximum allowed cost per successful task (USD)"),
          config_option("Config to gate (default: every config in the file)"),
          {.id = "baseline",
           .long_name = "--baseline",
           .value_name = "mode",
           .kind = ValueKind::BaselineMode,
           .help = "Where the comparison baseline comes from: none, file (--baseline-file) or "
                   "auto (the git-branch store)"},
          {.id = "baseline_file",
           .long_name = "--baseline-file",
           .value_name = "file",
           .help =
               "Earlier results to compare against, paired by taskId (implies --baseline file)"},
          {.id = "baseline_suite",
           .long_name = "--baseline-suite",
           .value_name = "name",
           .default_text = "default",
           .help = "Baseline store suite name"},
          baseline_config_option("Config ID in the baseline (default: same as --config, or the "
                                 "baseline's only config)"),
          accuracy_margin_option("Allowed accuracy drop vs baseline before failing (0.02 = 2pp)"),
          cost_margin_option("Allowed cost-per-success increase vs baseline (0.10 = +10%)"),
          strict_option("Also fail when the baseline comparison is inconclusive"),
          {.id = "save_baseline",
           .long_name = "--save-baseline",
           .kind = ValueKind::Flag,
           .help = "After a passing gate, save these results as the baseline for this commit "
                   "(never for plain PR runs)"},
          {.id = "baseline_strategy",
           .long_name = "--baseline-strategy",
           .value_name = "strategy",
           .kind = ValueKind::BaselineStrategy,
           .help = "How baselines are produced: merge-queue, post-merge or promote-pr (see the "
                   "baseline strategies guide)"},
          min_trials_option("With --save-baseline: refuse to save fewer trials than this"),
          expected_tasks_option(
              "With --save-baseline: refuse to save fewer distinct taskIds than this"),
          status_file_option("With --save-baseline: a `watch --status-file` output that must say "
                             "complete: true"),
          {.id = "pr_comment",
           .long_name = "--pr-comment",
           .value_name = "mode",
           .kind = ValueKind::PrCommentMode,
           .default_text = "auto",
           .help = "Post or update the PR comment: auto (on pull requests when GITHUB_TOKEN is "
                   "set), always or never"},
          {.id = "report",
           .long_name = "--report",
           .value_name = "file",
           .help =
               "Also write the markdown report to this file (for GitLab, Jenkins or archiving)"},
      },
      "Recompute costUsd on both sides of every comparison from token counts using the "
      "effective pricing catalog (+ ./korvex.pricing.json)");
}

}  // namespace

CommandDefinition ci_command_definition() {
  return {
      .name = "ci",
      .about = "CI gate for pull requests: thresholds, a step summary and a sticky PR comment; "
               "adds baselines and the paired regression check",
      .args = ci_args(),
  };
}

CiArgs read_ci_args(FieldReader& r) {
  CiArgs args;
  args.files = r.texts("files");
  args.format = r.format("format");
  args.min_acc = r.number("min_acc");
  args.max_cost_per_success = r.optional_number("max_cost_per_success");
  args.config = r.optional_text("config");
  args.baseline = r.optional_choice<BaselineMode>("baseline");
  args.baseline_file = r.optional_text("baseline_file");
  args.baseline_suite = r.text("baseline_suite");
  args.baseline_config = r.optional_text("baseline_config");
  args.accuracy_margin = r.number("accuracy_margin");
  args.cost_margin = r.number("cost_margin");
  args.strict = r.flag("strict");
  args.save_baseline = r.flag("save_baseline");
  args.baseline_strategy = r.optional_choice<BaselineStrategy>("baseline_strategy");
  args.min_trials = r.count("min_trials");
  args.expected_tasks = r.optional_count("expected_tasks");
  args.status_file = r.optional_text("status_file");
  args.pr_comment = r.choice<PrCommentMode>("pr_comment");
  args.report = r.optional_text("report");
  args.reprice = r.flag("reprice");
  args.as_of = r.optional_text("as_of");
  args.gating_mode = r.optional_choice<GatingMode>("gating_mode");
  args.informational = r.flag("informational");
  args.pricing_file = r.optional_text("pricing_file");
  return args;
}

}  // namespace korvex

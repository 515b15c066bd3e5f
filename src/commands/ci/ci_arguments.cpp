/*
 * Defines the `ci` arguments once, in bind_ci_args, and uses that function twice.
 * argument_definitions turns it into the definition the parser and help use, and read_fields runs
 * it to fill a CiArgs. It also supplies the choice tables for the three enumerated options. Adding
 * an argument in bind_ci_args therefore changes both the help and the filled record together.
 */
#include "commands/ci/ci.h"

#include <optional>
#include <string>

#include "baseline/store_settings.h"
#include "commands/shared_arguments.h"

namespace korvex {

// The strings follow the enumerator order, so reordering them without the enumerators would map a
// typed value onto a different enumerator.
const std::array<PossibleValue, 3> OptionValue<BaselineMode>::choices{
    {{"none", ""}, {"file", ""}, {"auto", ""}}};

const std::array<PossibleValue, 3> OptionValue<BaselineStrategy>::choices{
    {{"merge-queue", ""}, {"post-merge", ""}, {"promote-pr", ""}}};

const std::array<PossibleValue, 3> OptionValue<PrCommentMode>::choices{
    {{"auto", ""}, {"always", ""}, {"never", ""}}};

namespace {

// The arguments of `ci` in the order of its help, each with the field it fills.
void bind_ci_args(FieldReader& r, CiArgs& args) {
  r.bind(args.files,
         result_files_argument("files", "Evaluation results file(s), directory, or pattern"));
  r.bind(args.format, format_option());
  // The default is given as text ("0.85"), so it goes through the same parsing as a value the user
  // types.
  r.bind(args.min_acc, with_default(min_acc_option("Minimum required success rate"), "0.85"));
  r.bind(args.max_cost_per_success,
         max_cost_per_success_option("Maximum allowed cost per successful task (USD)"));
  r.bind(args.config, config_option("Config to gate (default: every config in the file)"));
  r.bind(args.baseline, option("--baseline", "mode",
                               "Where the comparison baseline comes from: none, file "
                               "(--baseline-file) or auto (the git-branch store)"));
  r.bind(args.baseline_file,
         option("--baseline-file", "file",
                "Earlier results to compare against, paired by taskId (implies --baseline file)"));
  // The check passes when --baseline is unset, none or auto, or when --baseline-file is given.
  // Only `--baseline file` with no file is refused, with the returned message.
  r.refuse([&]() -> std::optional<std::string> {
    if (args.baseline != BaselineMode::File || args.baseline_file) return std::nullopt;
    return "--baseline file needs --baseline-file: name the earlier results file to compare "
           "against";
  });
  // The suite defaults to kDefaultSuite, the same default the store uses.
  r.bind(
      args.baseline_suite,
      with_default(option("--baseline-suite", "name", "Baseline store suite name"), kDefaultSuite));
  r.bind(
      args.baseline_config,
      baseline_config_option(
          "Config ID in the baseline (default: same as --config, or the baseline's only config)"));
  r.bind(args.accuracy_margin,
         accuracy_margin_option("Allowed accuracy drop vs baseline before failing (0.02 = 2pp)"));
  r.bind(args.cost_margin,
         cost_margin_option("Allowed cost-per-success increase vs baseline (0.10 = +10%)"));
  r.bind(args.strict, strict_option("Also fail when the baseline comparison is inconclusive"));
  r.bind(args.save_baseline,
         option("--save-baseline",
                "After a passing gate, save these results as the baseline for this commit "
                "(never for plain PR runs)"));
  r.bind(args.baseline_strategy,
         option("--baseline-strategy", "strategy",
                "How baselines are produced: merge-queue, post-merge or promote-pr (see "
                "\"Baseline strategies\" in docs/ci.md)"));
  r.bind(args.min_trials,
         min_trials_option("With --save-baseline: refuse to save fewer trials than this"));
  r.bind(args.expected_tasks,
         expected_tasks_option(
             "With --save-baseline: refuse to save fewer distinct taskIds than this"));
  r.bind(args.status_file,
         status_file_option(
             "With --save-baseline: a `watch --status-file` output that must say complete: true"));
  // The "auto" default text matches the field's initial value PrCommentMode::Auto.
  r.bind(args.pr_comment,
         with_default(option("--pr-comment", "mode",
                             "Post or update the PR comment: auto (on pull requests when "
                             "GITHUB_TOKEN is set), always or never"),
                      "auto"));
  r.bind(args.report,
         option("--report", "file",
                "Also write the markdown report to this file (for GitLab, Jenkins or archiving)"));
  // The gating and repricing options come last in the help, with a repricing help text specific to
  // `ci`.
  bind_gating_and_pricing_options(
      r, args.gating, args.pricing,
      "Recompute costUsd on both sides of every comparison from token counts using the "
      "effective pricing catalog (+ ./korvex.pricing.json)");
}

}  // namespace

// The argument list is produced by running bind_ci_args through argument_definitions, so it
// matches read_ci_args field for field.
CommandDefinition ci_command_definition() {
  return {
      .name = "ci",
      .about =
          "CI gate for pull requests: thresholds, a step summary and a sticky PR comment; "
          "adds baselines and the paired regression check",
      .args = argument_definitions(bind_ci_args),
  };
}

// Runs the same binder against the reader to fill a fresh CiArgs.
CiArgs read_ci_args(FieldReader& r) {
  return read_fields(r, bind_ci_args);
}

}  // namespace korvex

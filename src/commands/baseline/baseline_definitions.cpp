/*
 * Declares each `baseline` subcommand as data: a name, an about text and a list of argument
 * definitions, with the shared store options appended by with_store_args. The returned list keeps
 * the order save, fetch, promote, pin, list, prune, show, diff. An entry with no long_name, such
 * as the SHA of pin or the reference of show, has only a value name, which the about texts refer
 * to as <ref>, <sha-a> and <sha-b>. Each id names the value an entry fills.
 */
#include "commands/baseline/baseline_definitions.h"

#include "commands/shared_arguments.h"

namespace korvex {
namespace {

// The subcommand's own arguments followed by the store arguments that every
// `baseline` subcommand accepts.
std::vector<ArgumentDefinition> with_store_args(std::vector<ArgumentDefinition> args) {
  // All three store options carry a default_text: suite "default", branch "korvex/baselines" and
  // remote "origin". They are pushed after the caller's own entries, so they always end up last in
  // a subcommand's list.
  args.push_back({.id = "suite",
                  .long_name = "--suite",
                  .value_name = "name",
                  .default_text = "default",
                  .help = "Eval suite name (separate baselines per suite)"});
  args.push_back({.id = "branch",
                  .long_name = "--branch",
                  .value_name = "name",
                  .default_text = "korvex/baselines",
                  .help = "Git branch that stores baselines"});
  args.push_back({.id = "remote",
                  .long_name = "--remote",
                  .value_name = "name",
                  .default_text = "origin",
                  .help = "Git remote"});
  return args;
}

}  // namespace

std::vector<CommandDefinition> baseline_subcommand_definitions() {
  std::vector<CommandDefinition> commands;
  // The three guards of save (min_trials, status_file, expected_tasks) each refuse a different
  // kind of partial run: too few trials, a status file not saying complete, or too few distinct
  // taskIds. --sha has no default_text because its fallback chain is only described in the help.
  commands.push_back(
      {.name = "save",
       .about = "Save results as the baseline for a commit. Run only for main-branch state, after "
                "the gate passed and the run completed",
       .args = with_store_args({
           results_file_argument("Evaluation results file"),
           {.id = "sha",
            .long_name = "--sha",
            .value_name = "sha",
            .help = "Commit the results belong to (default: $GITHUB_SHA / $CI_COMMIT_SHA / HEAD)"},
           format_option("Results file format"),
           {.id = "strategy",
            .long_name = "--strategy",
            .value_name = "name",
            .default_text = "manual",
            .help = "Label for how this baseline was produced: merge-queue | post-merge | "
                    "promote-pr | manual"},
           min_trials_option("Refuse to save fewer trials than this (guards against partial runs)"),
           status_file_option("Refuse to save unless this `watch --status-file` output says the "
                              "run completed (complete: true)"),
           expected_tasks_option("Refuse to save fewer distinct taskIds than this (a partial run "
                                 "with no early-stop signal)"),
       })});
  // --combine and --max-depth are Count values defaulting to 1 and 500. --allow-missing matches
  // run_baseline_fetch, which returns 0 before writing any file when no records are found.
  commands.push_back(
      {.name = "fetch",
       .about = "Write the nearest earlier baseline to a file. In a PR, searches from the merge "
                "base with the target branch",
       .args = with_store_args({
           {.id = "out",
            .long_name = "--out",
            .value_name = "file",
            .default_text = "korvex-baseline.json",
            .help = "Output file (korvex JSON)"},
           {.id = "base",
            .long_name = "--base",
            .value_name = "ref",
            .help = "Commit to search back from (default: PR merge base, else HEAD)"},
           {.id = "combine",
            .long_name = "--combine",
            .value_name = "number",
            .kind = ValueKind::Count,
            .default_text = "1",
            .help = "Merge the N nearest baselines to reduce noise"},
           {.id = "max_depth",
            .long_name = "--max-depth",
            .value_name = "number",
            .kind = ValueKind::Count,
            .default_text = "500",
            .help = "How many commits back to search"},
           {.id = "pinned",
            .long_name = "--pinned",
            .kind = ValueKind::Flag,
            .help = "Fetch the pinned anchor baseline instead"},
           {.id = "allow_missing",
            .long_name = "--allow-missing",
            .kind = ValueKind::Flag,
            .help = "Exit 0 without writing a file when no baseline exists yet"},
       })});
  // from_sha is positional and required, and --to is required. Leaving --from-suite unset makes
  // run_baseline_promote read from "<suite>-pending", e.g. "default-pending" for the default
  // suite.
  commands.push_back(
      {.name = "promote",
       .about = "Promote results saved for a PR head (in a pending suite) to the merge commit, "
                "without re-running evals",
       .args = with_store_args({
           {.id = "from_sha",
            .value_name = "from-sha",
            .required = true,
            .help = "PR head commit the results were saved for"},
           {.id = "to",
            .long_name = "--to",
            .value_name = "sha",
            .required = true,
            .help = "Merge commit on the main branch (e.g. "
                    "github.event.pull_request.merge_commit_sha)"},
           {.id = "from_suite",
            .long_name = "--from-suite",
            .value_name = "name",
            .help = "Suite the PR results were saved to (default: <suite>-pending)"},
       })});
  // The single required positional SHA is matched as a prefix of the saved commits by
  // run_baseline_pin.
  commands.push_back(
      {.name = "pin",
       .about = "Pin a saved baseline as the anchor (e.g. at each release) to catch gradual drift",
       .args = with_store_args({{.id = "sha", .value_name = "SHA", .required = true}})});
  // list takes nothing beyond the store options, so its argument list is exactly the three entries
  // with_store_args adds.
  commands.push_back({.name = "list",
                      .about = "List commits that have a saved baseline",
                      .args = with_store_args({})});
  // --keep is a signed Integer with hyphen_values set, so "-1" is taken as its value rather than
  // as an unknown option. That lets run_baseline_prune reject the negative number with its own
  // message.
  commands.push_back(
      {.name = "prune",
       .about = "Keep the N most recent saved baselines per suite (plus the pinned one, however "
                "old) and remove the rest. Never rewrites history: the branch stays append-only, "
                "so pruned commits remain reachable",
       .args = with_store_args({
           {.id = "keep",
            .long_name = "--keep",
            .value_name = "number",
            .kind = ValueKind::Integer,
            .required = true,
            .hyphen_values = true,
            .help = "Number of most-recent records to keep per suite"},
           {.id = "dry_run",
            .long_name = "--dry-run",
            .kind = ValueKind::Flag,
            .help = "Report what would be removed without writing a commit"},
       })});
  commands.push_back(
      {.name = "show",
       .about = "Show a saved baseline: commit, createdAt, source, trial count, and per-config "
                "metrics. <ref> is a SHA, \"pinned\" or \"latest\" (nearest to HEAD)",
       .args = with_store_args({
           {.id = "reference", .value_name = "ref", .required = true},
           json_option("Print the raw baseline record as JSON"),
       })});
  // Both positionals are required. The config option's default only applies when each record has
  // exactly one config, as its help says.
  commands.push_back(
      {.name = "diff",
       .about = "Compare two saved baselines with the paired regression test (same report as "
                "`gate --baseline`). <sha-a>/<sha-b> may also be \"pinned\" or \"latest\"",
       .args = with_store_args({
           {.id = "sha_a", .value_name = "sha-a", .required = true},
           {.id = "sha_b", .value_name = "sha-b", .required = true},
           config_option(
               "Config to compare (default: the only config, if both records have exactly one)"),
           accuracy_margin_option("Allowed accuracy drop before flagging WORSE"),
           cost_margin_option("Allowed cost-per-success increase before flagging WORSE"),
       })});
  return commands;
}

}  // namespace korvex

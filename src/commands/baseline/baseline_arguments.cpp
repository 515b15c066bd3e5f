/*
 * Sets up each baseline subcommand's arguments as a bind function over its record, and both the
 * parser definition and the record reader are derived from that function. Each bind function binds
 * the subcommand's own arguments first and the shared store options last. kSubcommands pairs every
 * definition with a reader through the subcommand template, in the order of the BaselineCommand
 * variant. read_baseline_args picks the matched entry. It falls back to a default-constructed
 * BaselineCommand, which holds an empty BaselineSaveArgs as the variant's first alternative.
 */
#include "commands/baseline/baseline.h"

#include "baseline/store_settings.h"
#include "commands/shared_arguments.h"

namespace korvex {
namespace {

// The store options that every `baseline` subcommand accepts, after its own arguments.
void bind_store_args(FieldReader& r, StoreArgs& store) {
  // The defaults come from the store-settings constants, so every subcommand run without these
  // options uses the same suite, branch and remote.
  r.bind(store.suite,
         with_default(option("--suite", "name", "Eval suite name (separate baselines per suite)"),
                      kDefaultSuite));
  r.bind(store.branch, with_default(option("--branch", "name", "Git branch that stores baselines"),
                                    kDefaultBaselinesBranch));
  r.bind(store.remote, with_default(option("--remote", "name", "Git remote"), kDefaultRemote));
}

void bind_save_args(FieldReader& r, BaselineSaveArgs& args) {
  r.bind(args.results, results_file_argument("Evaluation results file"));
  // Left unset when absent; run_baseline_save then falls back to the CI commit variable and
  // finally to "HEAD".
  r.bind(args.sha, option("--sha", "sha",
                          "Commit the results belong to (default: $GITHUB_SHA / "
                          "$CI_COMMIT_SHA / HEAD)"));
  r.bind(args.format, format_option("Results file format"));
  // The strategy is a free label stored with the record's provenance; nothing here restricts it to
  // the listed values.
  r.bind(args.strategy, with_default(option("--strategy", "name",
                                            "Label for how this baseline was produced: "
                                            "merge-queue | post-merge | promote-pr | manual"),
                                     "manual"));
  // The guards bound here are only recorded; run_baseline_save checks them after loading the
  // results.
  r.bind(args.min_trials,
         min_trials_option("Refuse to save fewer trials than this (guards against partial runs)"));
  r.bind(args.status_file, status_file_option("Refuse to save unless this `watch --status-file` "
                                              "output says the run completed (complete: true)"));
  r.bind(args.expected_tasks,
         expected_tasks_option("Refuse to save fewer distinct taskIds than this (a partial run "
                               "with no early-stop signal)"));
  bind_store_args(r, args.store);
}

void bind_fetch_args(FieldReader& r, BaselineFetchArgs& args) {
  r.bind(args.out, with_default(option("--out", "file", "Output file (korvex JSON)"),
                                "korvex-baseline.json"));
  r.bind(args.base,
         option("--base", "ref", "Commit to search back from (default: PR merge base, else HEAD)"));
  // The defaults are the texts "1" and "500", which are read into the unsigned fields the same way
  // a typed value would be.
  r.bind(args.combine,
         with_default(option("--combine", "Merge the N nearest baselines to reduce noise"), "1"));
  r.bind(args.max_depth,
         with_default(option("--max-depth", "How many commits back to search"), "500"));
  // Both flags are plain booleans that stay false unless given.
  r.bind(args.pinned, option("--pinned", "Fetch the pinned anchor baseline instead"));
  r.bind(args.allow_missing,
         option("--allow-missing", "Exit 0 without writing a file when no baseline exists yet"));
  bind_store_args(r, args.store);
}

void bind_promote_args(FieldReader& r, BaselinePromoteArgs& args) {
  // from_sha is positional and --to is an option, and both are marked required.
  r.bind(args.from_sha,
         required(positional("from_sha", "from-sha", "PR head commit the results were saved for")));
  r.bind(args.to, required(option("--to", "sha",
                                  "Merge commit on the main branch (e.g. "
                                  "github.event.pull_request.merge_commit_sha)")));
  // Left unset when absent, so the promote handler decides the pending suite name.
  r.bind(args.from_suite, option("--from-suite", "name",
                                 "Suite the PR results were saved to (default: <suite>-pending)"));
  bind_store_args(r, args.store);
}

void bind_pin_args(FieldReader& r, BaselinePinArgs& args) {
  // Only the commit is taken; the suite to pin in comes from the shared store options.
  r.bind(args.sha, required(positional("sha", "SHA")));
  bind_store_args(r, args.store);
}

void bind_list_args(FieldReader& r, BaselineListArgs& args) {
  bind_store_args(r, args.store);
}

void bind_prune_args(FieldReader& r, BaselinePruneArgs& args) {
  // with_hyphen_values lets a value such as -1 be read as the count instead of as an option. The
  // signed field then carries it to the handler's own check.
  r.bind(args.keep, required(with_hyphen_values(
                        option("--keep", "Number of most-recent records to keep per suite"))));
  r.bind(args.dry_run,
         option("--dry-run", "Report what would be removed without writing a commit"));
  bind_store_args(r, args.store);
}

void bind_show_args(FieldReader& r, BaselineShowArgs& args) {
  // The reference is kept as text; run_baseline_show resolves "pinned", "latest" or a commit from
  // it.
  r.bind(args.reference, required(positional("reference", "ref")));
  r.bind(args.json, json_option("Print the raw baseline record as JSON"));
  bind_store_args(r, args.store);
}

void bind_diff_args(FieldReader& r, BaselineDiffArgs& args) {
  r.bind(args.sha_a, required(positional("sha_a", "sha-a")));
  r.bind(args.sha_b, required(positional("sha_b", "sha-b")));
  // Left unset when absent, so the config choice is made during trial selection.
  r.bind(args.config,
         config_option(
             "Config to compare (default: the only config, if both records have exactly one)"));
  // The accuracy margin is read into a Rate, while the cost margin is a plain double.
  r.bind(args.accuracy_margin,
         accuracy_margin_option("Allowed accuracy drop before flagging WORSE"));
  r.bind(args.cost_margin,
         cost_margin_option("Allowed cost-per-success increase before flagging WORSE"));
  bind_store_args(r, args.store);
}

// The entry of a subcommand: its definition from its name, about text and bindings, and the
// reader of its record.
template <class Args, FieldBindings<Args> Bind>
constexpr SubcommandEntry<BaselineCommand> subcommand(CommandDefinition (*definition)()) {
  // Bind is a template argument, so the lambda needs no capture. read_fields fills an Args through
  // it, and the result converts to the BaselineCommand alternative of that type.
  return {definition, [](FieldReader& r) -> BaselineCommand { return read_fields(r, Bind); }};
}

// Each definition takes its argument list from the same bind function the reader uses, so the help
// and the parsed record describe the same arguments.
CommandDefinition save_definition() {
  return {.name = "save",
          .about =
              "Save results as the baseline for a commit. Run only for main-branch state, "
              "after the gate passed and the run completed",
          .args = argument_definitions(bind_save_args)};
}

CommandDefinition fetch_definition() {
  return {.name = "fetch",
          .about =
              "Write the nearest earlier baseline to a file. In a PR, searches from the merge "
              "base with the target branch",
          .args = argument_definitions(bind_fetch_args)};
}

CommandDefinition promote_definition() {
  return {.name = "promote",
          .about =
              "Promote results saved for a PR head (in a pending suite) to the merge commit, "
              "without re-running evals",
          .args = argument_definitions(bind_promote_args)};
}

CommandDefinition pin_definition() {
  return {
      .name = "pin",
      .about = "Pin a saved baseline as the anchor (e.g. at each release) to catch gradual drift",
      .args = argument_definitions(bind_pin_args)};
}

CommandDefinition list_definition() {
  return {.name = "list",
          .about = "List commits that have a saved baseline",
          .args = argument_definitions(bind_list_args)};
}

CommandDefinition prune_definition() {
  return {.name = "prune",
          .about =
              "Keep the N most recent saved baselines per suite (plus the pinned one, however "
              "old) and remove the rest. Never rewrites history: the branch stays "
              "append-only, so pruned commits remain reachable",
          .args = argument_definitions(bind_prune_args)};
}

CommandDefinition show_definition() {
  return {.name = "show",
          .about =
              "Show a saved baseline: commit, createdAt, source, trial count, and per-config "
              "metrics. <ref> is a SHA, \"pinned\" or \"latest\" (nearest to HEAD)",
          .args = argument_definitions(bind_show_args)};
}

CommandDefinition diff_definition() {
  return {.name = "diff",
          .about =
              "Compare two saved baselines with the paired regression test (same report as "
              "`gate --baseline`). <sha-a>/<sha-b> may also be \"pinned\" or \"latest\"",
          .args = argument_definitions(bind_diff_args)};
}

// The subcommands in the order of the help listing and of the BaselineCommand variant.
constexpr SubcommandEntry<BaselineCommand> kSubcommands[] = {
    subcommand<BaselineSaveArgs, bind_save_args>(save_definition),
    subcommand<BaselineFetchArgs, bind_fetch_args>(fetch_definition),
    subcommand<BaselinePromoteArgs, bind_promote_args>(promote_definition),
    subcommand<BaselinePinArgs, bind_pin_args>(pin_definition),
    subcommand<BaselineListArgs, bind_list_args>(list_definition),
    subcommand<BaselinePruneArgs, bind_prune_args>(prune_definition),
    subcommand<BaselineShowArgs, bind_show_args>(show_definition),
    subcommand<BaselineDiffArgs, bind_diff_args>(diff_definition),
};

}  // namespace

// The subcommand list comes from kSubcommands, the same table that read_baseline_args matches
// against.
CommandDefinition baseline_command_definition() {
  return {
      .name = "baseline",
      .about =
          "store and retrieve baseline eval results on a dedicated git branch (default: "
          "korvex/baselines)",
      .subcommands = subcommand_definitions(kSubcommands),
  };
}

BaselineArgs read_baseline_args(FieldReader& r) {
  // A missing match leaves command empty.
  auto command = r.subcommand(kSubcommands);
  // With no matched subcommand the record holds the variant's first alternative, an empty
  // BaselineSaveArgs.
  return BaselineArgs{command ? std::move(*command) : BaselineCommand{}};
}

}  // namespace korvex

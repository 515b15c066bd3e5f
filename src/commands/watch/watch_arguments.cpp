/*
 * Defines how `watch` reads its arguments. PollInterval::read validates the --interval text, and a
 * single binding function lists each argument together with the field it fills. That function
 * serves both watch_command_definition, from which the parser and help are set up, and
 * read_watch_args, which fills a WatchArgs from the matches, so the definitions and the record
 * cannot drift apart.
 */
#include "commands/watch/watch.h"

#include <fmt/format.h>

#include "commands/shared_arguments.h"
#include "records/checked_values.h"

namespace korvex {

std::expected<PollInterval, std::string> PollInterval::read(std::string_view text) {
  auto value = parse_count_value(text);
  // Text that is not a valid count fails with the count parser's own message, passed on unchanged.
  if (!value) return std::unexpected(std::move(value.error()));
  // Both bounds are inclusive: 10 and 3600000 are accepted, 9 fails as "less than" and 3600001
  // fails as "more than".
  if (*value < kMinimumIntervalMs) {
    return std::unexpected(
        fmt::format("{} is less than {} (the shortest interval); write the polling interval in "
                    "milliseconds, such as 1000",
                    quoted_value(text), kMinimumIntervalMs));
  }
  if (*value > kMaximumIntervalMs) {
    return std::unexpected(
        fmt::format("{} is more than {} (one hour); write the polling interval in milliseconds, "
                    "such as 1000",
                    quoted_value(text), kMaximumIntervalMs));
  }
  return PollInterval{*value};
}

namespace {

// The arguments of `watch` in the order of its help, each with the field it fills.
void bind_watch_args(FieldReader& r, WatchArgs& args) {
  r.bind(args.results,
         results_file_argument("JSONL results file the eval writes (one trial per line)"));
  ArgumentDefinition command =
      positional("command", "command", "Eval command to run and stop early (after `--`)");
  // Because the argument is multiple and trailing, it collects the wrapped command and its own
  // arguments as one list; an empty list means the results file is read once.
  command.multiple = true;
  command.trailing = true;
  r.bind(args.command, command);
  r.bind(args.reference,
         option("--reference", "file",
                "Earlier results (with taskIds) for the baseline and any cheaper models"));
  r.bind(args.min_acc,
         min_acc_option("Stop once the success rate is significantly below this (e.g. 0.85)"));
  r.bind(args.max_cost_per_success,
         max_cost_per_success_option(
             "Stop once cost per successful task is significantly above this (USD)"));
  r.bind(args.max_spend,
         option("--max-spend", "Hard budget: stop as soon as the run has spent this much (USD)"));
  r.bind(args.reference_format, format_option("--reference-format", "Reference file format"));
  r.bind(args.baseline_config,
         baseline_config_option(
             "Reference config treated as the baseline (default: the only reference config)"));
  r.bind(args.config,
         config_option("Candidate config in the results stream (default: first seen)"));
  r.bind(args.format, format_option("Format of each JSONL line"));
  r.bind(args.total_tasks,
         option("--total-tasks", "Size of the full suite, to estimate spend saved"));
  // The default texts are read like given values: "0.05" becomes the Probability, and "20"
  // replaces the zero member initializer of min_tasks whenever --min-tasks is absent.
  r.bind(args.alpha, with_default(option("--alpha", "Maximum false-stop probability"), "0.05"));
  r.bind(args.min_tasks,
         with_default(option("--min-tasks", "Never stop before this many shared tasks"), "20"));
  r.bind(args.stop_when_better,
         option("--stop-when-better",
                "Also stop once the candidate is significantly better than the baseline"));
  // The "1000" default matches PollInterval's own default and passes through PollInterval::read
  // like typed text.
  r.bind(args.interval,
         with_default(option("--interval",
                             "Polling interval in milliseconds while following a running command"),
                      "1000"));
  r.bind(args.json, json_option("Print the final decision as JSON"));
  r.bind(args.status_file,
         status_file_option(
             "Write { complete, action, candidateTrials, finishedAt } on exit; `complete` is true "
             "only if the wrapped command exited 0 and the run was never stopped. `baseline save "
             "--status-file` reads this to refuse partial runs"));
}

}  // namespace

CommandDefinition watch_command_definition() {
  // The arguments are built from bind_watch_args, so the help lists them in the order they are
  // bound.
  return {
      .name = "watch",
      .about =
          "early-stop an eval run once it falls below your thresholds, exceeds its budget, "
          "or is significantly worse than the baseline or a cheaper model. Reads JSONL "
          "results (one trial per line). With `-- <command>`, runs the eval and stops it "
          "early",
      .args = argument_definitions(bind_watch_args),
  };
}

WatchArgs read_watch_args(FieldReader& r) {
  // read_fields applies the same bindings to the parser's matches and returns the filled record.
  return read_fields(r, bind_watch_args);
}

}  // namespace korvex

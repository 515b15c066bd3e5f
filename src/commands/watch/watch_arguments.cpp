#include "commands/watch/watch.h"

#include "commands/shared_arguments.h"

namespace korvex {
namespace {

// The arguments of `watch` in the order of its help, each with the field it fills.
void bind_watch_args(FieldReader& r, WatchArgs& args) {
  r.bind(args.results,
         results_file_argument("JSONL results file the eval writes (one trial per line)"));
  r.bind(args.command, {.id = "command",
                        .value_name = "command",
                        .multiple = true,
                        .trailing = true,
                        .help = "Eval command to run and stop early (after `--`)"});
  r.bind(args.reference,
         text_option("reference", "--reference", "file",
                     "Earlier results (with taskIds) for the baseline and any cheaper models"));
  r.bind(args.min_acc,
         min_acc_option("Stop once the success rate is significantly below this (e.g. 0.85)"));
  r.bind(args.max_cost_per_success,
         max_cost_per_success_option(
             "Stop once cost per successful task is significantly above this (USD)"));
  r.bind(args.max_spend,
         amount_option("max_spend", "--max-spend",
                       "Hard budget: stop as soon as the run has spent this much (USD)"));
  r.bind(args.reference_format,
         format_option("reference_format", "--reference-format", "Reference file format"));
  r.bind(args.baseline_config,
         baseline_config_option(
             "Reference config treated as the baseline (default: the only reference config)"));
  r.bind(args.config,
         config_option("Candidate config in the results stream (default: first seen)"));
  r.bind(args.format, format_option("Format of each JSONL line"));
  r.bind(args.total_tasks, count_option("total_tasks", "--total-tasks",
                                        "Size of the full suite, to estimate spend saved"));
  r.bind(args.alpha,
         with_default(rate_option("alpha", "--alpha", "Maximum false-stop probability"), "0.05"));
  r.bind(args.min_tasks,
         with_default(count_option("min_tasks", "--min-tasks",
                                   "Never stop before this many shared tasks"),
                      "20"));
  r.bind(args.stop_when_better,
         flag_option("stop_when_better", "--stop-when-better",
                     "Also stop once the candidate is significantly better than the baseline"));
  r.bind(args.interval,
         {.id = "interval",
          .long_name = "--interval",
          .value_name = "ms",
          .kind = ValueKind::Interval,
          .default_text = "1000",
          .help = "Polling interval in milliseconds while following a running command"});
  r.bind(args.json, json_option("Print the final decision as JSON"));
  r.bind(args.status_file,
         status_file_option(
             "Write { complete, action, candidateTrials, finishedAt } on exit; `complete` is true "
             "only if the wrapped command exited 0 and the run was never stopped. `baseline save "
             "--status-file` reads this to refuse partial runs"));
}

}  // namespace

CommandDefinition watch_command_definition() {
  return {
      .name = "watch",
      .about = "early-stop an eval run once it falls below your thresholds, exceeds its budget, "
               "or is significantly worse than the baseline or a cheaper model. Reads JSONL "
               "results (one trial per line). With `-- <command>`, runs the eval and stops it "
               "early",
      .args = argument_definitions(bind_watch_args),
  };
}

WatchArgs read_watch_args(FieldReader& r) {
  return read_fields(r, bind_watch_args);
}

}  // namespace korvex

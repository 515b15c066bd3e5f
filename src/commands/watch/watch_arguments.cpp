#include "commands/watch/watch.h"

#include "commands/shared_arguments.h"

namespace korvex {
namespace {

std::vector<ArgumentDefinition> watch_args() {
  return {
      results_file_argument("JSONL results file the eval writes (one trial per line)"),
      {.id = "command",
       .value_name = "command",
       .multiple = true,
       .trailing = true,
       .help = "Eval command to run and stop early (after `--`)"},
      {.id = "reference",
       .long_name = "--reference",
       .value_name = "file",
       .help = "Earlier results (with taskIds) for the baseline and any cheaper models"},
      min_acc_option("Stop once the success rate is significantly below this (e.g. 0.85)"),
      max_cost_per_success_option(
          "Stop once cost per successful task is significantly above this (USD)"),
      {.id = "max_spend",
       .long_name = "--max-spend",
       .value_name = "number",
       .kind = ValueKind::Amount,
       .help = "Hard budget: stop as soon as the run has spent this much (USD)"},
      format_option("reference_format", "--reference-format", "Reference file format"),
      baseline_config_option(
          "Reference config treated as the baseline (default: the only reference config)"),
      config_option("Candidate config in the results stream (default: first seen)"),
      format_option("Format of each JSONL line"),
      {.id = "total_tasks",
       .long_name = "--total-tasks",
       .value_name = "number",
       .kind = ValueKind::Count,
       .help = "Size of the full suite, to estimate spend saved"},
      {.id = "alpha",
       .long_name = "--alpha",
       .value_name = "number",
       .kind = ValueKind::Rate,
       .default_text = "0.05",
       .help = "Maximum false-stop probability"},
      {.id = "min_tasks",
       .long_name = "--min-tasks",
       .value_name = "number",
       .kind = ValueKind::Count,
       .default_text = "20",
       .help = "Never stop before this many shared tasks"},
      {.id = "stop_when_better",
       .long_name = "--stop-when-better",
       .kind = ValueKind::Flag,
       .help = "Also stop once the candidate is significantly better than the baseline"},
      {.id = "interval",
       .long_name = "--interval",
       .value_name = "ms",
       .kind = ValueKind::Interval,
       .default_text = "1000",
       .help = "Polling interval in milliseconds while following a running command"},
      json_option("Print the final decision as JSON"),
      status_file_option(
          "Write { complete, action, candidateTrials, finishedAt } on exit; `complete` is true "
          "only if the wrapped command exited 0 and the run was never stopped. `baseline save "
          "--status-file` reads this to refuse partial runs"),
  };
}

}  // namespace

CommandDefinition watch_command_definition() {
  return {
      .name = "watch",
      .about = "early-stop an eval run once it falls below your thresholds, exceeds its budget, "
               "or is significantly worse than the baseline or a cheaper model. Reads JSONL "
               "results (one trial per line). With `-- <command>`, runs the eval and stops it "
               "early",
      .args = watch_args(),
  };
}

WatchArgs read_watch_args(FieldReader& r) {
  WatchArgs args;
  args.results = r.text("results");
  args.command = r.texts("command");
  args.reference = r.optional_text("reference");
  args.min_acc = r.optional_number("min_acc");
  args.max_cost_per_success = r.optional_number("max_cost_per_success");
  args.max_spend = r.optional_number("max_spend");
  args.reference_format = r.format("reference_format");
  args.baseline_config = r.optional_text("baseline_config");
  args.config = r.optional_text("config");
  args.format = r.format("format");
  args.total_tasks = r.optional_count("total_tasks");
  args.alpha = r.number("alpha");
  args.min_tasks = r.count("min_tasks");
  args.stop_when_better = r.flag("stop_when_better");
  args.interval = r.count("interval");
  args.json = r.flag("json");
  args.status_file = r.optional_text("status_file");
  return args;
}

}  // namespace korvex

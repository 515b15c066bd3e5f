#include "commands/prune_suite/prune_suite.h"

#include "commands/shared_arguments.h"

namespace korvex {
namespace {

std::vector<ArgumentDefinition> prune_suite_args() {
  return {
      result_files_argument(
          "eval_files", "Evaluation results file(s), directories, or wildcard patterns to prune"),
      {.id = "out",
       .long_name = "--out",
       .value_name = "path",
       .help = "Output file path to write the pruned & reordered benchmark dataset"},
      {.id = "min_pass",
       .long_name = "--min-pass",
       .value_name = "number",
       .kind = ValueKind::Rate,
       .default_text = "0.30",
       .help = "Minimum empirical pass rate to retain a task (default: 0.30)"},
      {.id = "max_pass",
       .long_name = "--max-pass",
       .value_name = "number",
       .kind = ValueKind::Rate,
       .default_text = "0.70",
       .help = "Maximum empirical pass rate to retain a task (default: 0.70)"},
      {.id = "by_entropy",
       .long_name = "--by-entropy",
       .value_name = "BY_ENTROPY",
       .kind = ValueKind::Boolean,
       .default_text = "true",
       .help = "Order retained tasks by descending Shannon information entropy"},
      min_trials_option("Minimum trials required per task to classify (default: 1)"),
      format_option("Evaluation file format (auto, promptfoo, langsmith, braintrust, deepeval, "
                    "csv, otel, korvex)"),
      json_option("Print machine-readable JSON summary and task classifications"),
  };
}

}  // namespace

CommandDefinition prune_suite_command_definition() {
  return {
      .name = "prune-suite",
      .hidden_aliases = {"prune"},
      .about = "prune low-signal tasks from evaluation suites and order remaining tasks by "
               "Shannon entropy",
      .args = prune_suite_args(),
  };
}

PruneSuiteArgs read_prune_suite_args(FieldReader& r) {
  PruneSuiteArgs args;
  args.eval_files = r.texts("eval_files");
  args.out = r.optional_text("out");
  args.min_pass = r.number("min_pass");
  args.max_pass = r.number("max_pass");
  args.by_entropy = r.boolean("by_entropy");
  args.min_trials = r.count("min_trials");
  args.format = r.format("format");
  args.json = r.flag("json");
  return args;
}

}  // namespace korvex

/*
 * Declares and reads the arguments of `prune-suite`. A single bind function both builds the
 * definition and fills the record. A refusal placed after the two pass-rate bounds checks them
 * against each other.
 */
#include "commands/prune_suite/prune_suite.h"

#include "analysis/suite_pruning.h"
#include "commands/shared_arguments.h"

namespace korvex {
namespace {

// The arguments of `prune-suite` in the order of its help, each with the field it fills.
void bind_prune_suite_args(FieldReader& r, PruneSuiteArgs& args) {
  r.bind(
      args.eval_files,
      result_files_argument(
          "eval_files", "Evaluation results file(s), directories, or wildcard patterns to prune"));
  r.bind(args.out, option("--out", "path",
                          "Output file path to write the pruned & reordered benchmark dataset"));
  // The defaults 0.30 and 0.70 keep tasks whose pass rate falls between them.
  r.bind(args.min_pass,
         with_default(
             option("--min-pass", "Minimum empirical pass rate to retain a task (default: 0.30)"),
             "0.30"));
  r.bind(args.max_pass,
         with_default(
             option("--max-pass", "Maximum empirical pass rate to retain a task (default: 0.70)"),
             "0.70"));
  // The lambda captures the record by reference, so it sees both bounds as they were read. It sits
  // after both bind calls so that neither field is still unset.
  r.refuse([&] {
    return pass_rate_bounds_refusal(args.min_pass, args.max_pass, "--min-pass", "--max-pass");
  });
  // Ordering by entropy is on unless --by-entropy is given a false value.
  r.bind(args.by_entropy,
         with_default(option("--by-entropy", "BY_ENTROPY",
                             "Order retained tasks by descending Shannon information entropy"),
                      "true"));
  r.bind(args.min_trials,
         min_trials_option("Minimum trials required per task to classify (default: 1)"));
  r.bind(args.format,
         format_option("Evaluation file format (auto, promptfoo, langsmith, braintrust, deepeval, "
                       "csv, otel, korvex)"));
  r.bind(args.json, json_option("Print machine-readable JSON summary and task classifications"));
}

}  // namespace

CommandDefinition prune_suite_command_definition() {
  return {
      .name = "prune-suite",
      .hidden_aliases = {"prune"},
      .about =
          "prune low-signal tasks from evaluation suites and order remaining tasks by "
          "Shannon entropy",
      .args = argument_definitions(bind_prune_suite_args),
  };
}

PruneSuiteArgs read_prune_suite_args(FieldReader& r) {
  return read_fields(r, bind_prune_suite_args);
}

}  // namespace korvex

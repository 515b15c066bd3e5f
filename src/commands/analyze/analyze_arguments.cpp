/*
 * Declares the arguments of analyze once, in bind_analyze_args. That one list builds the command
 * definition the parser and the help use, and also reads the parsed matches into AnalyzeArgs.
 * Adding or reordering an argument there therefore changes the help and the record together.
 */
#include "commands/analyze/analyze.h"

#include "commands/shared_arguments.h"

namespace korvex {
namespace {

// The arguments of `analyze` in the order of its help, each with the field it fills.
void bind_analyze_args(FieldReader& r, AnalyzeArgs& args) {
  r.bind(args.files, result_files_argument(
                         "files", "Evaluation results file(s), directories, or wildcard patterns"));
  r.bind(args.format, format_option());
  r.bind(args.min_acc, min_acc_option("Minimum acceptable accuracy/success rate (e.g. 0.85)"));
  r.bind(args.max_cost, option("--max-cost", "Maximum cost per successful task in USD"));
  r.bind(args.three_d,
         option("--3d", "true 3D Pareto frontier optimization (Cost, Accuracy, Latency)"));
  r.bind(args.confidence,
         option("--confidence", "use the Wilson 95% lower bound for statistical certainty"));
  r.bind(args.min_sample, option("--min-sample", "Minimum trial sample count threshold"));
  r.bind(args.json, json_option("Output raw analysis results as JSON"));
  r.bind(args.reprice,
         reprice_option("Recompute costUsd from token counts using the pricing catalog (+ "
                        "./korvex.pricing.json)"));
  r.bind(args.as_of, as_of_option());
  r.bind(args.by_step,
         option("--by-step",
                "Break down costs and token spend by step / role across multi-step flows"));
  r.bind(args.pricing_file, pricing_file_option());
}

}  // namespace

CommandDefinition analyze_command_definition() {
  // The designated initializers leave every other CommandDefinition member at its default.
  return {
      .name = "analyze",
      .about =
          "Analyze evaluation trials, compute the Pareto Frontier, and print optimization "
          "recommendations",
      .args = argument_definitions(bind_analyze_args),
  };
}

AnalyzeArgs read_analyze_args(FieldReader& r) {
  // Runs the same bindings the definition was built from, so each field is read from the argument
  // that was declared for it.
  return read_fields(r, bind_analyze_args);
}

}  // namespace korvex

#include "commands/analyze/analyze.h"

#include "commands/shared_arguments.h"

namespace korvex {
namespace {

std::vector<ArgumentDefinition> analyze_args() {
  return {
      result_files_argument("files",
                            "Evaluation results file(s), directories, or wildcard patterns"),
      format_option(),
      min_acc_option("Minimum acceptable accuracy/success rate (e.g. 0.85)"),
      {.id = "max_cost",
       .long_name = "--max-cost",
       .value_name = "number",
       .kind = ValueKind::Amount,
       .help = "Maximum cost per task in USD"},
      {.id = "three_d",
       .long_name = "--3d",
       .kind = ValueKind::Flag,
       .help = "true 3D Pareto frontier optimization (Cost, Accuracy, Latency)"},
      {.id = "confidence",
       .long_name = "--confidence",
       .kind = ValueKind::Flag,
       .help = "use the Wilson 95% lower bound for statistical certainty"},
      {.id = "min_sample",
       .long_name = "--min-sample",
       .value_name = "number",
       .kind = ValueKind::Count,
       .help = "Minimum trial sample count threshold"},
      json_option("Output raw analysis results as JSON"),
      reprice_option("Recompute costUsd from token counts using the pricing catalog (+ "
                     "./korvex.pricing.json)"),
      as_of_option(),
      {.id = "by_step",
       .long_name = "--by-step",
       .kind = ValueKind::Flag,
       .help = "Break down costs and token spend by step / role across multi-step flows"},
      pricing_file_option(),
  };
}

}  // namespace

CommandDefinition analyze_command_definition() {
  return {
      .name = "analyze",
      .about = "Analyze evaluation trials, compute the Pareto Frontier, and print optimization "
               "recommendations",
      .args = analyze_args(),
  };
}

AnalyzeArgs read_analyze_args(FieldReader& r) {
  AnalyzeArgs args;
  args.files = r.texts("files");
  args.format = r.format("format");
  args.min_acc = r.optional_number("min_acc");
  args.max_cost = r.optional_number("max_cost");
  args.three_d = r.flag("three_d");
  args.confidence = r.flag("confidence");
  args.min_sample = r.optional_count("min_sample");
  args.json = r.flag("json");
  args.reprice = r.flag("reprice");
  args.as_of = r.optional_text("as_of");
  args.by_step = r.flag("by_step");
  args.pricing_file = r.optional_text("pricing_file");
  return args;
}

}  // namespace korvex

// The table of the program's commands, in the order of the help listing: one
// line per command folder.

#include "cli/command_table.h"

#include "commands/analyze/analyze.h"
#include "commands/baseline/baseline.h"
#include "commands/ci/ci.h"
#include "commands/gate/gate.h"
#include "commands/pricing/pricing.h"
#include "commands/prune_suite/prune_suite.h"
#include "commands/watch/watch.h"

namespace korvex {
namespace {

// The order of the entries is the order of the help listing. Each entry ties a command's
// definition to the reader that fills its argument record and to the handler that runs it.
constexpr CommandEntry kCommands[] = {
    command_entry<read_analyze_args, run_analyze_command>(analyze_command_definition),
    command_entry<read_gate_args, run_gate_command>(gate_command_definition),
    command_entry<read_ci_args, run_ci_command>(ci_command_definition),
    command_entry<read_pricing_args, run_pricing_command>(pricing_command_definition),
    command_entry<read_pricing_gpu_args, run_pricing_gpu_command>(pricing_gpu_command_definition),
    command_entry<read_pricing_set_args, run_pricing_set_command>(pricing_set_command_definition),
    command_entry<read_watch_args, run_watch_command>(watch_command_definition),
    command_entry<read_baseline_args, run_baseline_command>(baseline_command_definition),
    command_entry<read_prune_suite_args, run_prune_suite_command>(prune_suite_command_definition),
};

}  // namespace

std::span<const CommandEntry> command_table() {
  // The span views a constant array, so it stays valid for the whole life of the program.
  return kCommands;
}

ProgramDescription program_description() {
  // The after-help text lists the exit codes: 0 pass, 1 gate failed or error, 2 usage error, and 3
  // when watch stopped the run early.
  return {
      .about = "Korvex: AI Cost-per-Successful-Task FinOps & Pareto Frontier Optimizer",
      .after_help =
          "Docs: https://docs.korvex.dev · Exit codes: 0 pass, 1 gate failed or error, "
          "2 usage error, 3 watch stopped the run early.",
  };
}

}  // namespace korvex

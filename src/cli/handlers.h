#pragma once

// The subcommand handlers. Each takes its argument record, prints its own
// output and failures, and returns the exit code.

#include <string_view>

#include "cli/arguments.h"

namespace korvex {

int run_analyze_command(const AnalyzeArgs& args);
int run_gate_command(const GateArgs& args);
int run_ci_command(const CiArgs& args);
int run_pricing_command(const PricingArgs& args);
int run_pricing_gpu_command(const PricingGpuArgs& args);
int run_pricing_set_command(const PricingSetArgs& args);
int run_watch_command(const WatchArgs& args);
int run_baseline_command(const BaselineArgs& args);
int run_prune_suite_command(const PruneSuiteArgs& args);

// Reports a subcommand whose handler is not built yet: one red line on
// standard error. Returns 1.
int report_command_not_built(std::string_view command_name);

}  // namespace korvex

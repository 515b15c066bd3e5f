#pragma once

// The subcommand handlers. Each takes its argument record, prints its own
// output and failures, and returns the exit code.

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

}  // namespace korvex

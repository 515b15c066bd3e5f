#pragma once

// The pieces that the `baseline` subcommands share, and the subcommands
// themselves; run_baseline_command (baseline.h) dispatches to them. Save,
// list, show and diff are in baseline_command.cpp, the ones that export a
// baseline or change the branch (fetch, pin, promote, prune) in
// baseline_command_changes.cpp.

#include <string>
#include <string_view>

#include "baseline/store_settings.h"
#include "commands/baseline/baseline.h"

namespace korvex {

// Prints "CONTEXT: MESSAGE" in red on standard error, each further line of the message (git's
// own output says more than one) on a line of its own after "  | ", every line with its control
// and bidirectional characters shown visibly (it may quote paths, names, git's own messages).
void report_store_failure(std::string_view context, std::string_view message);

// The store options of a subcommand: remote, branch and suite from its
// arguments, the working directory left to the store (the current one).
StoreOptions store_options_from_args(const StoreArgs& store);

int run_baseline_save(const BaselineSaveArgs& args);
int run_baseline_list(const BaselineListArgs& args);
int run_baseline_show(const BaselineShowArgs& args);
int run_baseline_diff(const BaselineDiffArgs& args);
int run_baseline_fetch(const BaselineFetchArgs& args);
int run_baseline_pin(const BaselinePinArgs& args);
int run_baseline_promote(const BaselinePromoteArgs& args);
int run_baseline_prune(const BaselinePruneArgs& args);

}  // namespace korvex

#pragma once

// The `watch` command as the dispatcher sees it: the argument record a
// successful parse fills, the definition the parser and the help are set up
// from, the reader that fills the record from the matches, and the handler.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_definitions.h"
#include "cli/field_reader.h"
#include "importers/input_format.h"

namespace korvex {

struct WatchArgs {
  std::string results;
  // The wrapped evaluation command and its own arguments; empty when `watch`
  // only reads the results file once.
  std::vector<std::string> command;
  std::optional<std::string> reference;
  std::optional<double> min_acc;
  std::optional<double> max_cost_per_success;
  std::optional<double> max_spend;
  InputFormat reference_format = InputFormat::Auto;
  std::optional<std::string> baseline_config;
  std::optional<std::string> config;
  InputFormat format = InputFormat::Auto;
  std::optional<std::uint64_t> total_tasks;
  double alpha = 0;
  std::uint64_t min_tasks = 0;
  bool stop_when_better = false;
  std::uint64_t interval = 0;
  bool json = false;
  std::optional<std::string> status_file;

  bool operator==(const WatchArgs&) const = default;
};

// The definition of `watch`: its name, about text and arguments.
CommandDefinition watch_command_definition();

WatchArgs read_watch_args(FieldReader& r);

// Runs `watch`: prints its output and failures, and returns the exit code.
int run_watch_command(const WatchArgs& args);

}  // namespace korvex

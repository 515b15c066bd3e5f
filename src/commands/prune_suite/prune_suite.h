#pragma once

// The `prune-suite` command as the dispatcher sees it: the argument record a
// successful parse fills, the definition the parser and the help are set up
// from, the reader that fills the record from the matches, and the handler.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_definitions.h"
#include "cli/field_reader.h"
#include "importers/input_format.h"
#include "records/checked_values.h"

namespace korvex {

struct PruneSuiteArgs {
  std::vector<std::string> eval_files;
  std::optional<std::string> out;
  Rate min_pass;
  Rate max_pass;
  TrueOrFalse by_entropy{true};
  std::uint64_t min_trials = 0;
  InputFormat format = InputFormat::Auto;
  bool json = false;

  bool operator==(const PruneSuiteArgs&) const = default;
};

// The definition of `prune-suite`: its name, about text and arguments.
CommandDefinition prune_suite_command_definition();

PruneSuiteArgs read_prune_suite_args(FieldReader& r);

// Runs `prune-suite`: prints its output and failures, and returns the exit code.
int run_prune_suite_command(const PruneSuiteArgs& args);

}  // namespace korvex

#pragma once

// The `gate` command as the dispatcher sees it: the argument record a
// successful parse fills, the definition the parser and the help are set up
// from, the reader that fills the record from the matches, and the handler.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_definitions.h"
#include "cli/field_reader.h"
#include "commands/shared_arguments.h"
#include "importers/input_format.h"
#include "records/checked_values.h"

namespace korvex {

struct GateArgs {
  std::vector<std::string> files;
  std::string config;
  InputFormat format = InputFormat::Auto;
  Rate min_acc;
  std::optional<Amount> max_cost_per_success;
  std::optional<std::string> baseline;
  std::optional<std::string> baseline_config;
  InputFormat baseline_format = InputFormat::Auto;
  Rate accuracy_margin;
  double cost_margin = 0;
  bool strict = false;
  bool allow_missing_baseline = false;
  std::optional<std::string> anchor;
  Rate anchor_accuracy_margin;
  double anchor_cost_margin = 0;
  GatingArgs gating;
  RepricingArgs pricing;

  bool operator==(const GateArgs&) const = default;
};

// The definition of `gate`: its name, about text and arguments.
CommandDefinition gate_command_definition();

GateArgs read_gate_args(FieldReader& r);

// Runs `gate`: prints its output and failures, and returns the exit code.
int run_gate_command(const GateArgs& args);

}  // namespace korvex

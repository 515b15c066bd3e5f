#pragma once

// The `pricing`, `pricing:gpu` and `pricing:set` commands as the dispatcher
// sees them: the argument records a successful parse fills, the definitions the
// parser and the help are set up from, the readers that fill the records from
// the matches, and the handlers.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_definitions.h"
#include "cli/field_reader.h"
#include "importers/input_format.h"

namespace korvex {

struct PricingArgs {
  std::optional<std::string> file;
  bool sync = false;
  std::optional<std::string> source;
  std::optional<std::string> as_of;
  bool json = false;

  bool operator==(const PricingArgs&) const = default;
};

struct PricingGpuArgs {
  std::string cluster;
  std::string model;
  double hourly_cost = 0;
  double tokens_per_sec = 0;
  double utilization = 0;
  std::string provider;
  std::string file;

  bool operator==(const PricingGpuArgs&) const = default;
};

struct PricingSetArgs {
  std::string model;
  std::string provider;
  double prompt = 0;
  double completion = 0;
  std::optional<double> cached;
  std::optional<double> reasoning;
  // Tokens; a count, at most the largest signed 64-bit integer.
  std::uint64_t context = 0;
  std::string file;

  bool operator==(const PricingSetArgs&) const = default;
};

// The definition of `pricing`: its name, about text and arguments.
CommandDefinition pricing_command_definition();

// The definition of `pricing:gpu`: its name, about text and arguments.
CommandDefinition pricing_gpu_command_definition();

// The definition of `pricing:set`: its name, about text and arguments.
CommandDefinition pricing_set_command_definition();

PricingArgs read_pricing_args(FieldReader& r);

PricingGpuArgs read_pricing_gpu_args(FieldReader& r);

PricingSetArgs read_pricing_set_args(FieldReader& r);

// Runs `pricing`: prints its output and failures, and returns the exit code.
int run_pricing_command(const PricingArgs& args);

// Runs `pricing:gpu`: prints its output and failures, and returns the exit code.
int run_pricing_gpu_command(const PricingGpuArgs& args);

// Runs `pricing:set`: prints its output and failures, and returns the exit code.
int run_pricing_set_command(const PricingSetArgs& args);

}  // namespace korvex

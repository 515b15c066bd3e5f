#pragma once

// The `pricing`, `pricing:gpu` and `pricing:set` commands as the dispatcher
// sees them: the argument records a successful parse fills, the definitions the
// parser and the help are set up from, the readers that fill the records from
// the matches, and the handlers.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_definitions.h"
#include "cli/field_reader.h"
#include "importers/input_format.h"
#include "records/checked_values.h"

namespace korvex {

// The model a rate is saved for: any text but the empty one, which would
// save a rate that no trial matches.
struct ModelName {
  std::string text;

  operator const std::string&() const { return text; }
  bool operator==(const ModelName&) const = default;

  static constexpr std::string_view value_name = "model";

  // Fails with "the model name is empty; write the model identifier, such as gpt-4o".
  static std::expected<ModelName, std::string> read(std::string_view text);
};

// A GPU cluster's sustained throughput in tokens per second: more than 0, or
// every price would be $0 and the model would look free.
struct TokensPerSecond : NumberInRange<TokensPerSecond> {
  static constexpr std::string_view form =
      "write the sustained throughput in tokens per second, such as 2500";
  // "is not more than 0; write the sustained throughput ...".
  static std::optional<std::string> range_fault(double value);
};

// The share of the time a GPU cluster is busy, in percent: more than 0 and at
// most 100.
struct UtilizationPercent : NumberInRange<UtilizationPercent> {
  static constexpr std::string_view form = "write the utilization in percent, such as 80 for 80%";
  // "is not more than 0; ..." or "is more than 100; ...".
  static std::optional<std::string> range_fault(double value);
};

// A utilization of at most this many percent was most likely written as a
// fraction (0.8 for 80%); it is taken as written, with a warning.
inline constexpr double kUtilizationFractionLimit = 1;

struct PricingArgs {
  std::optional<std::string> file;
  bool sync = false;
  std::optional<std::string> source;
  std::optional<Date> as_of;
  bool json = false;

  bool operator==(const PricingArgs&) const = default;
};

struct PricingGpuArgs {
  std::string cluster;
  ModelName model;
  Amount hourly_cost;
  TokensPerSecond tokens_per_sec;
  UtilizationPercent utilization;
  std::string provider;
  std::string file;

  bool operator==(const PricingGpuArgs&) const = default;
};

struct PricingSetArgs {
  ModelName model;
  std::string provider;
  Amount prompt;
  Amount completion;
  std::optional<Amount> cached;
  std::optional<Amount> reasoning;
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

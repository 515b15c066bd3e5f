#pragma once

// The `watch` command as the dispatcher sees it: the argument record a
// successful parse fills, the definition the parser and the help are set up
// from, the reader that fills the record from the matches, and the handler.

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

// The shortest and the longest polling interval of `--interval`, in
// milliseconds: polling more often only burns processor time, and an hour
// between looks no longer follows a run.
inline constexpr std::uint64_t kMinimumIntervalMs = 10;
inline constexpr std::uint64_t kMaximumIntervalMs = 3600000;

// How long `watch` waits between looks at a running command: milliseconds
// from kMinimumIntervalMs to kMaximumIntervalMs.
struct PollInterval {
  std::uint64_t ms = 1000;

  constexpr operator std::uint64_t() const { return ms; }
  bool operator==(const PollInterval&) const = default;

  static constexpr std::string_view value_name = "ms";

  // Fails with "\"5\" is less than 10 (the shortest interval); write the polling interval in
  // milliseconds, such as 1000", and likewise above the longest.
  static std::expected<PollInterval, std::string> read(std::string_view text);
};

struct WatchArgs {
  std::string results;
  // The wrapped evaluation command and its own arguments; empty when `watch`
  // only reads the results file once.
  std::vector<std::string> command;
  std::optional<std::string> reference;
  std::optional<Rate> min_acc;
  std::optional<Amount> max_cost_per_success;
  std::optional<Amount> max_spend;
  InputFormat reference_format = InputFormat::Auto;
  std::optional<std::string> baseline_config;
  std::optional<std::string> config;
  InputFormat format = InputFormat::Auto;
  std::optional<std::uint64_t> total_tasks;
  Probability alpha;
  std::uint64_t min_tasks = 0;
  bool stop_when_better = false;
  PollInterval interval;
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

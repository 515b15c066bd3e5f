#pragma once

// The `baseline` and its subcommands commands as the dispatcher sees them: the
// argument records a successful parse fills, the definitions the parser and the
// help are set up from, the readers that fill the records from the matches, and
// the handlers.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "cli/command_definitions.h"
#include "cli/field_reader.h"
#include "importers/input_format.h"
#include "records/checked_values.h"

namespace korvex {

// The baseline store options that every `baseline` subcommand accepts.
struct StoreArgs {
  std::string suite;
  std::string branch;
  std::string remote;

  bool operator==(const StoreArgs&) const = default;
};

struct BaselineSaveArgs {
  std::string results;
  std::optional<std::string> sha;
  InputFormat format = InputFormat::Auto;
  std::string strategy;
  std::uint64_t min_trials = 0;
  std::optional<std::string> status_file;
  std::optional<std::uint64_t> expected_tasks;
  StoreArgs store;

  bool operator==(const BaselineSaveArgs&) const = default;
};

struct BaselineFetchArgs {
  std::string out;
  std::optional<std::string> base;
  std::uint64_t combine = 0;
  std::uint64_t max_depth = 0;
  bool pinned = false;
  bool allow_missing = false;
  StoreArgs store;

  bool operator==(const BaselineFetchArgs&) const = default;
};

struct BaselinePromoteArgs {
  std::string from_sha;
  std::string to;
  std::optional<std::string> from_suite;
  StoreArgs store;

  bool operator==(const BaselinePromoteArgs&) const = default;
};

struct BaselinePinArgs {
  std::string sha;
  StoreArgs store;

  bool operator==(const BaselinePinArgs&) const = default;
};

struct BaselineListArgs {
  StoreArgs store;

  bool operator==(const BaselineListArgs&) const = default;
};

struct BaselinePruneArgs {
  // Signed so that a negative count reaches the handler's own check.
  std::int64_t keep = 0;
  bool dry_run = false;
  StoreArgs store;

  bool operator==(const BaselinePruneArgs&) const = default;
};

struct BaselineShowArgs {
  std::string reference;
  bool json = false;
  StoreArgs store;

  bool operator==(const BaselineShowArgs&) const = default;
};

struct BaselineDiffArgs {
  std::string sha_a;
  std::string sha_b;
  std::optional<std::string> config;
  Rate accuracy_margin;
  double cost_margin = 0;
  StoreArgs store;

  bool operator==(const BaselineDiffArgs&) const = default;
};

// The `baseline` subcommands, in the order of the help listing.
using BaselineCommand =
    std::variant<BaselineSaveArgs, BaselineFetchArgs, BaselinePromoteArgs, BaselinePinArgs,
                 BaselineListArgs, BaselinePruneArgs, BaselineShowArgs, BaselineDiffArgs>;

struct BaselineArgs {
  BaselineCommand command;

  bool operator==(const BaselineArgs&) const = default;
};

// The definition of `baseline`: its name, about text and subcommands.
CommandDefinition baseline_command_definition();
BaselineArgs read_baseline_args(FieldReader& r);

// Runs `baseline`: prints its output and failures, and returns the exit code.
int run_baseline_command(const BaselineArgs& args);

}  // namespace korvex

#pragma once

// The `ci` command as the dispatcher sees it: the argument record a successful
// parse fills, the definition the parser and the help are set up from, the
// reader that fills the record from the matches, and the handler.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ci/baseline_save_plan.h"
#include "ci/ci_options.h"
#include "cli/command_definitions.h"
#include "cli/field_reader.h"
#include "commands/shared_arguments.h"
#include "importers/input_format.h"
#include "records/checked_values.h"

namespace korvex {

// The possible values of the enumerated `ci` options, in the order of the
// enumerators.
template <>
struct OptionValue<BaselineMode> {
  static const std::array<PossibleValue, 3> choices;
};

template <>
struct OptionValue<BaselineStrategy> {
  static const std::array<PossibleValue, 3> choices;
};

template <>
struct OptionValue<PrCommentMode> {
  static const std::array<PossibleValue, 3> choices;
};

struct CiArgs {
  std::vector<std::string> files;
  InputFormat format = InputFormat::Auto;
  Rate min_acc;
  std::optional<Amount> max_cost_per_success;
  std::optional<std::string> config;
  std::optional<BaselineMode> baseline;
  std::optional<std::string> baseline_file;
  std::string baseline_suite;
  std::optional<std::string> baseline_config;
  Rate accuracy_margin;
  double cost_margin = 0;
  bool strict = false;
  bool save_baseline = false;
  std::optional<BaselineStrategy> baseline_strategy;
  std::uint64_t min_trials = 0;
  std::optional<std::uint64_t> expected_tasks;
  std::optional<std::string> status_file;
  PrCommentMode pr_comment = PrCommentMode::Auto;
  std::optional<std::string> report;
  GatingArgs gating;
  RepricingArgs pricing;

  bool operator==(const CiArgs&) const = default;
};

// The definition of `ci`: its name, about text and arguments.
CommandDefinition ci_command_definition();

CiArgs read_ci_args(FieldReader& r);

// Runs `ci`: prints its output and failures, and returns the exit code.
int run_ci_command(const CiArgs& args);

}  // namespace korvex

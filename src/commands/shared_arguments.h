#pragma once

// The argument definitions that several commands share, each written once:
// the commands pass their own help text, and adjust a default or make an
// argument required where they differ. Also the option groups that `gate`
// and `ci` share, each read into one sub-record, and how the option values
// of the shared types that do not read themselves are read.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ci/gating_mode.h"
#include "cli/command_definitions.h"
#include "cli/field_reader.h"
#include "importers/input_format.h"
#include "records/checked_values.h"

namespace korvex {

// An input format name, exactly as parse_input_format takes it.
template <>
struct OptionValue<InputFormat> {
  static constexpr auto parse = parse_input_format;
};

// The gating modes, with the help of each.
template <>
struct OptionValue<GatingMode> {
  static const std::array<PossibleValue, 3> choices;
};

// The gating options of `gate` and `ci`: --gating-mode and --informational.
struct GatingArgs {
  std::optional<GatingMode> mode;
  bool informational = false;

  bool operator==(const GatingArgs&) const = default;
};

// The re-pricing options of `gate` and `ci`: --reprice, --as-of and
// --pricing-file.
struct RepricingArgs {
  bool reprice = false;
  std::optional<Date> as_of;
  std::optional<std::string> pricing_file;

  bool operator==(const RepricingArgs&) const = default;
};

// An option by its long name ("--min-acc"), which also gives its identifier
// ("min-acc"), with its help; the field it fills decides whether it takes a
// value and how the value is read. The value name shown in help is the one
// given, else that of the field's value type.
ArgumentDefinition option(std::string_view long_name, std::string_view help);
ArgumentDefinition option(std::string_view long_name, std::string_view value_name,
                          std::string_view help);

// A positional argument: its identifier, the value name shown in help and
// usage, and its help.
ArgumentDefinition positional(std::string_view id, std::string_view value_name,
                              std::string_view help = {});

// The argument made required.
template <class Arg>
Arg required(Arg arg) {
  arg.required = true;
  return arg;
}

// The argument with a default, read like a given value when absent.
template <class Arg>
Arg with_default(Arg arg, std::string_view default_text) {
  arg.default_text = std::string(default_text);
  return arg;
}

// An option whose value may begin with a hyphen ("--keep -1").
template <class Arg>
Arg with_hyphen_values(Arg arg) {
  arg.hyphen_values = true;
  return arg;
}

// One or more evaluation results files, directories or patterns (positional).
ArgumentDefinition result_files_argument(std::string_view id, std::string_view help);

// One results file (positional, required).
ArgumentDefinition results_file_argument(std::string_view help);

// The options that several commands share, each declared with the type of its
// value: a command binds it to a field of that type.

// --format and its relatives (--baseline-format, ...): an input format,
// "auto" by default.
TypedArgument<InputFormat> format_option(std::string_view help);
TypedArgument<InputFormat> format_option();  // with the help that lists the formats
TypedArgument<InputFormat> format_option(std::string_view long_name, std::string_view help);

TypedArgument<bool> json_option(std::string_view help);
TypedArgument<std::string> config_option(std::string_view help);
TypedArgument<std::string> baseline_config_option(std::string_view help);
TypedArgument<Rate> min_acc_option(std::string_view help);
TypedArgument<Amount> max_cost_per_success_option(std::string_view help);
TypedArgument<Rate> accuracy_margin_option(std::string_view help);  // 0.02 by default
TypedArgument<double> cost_margin_option(std::string_view help);    // 0.1 by default
TypedArgument<bool> strict_option(std::string_view help);
TypedArgument<std::uint64_t> min_trials_option(std::string_view help);  // 1 by default
TypedArgument<std::uint64_t> expected_tasks_option(std::string_view help);
TypedArgument<std::string> status_file_option(std::string_view help);
TypedArgument<bool> reprice_option(std::string_view help);
TypedArgument<Date> as_of_option(std::string_view help);
TypedArgument<Date> as_of_option();  // re-pricing as of a date
TypedArgument<std::string> pricing_file_option();
TypedArgument<std::string> provider_option(std::string_view help);

// --file of the pricing commands: the custom pricing file to read, or the one
// a rate is saved to (the default help and default path).
TypedArgument<std::string> pricing_commands_file_option(std::string_view help);
TypedArgument<std::string> pricing_commands_file_option();

// The options of the gating commands, after their own arguments: --reprice
// (with the command's help), --as-of, --gating-mode, --informational and
// --pricing-file, in this order.
void bind_gating_and_pricing_options(FieldReader& r, GatingArgs& gating, RepricingArgs& pricing,
                                     std::string_view reprice_help);

}  // namespace korvex

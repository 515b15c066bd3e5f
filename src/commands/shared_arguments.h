#pragma once

// The argument definitions that several commands share, each written once:
// the commands pass their own help text, and adjust a default or make an
// argument required where they differ. Also the option groups that `gate`
// and `ci` share, each read into one sub-record, and how the option values
// of the shared types are read.

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ci/gating_mode.h"
#include "cli/command_definitions.h"
#include "cli/field_reader.h"
#include "importers/input_format.h"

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
  std::optional<std::string> as_of;
  std::optional<std::string> pricing_file;

  bool operator==(const RepricingArgs&) const = default;
};

// An option of each kind, its value named "number" where it takes a number;
// the building blocks of the commands' own options.
ArgumentDefinition text_option(std::string_view id, std::string_view long_name,
                               std::string_view value_name, std::string_view help);
ArgumentDefinition flag_option(std::string_view id, std::string_view long_name,
                               std::string_view help);
ArgumentDefinition number_option(std::string_view id, std::string_view long_name,
                                 std::string_view help);
ArgumentDefinition rate_option(std::string_view id, std::string_view long_name,
                               std::string_view help);
ArgumentDefinition amount_option(std::string_view id, std::string_view long_name,
                                 std::string_view help);
ArgumentDefinition count_option(std::string_view id, std::string_view long_name,
                                std::string_view help);

// The argument made required.
ArgumentDefinition required(ArgumentDefinition arg);

// The argument with a default, converted by its value parser when absent.
ArgumentDefinition with_default(ArgumentDefinition arg, std::string_view default_text);

// One or more evaluation results files, directories or patterns (positional).
ArgumentDefinition result_files_argument(std::string_view id, std::string_view help);

// One results file (positional, required).
ArgumentDefinition results_file_argument(std::string_view help);

// --format and its relatives (--baseline-format, ...): an input format,
// "auto" by default.
ArgumentDefinition format_option(std::string_view help);
ArgumentDefinition format_option();  // with the help that lists the formats
ArgumentDefinition format_option(std::string_view id, std::string_view long_name,
                                 std::string_view help);

ArgumentDefinition json_option(std::string_view help);
ArgumentDefinition config_option(std::string_view help);
ArgumentDefinition baseline_config_option(std::string_view help);
ArgumentDefinition min_acc_option(std::string_view help);
ArgumentDefinition max_cost_per_success_option(std::string_view help);
ArgumentDefinition accuracy_margin_option(std::string_view help);  // 0.02 by default
ArgumentDefinition cost_margin_option(std::string_view help);      // 0.1 by default
ArgumentDefinition strict_option(std::string_view help);
ArgumentDefinition min_trials_option(std::string_view help);  // 1 by default
ArgumentDefinition expected_tasks_option(std::string_view help);
ArgumentDefinition status_file_option(std::string_view help);
ArgumentDefinition reprice_option(std::string_view help);
ArgumentDefinition as_of_option(std::string_view help);
ArgumentDefinition as_of_option();  // re-pricing as of a date
ArgumentDefinition pricing_file_option();
ArgumentDefinition model_option(std::string_view help);  // required
ArgumentDefinition provider_option(std::string_view help);

// --file of the pricing commands: the custom pricing file to read, or the one
// a rate is saved to (the default help and default path).
ArgumentDefinition pricing_commands_file_option(std::string_view help);
ArgumentDefinition pricing_commands_file_option();

// The options of the gating commands, after their own arguments: --reprice
// (with the command's help), --as-of, --gating-mode, --informational and
// --pricing-file, in this order.
void bind_gating_and_pricing_options(FieldReader& r, GatingArgs& gating, RepricingArgs& pricing,
                                     std::string_view reprice_help);

}  // namespace korvex

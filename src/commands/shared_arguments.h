#pragma once

// The argument definitions that several commands share, each written once:
// the commands pass their own help text, and adjust a default or make an
// argument required where they differ.

#include <optional>
#include <string_view>
#include <vector>

#include "cli/command_definitions.h"

namespace korvex {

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

// The arguments followed by the options of the gating commands: --reprice
// (with its help), --as-of, --gating-mode, --informational, --pricing-file.
std::vector<ArgumentDefinition> with_gating_and_pricing_args(std::vector<ArgumentDefinition> args,
                                                             std::string_view reprice_help);

}  // namespace korvex

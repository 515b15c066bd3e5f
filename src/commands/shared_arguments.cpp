/*
 * Builds the argument definitions that several commands share, so each option's long name, value
 * name, default and help text are written once. The option overloads derive an option's identifier
 * from its long name. The typed helpers wrap those definitions in typed_argument so that the field
 * they bind to must have the matching value type. required and with_default adjust a definition
 * where a command differs. bind_gating_and_pricing_options binds the gating and re-pricing groups
 * of `gate` and `ci` in one fixed order.
 */
#include "commands/shared_arguments.h"

#include <utility>

#include "pricing/catalog.h"

namespace korvex {
namespace {

constexpr std::string_view kFormatHelp =
    "Input format: auto, promptfoo, langsmith, braintrust, deepeval, csv, korvex, opentelemetry "
    "(otel)";
constexpr std::string_view kPricingFileHelp =
    "Custom pricing JSON file (default: $KORVEX_PRICING_FILE or ./korvex.pricing.json)";
constexpr std::string_view kAsOfHelp =
    "Re-evaluate pricing as of this date (YYYY-MM-DD); defaults to today or trial date";
constexpr std::string_view kGatingModeHelp =
    "Gating enforcement mode: hard (exit 1 on failure), informational (exit 0, warn only), or "
    "off (skip gating)";
constexpr std::string_view kInformationalHelp =
    "Shortcut for --gating-mode informational (warn on failure, but exit 0)";
constexpr std::string_view kPricingFileToSaveHelp = "Custom pricing JSON file to save the rate to";

}  // namespace

ArgumentDefinition option(std::string_view long_name, std::string_view help) {
  // substr(2) drops the two leading hyphens, so "--min-acc" gets the identifier "min-acc". The
  // long name must therefore start with "--".
  return {.id = long_name.substr(2), .long_name = long_name, .help = help};
}

ArgumentDefinition option(std::string_view long_name, std::string_view value_name,
                          std::string_view help) {
  return {
      .id = long_name.substr(2), .long_name = long_name, .value_name = value_name, .help = help};
}

ArgumentDefinition positional(std::string_view id, std::string_view value_name,
                              std::string_view help) {
  // With no long name set, the definition is matched by position, and value_name is what help and
  // usage show.
  return {.id = id, .value_name = value_name, .help = help};
}

ArgumentDefinition result_files_argument(std::string_view id, std::string_view help) {
  // The argument is required and repeatable, so at least one value must be given and several are
  // accepted, all shown as "files".
  ArgumentDefinition arg = required(positional(id, "files", help));
  arg.multiple = true;
  return arg;
}

ArgumentDefinition results_file_argument(std::string_view help) {
  // This is the single required positional argument, identified as "results".
  return required(positional("results", "RESULTS", help));
}

TypedArgument<InputFormat> format_option(std::string_view long_name, std::string_view help) {
  // The "auto" default is read like a given value, so the field always receives an InputFormat
  // through parse_input_format, even when the option is absent.
  return typed_argument<InputFormat>(with_default(option(long_name, "format", help), "auto"));
}

TypedArgument<InputFormat> format_option(std::string_view help) {
  // The overloads form a chain: format_option() adds the help text that lists the formats, and
  // this overload adds the long name "--format".
  return format_option("--format", help);
}

TypedArgument<InputFormat> format_option() {
  return format_option(kFormatHelp);
}

TypedArgument<bool> json_option(std::string_view help) {
  return typed_argument<bool>(option("--json", help));
}

TypedArgument<std::string> config_option(std::string_view help) {
  return typed_argument<std::string>(option("--config", "id", help));
}

TypedArgument<std::string> baseline_config_option(std::string_view help) {
  return typed_argument<std::string>(option("--baseline-config", "id", help));
}

TypedArgument<Rate> min_acc_option(std::string_view help) {
  return typed_argument<Rate>(option("--min-acc", help));
}

TypedArgument<Amount> max_cost_per_success_option(std::string_view help) {
  return typed_argument<Amount>(option("--max-cost-per-success", help));
}

TypedArgument<Rate> accuracy_margin_option(std::string_view help) {
  // Defaults are given as text and go through the field type's own reader: "0.02" is read as a
  // Rate, just as if the user had typed it.
  return typed_argument<Rate>(with_default(option("--accuracy-margin", help), "0.02"));
}

TypedArgument<double> cost_margin_option(std::string_view help) {
  return typed_argument<double>(with_default(option("--cost-margin", help), "0.1"));
}

TypedArgument<bool> strict_option(std::string_view help) {
  return typed_argument<bool>(option("--strict", help));
}

TypedArgument<std::uint64_t> min_trials_option(std::string_view help) {
  // "--min-trials" defaults to "1". The expected-tasks option below has no default, so its field
  // stays empty when the option is absent.
  return typed_argument<std::uint64_t>(with_default(option("--min-trials", help), "1"));
}

TypedArgument<std::uint64_t> expected_tasks_option(std::string_view help) {
  return typed_argument<std::uint64_t>(option("--expected-tasks", help));
}

TypedArgument<std::string> status_file_option(std::string_view help) {
  return typed_argument<std::string>(option("--status-file", "path", help));
}

TypedArgument<bool> reprice_option(std::string_view help) {
  return typed_argument<bool>(option("--reprice", help));
}

TypedArgument<Date> as_of_option(std::string_view help) {
  return typed_argument<Date>(option("--as-of", help));
}

TypedArgument<Date> as_of_option() {
  return as_of_option(kAsOfHelp);
}

TypedArgument<std::string> pricing_file_option() {
  return typed_argument<std::string>(option("--pricing-file", "path", kPricingFileHelp));
}

TypedArgument<std::string> provider_option(std::string_view help) {
  return typed_argument<std::string>(option("--provider", "provider", help));
}

TypedArgument<std::string> pricing_commands_file_option(std::string_view help) {
  return typed_argument<std::string>(option("--file", "path", help));
}

TypedArgument<std::string> pricing_commands_file_option() {
  // Only this overload supplies both the save help text and the default path kDefaultPricingFile;
  // the overload that takes help has no default.
  return with_default(pricing_commands_file_option(kPricingFileToSaveHelp), kDefaultPricingFile);
}

// These three entries are the only values --gating-mode accepts, and each one's help text is shown
// with it.
const std::array<PossibleValue, 3> OptionValue<GatingMode>::choices{{
    {"hard", "Hard gatekeeper: exit 1 on regression or unmet thresholds (default)"},
    {"informational",
     "Informational / advisory: run all comparisons and reports, but always exit 0"},
    {"off", "Off: bypass gating evaluations entirely"},
}};

void bind_gating_and_pricing_options(FieldReader& r, GatingArgs& gating, RepricingArgs& pricing,
                                     std::string_view reprice_help) {
  // The binding order sets the order in help: reprice, as-of, gating-mode, informational, then
  // pricing-file. Only the reprice help text comes from the calling command.
  r.bind(pricing.reprice, reprice_option(reprice_help));
  r.bind(pricing.as_of, as_of_option());
  // A plain option definition suffices here because GatingMode's values come from its OptionValue
  // choices; the value name shows as GATING_MODE.
  r.bind(gating.mode, option("--gating-mode", "GATING_MODE", kGatingModeHelp));
  r.bind(gating.informational, option("--informational", kInformationalHelp));
  r.bind(pricing.pricing_file, pricing_file_option());
}

}  // namespace korvex

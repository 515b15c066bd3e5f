#include "commands/shared_arguments.h"

#include <utility>

#include "pricing/catalog.h"

namespace korvex {
namespace {

constexpr std::string_view kFormatHelp =
    "Input format: auto, promptfoo, langsmith, braintrust, deepeval, csv, korvex";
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

ArgumentDefinition number_option(std::string_view id, std::string_view long_name,
                                 std::string_view help) {
  return {.id = id,
          .long_name = long_name,
          .value_name = "number",
          .kind = ValueKind::Number,
          .help = help};
}

ArgumentDefinition rate_option(std::string_view id, std::string_view long_name,
                               std::string_view help) {
  ArgumentDefinition arg = number_option(id, long_name, help);
  arg.kind = ValueKind::Rate;
  return arg;
}

ArgumentDefinition amount_option(std::string_view id, std::string_view long_name,
                                 std::string_view help) {
  ArgumentDefinition arg = number_option(id, long_name, help);
  arg.kind = ValueKind::Amount;
  return arg;
}

ArgumentDefinition count_option(std::string_view id, std::string_view long_name,
                                std::string_view help) {
  ArgumentDefinition arg = number_option(id, long_name, help);
  arg.kind = ValueKind::Count;
  return arg;
}

ArgumentDefinition flag_option(std::string_view id, std::string_view long_name,
                               std::string_view help) {
  return {.id = id, .long_name = long_name, .kind = ValueKind::Flag, .help = help};
}

ArgumentDefinition text_option(std::string_view id, std::string_view long_name,
                               std::string_view value_name, std::string_view help) {
  return {.id = id, .long_name = long_name, .value_name = value_name, .help = help};
}

ArgumentDefinition required(ArgumentDefinition arg) {
  arg.required = true;
  return arg;
}

ArgumentDefinition with_default(ArgumentDefinition arg, std::string_view default_text) {
  arg.default_text = std::string(default_text);
  return arg;
}

ArgumentDefinition result_files_argument(std::string_view id, std::string_view help) {
  return {.id = id, .value_name = "files", .required = true, .multiple = true, .help = help};
}

ArgumentDefinition results_file_argument(std::string_view help) {
  return {.id = "results", .value_name = "RESULTS", .required = true, .help = help};
}

ArgumentDefinition format_option(std::string_view id, std::string_view long_name,
                                 std::string_view help) {
  return {.id = id, .long_name = long_name, .value_name = "format", .default_text = "auto",
          .help = help};
}

ArgumentDefinition format_option(std::string_view help) {
  return format_option("format", "--format", help);
}

ArgumentDefinition format_option() {
  return format_option(kFormatHelp);
}

ArgumentDefinition json_option(std::string_view help) {
  return flag_option("json", "--json", help);
}

ArgumentDefinition config_option(std::string_view help) {
  return text_option("config", "--config", "id", help);
}

ArgumentDefinition baseline_config_option(std::string_view help) {
  return text_option("baseline_config", "--baseline-config", "id", help);
}

ArgumentDefinition min_acc_option(std::string_view help) {
  return rate_option("min_acc", "--min-acc", help);
}

ArgumentDefinition max_cost_per_success_option(std::string_view help) {
  return amount_option("max_cost_per_success", "--max-cost-per-success", help);
}

ArgumentDefinition accuracy_margin_option(std::string_view help) {
  return with_default(rate_option("accuracy_margin", "--accuracy-margin", help), "0.02");
}

ArgumentDefinition cost_margin_option(std::string_view help) {
  return with_default(number_option("cost_margin", "--cost-margin", help), "0.1");
}

ArgumentDefinition strict_option(std::string_view help) {
  return flag_option("strict", "--strict", help);
}

ArgumentDefinition min_trials_option(std::string_view help) {
  return with_default(count_option("min_trials", "--min-trials", help), "1");
}

ArgumentDefinition expected_tasks_option(std::string_view help) {
  return count_option("expected_tasks", "--expected-tasks", help);
}

ArgumentDefinition status_file_option(std::string_view help) {
  return text_option("status_file", "--status-file", "path", help);
}

ArgumentDefinition reprice_option(std::string_view help) {
  return flag_option("reprice", "--reprice", help);
}

ArgumentDefinition as_of_option(std::string_view help) {
  ArgumentDefinition arg = text_option("as_of", "--as-of", "date", help);
  arg.kind = ValueKind::Date;
  return arg;
}

ArgumentDefinition as_of_option() {
  return as_of_option(kAsOfHelp);
}

ArgumentDefinition pricing_file_option() {
  return text_option("pricing_file", "--pricing-file", "path", kPricingFileHelp);
}

ArgumentDefinition model_option(std::string_view help) {
  return required(text_option("model", "--model", "model", help));
}

ArgumentDefinition provider_option(std::string_view help) {
  return text_option("provider", "--provider", "provider", help);
}

ArgumentDefinition pricing_commands_file_option(std::string_view help) {
  return text_option("file", "--file", "path", help);
}

ArgumentDefinition pricing_commands_file_option() {
  return with_default(pricing_commands_file_option(kPricingFileToSaveHelp), kDefaultPricingFile);
}

const std::array<PossibleValue, 3> OptionValue<GatingMode>::choices{{
    {"hard", "Hard gatekeeper: exit 1 on regression or unmet thresholds (default)"},
    {"informational",
     "Informational / advisory: run all comparisons and reports, but always exit 0"},
    {"off", "Off: bypass gating evaluations entirely"},
}};

void bind_gating_and_pricing_options(FieldReader& r, GatingArgs& gating, RepricingArgs& pricing,
                                     std::string_view reprice_help) {
  r.bind(pricing.reprice, reprice_option(reprice_help));
  r.bind(pricing.as_of, as_of_option());
  r.bind(gating.mode, text_option("gating_mode", "--gating-mode", "GATING_MODE", kGatingModeHelp));
  r.bind(gating.informational, flag_option("informational", "--informational", kInformationalHelp));
  r.bind(pricing.pricing_file, pricing_file_option());
}

}  // namespace korvex

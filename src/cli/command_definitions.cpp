#include "cli/command_definitions.h"

#include <algorithm>
#include <array>

#include "cli/arguments.h"

namespace korvex {
namespace {

constexpr std::array<PossibleValue, 2> kBooleanValues{{{"true", ""}, {"false", ""}}};

CommandDefinition build_korvex_definition() {
  CommandDefinition root{
      .name = "korvex",
      .about = "Korvex: AI Cost-per-Successful-Task FinOps & Pareto Frontier Optimizer",
  };
  root.subcommands.push_back(analyze_command_definition());
  root.subcommands.push_back(gate_command_definition());
  root.subcommands.push_back(ci_command_definition());
  root.subcommands.push_back(pricing_command_definition());
  root.subcommands.push_back(pricing_gpu_command_definition());
  root.subcommands.push_back(pricing_set_command_definition());
  root.subcommands.push_back(watch_command_definition());
  root.subcommands.push_back(baseline_command_definition());
  root.subcommands.push_back(prune_suite_command_definition());
  return root;
}

}  // namespace

bool CommandDefinition::has_name(std::string_view word) const {
  return word == name ||
         std::find(hidden_aliases.begin(), hidden_aliases.end(), word) != hidden_aliases.end();
}

const ArgumentDefinition* CommandDefinition::find_arg(std::string_view id) const {
  for (const ArgumentDefinition& arg : args) {
    if (arg.id == id) return &arg;
  }
  return nullptr;
}

const ArgumentDefinition* CommandDefinition::find_option(std::string_view long_name) const {
  for (const ArgumentDefinition& arg : args) {
    if (!arg.positional() && arg.long_name == long_name) return &arg;
  }
  return nullptr;
}

const CommandDefinition* CommandDefinition::find_subcommand(std::string_view word) const {
  for (const CommandDefinition& command : subcommands) {
    if (command.has_name(word)) return &command;
  }
  return nullptr;
}

const CommandDefinition& korvex_command_definition() {
  static const CommandDefinition definition = build_korvex_definition();
  return definition;
}

const CommandDefinition& help_command_definition() {
  static const CommandDefinition definition{
      .name = "help",
      .about = "Print this help message or the help of the given subcommand(s)",
      .args = {{.id = "command",
                .value_name = "command",
                .multiple = true,
                .help = "The subcommand whose help to print"}},
  };
  return definition;
}

std::span<const PossibleValue> possible_values(ValueKind kind) {
  switch (kind) {
    case ValueKind::Boolean:
      return kBooleanValues;
    case ValueKind::GatingMode:
      return EnumValues<GatingMode>::values;
    case ValueKind::PrCommentMode:
      return EnumValues<PrCommentMode>::values;
    case ValueKind::BaselineStrategy:
      return EnumValues<BaselineStrategy>::values;
    case ValueKind::BaselineMode:
      return EnumValues<BaselineMode>::values;
    default:
      return {};
  }
}

std::optional<std::string> value_rejection(ValueKind kind, std::string_view text) {
  auto message_of = [](const auto& result) -> std::optional<std::string> {
    if (result.has_value()) return std::nullopt;
    return result.error();
  };
  switch (kind) {
    case ValueKind::Text:
    case ValueKind::Flag:
      return std::nullopt;
    case ValueKind::Number:
      return message_of(parse_number_value(text));
    case ValueKind::Rate:
      return message_of(parse_rate_value(text));
    case ValueKind::Amount:
      return message_of(parse_amount_value(text));
    case ValueKind::Count:
      return message_of(parse_count_value(text));
    case ValueKind::Interval:
      return message_of(parse_interval_value(text));
    case ValueKind::Integer:
      return message_of(parse_integer_value(text));
    case ValueKind::Date:
      return message_of(parse_date_value(text));
    case ValueKind::Format:
      return message_of(parse_format_value(text));
    case ValueKind::Boolean:
    case ValueKind::GatingMode:
    case ValueKind::PrCommentMode:
    case ValueKind::BaselineStrategy:
    case ValueKind::BaselineMode: {
      const auto values = possible_values(kind);
      for (const PossibleValue& value : values) {
        if (value.name == text) return std::nullopt;
      }
      return possible_values_rejection(text, values);
    }
  }
  return std::nullopt;
}

}  // namespace korvex

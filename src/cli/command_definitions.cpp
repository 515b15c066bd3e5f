/*
 * Builds the program's command tree once from the command table and program description, and gives
 * the lookups that the parser, help and conversion use. Each lookup scans its list in definition
 * order and returns the first match, or nullptr. The help subcommand's definition is a separate
 * static and is not part of the tree.
 */
#include "cli/command_definitions.h"

#include <algorithm>

#include "cli/command_table.h"

namespace korvex {
namespace {

CommandDefinition build_korvex_definition() {
  const ProgramDescription program = program_description();
  return {
      .name = "korvex",
      .about = program.about,
      .after_help = program.after_help,
      .subcommands = subcommand_definitions(command_table()),
  };
}

}  // namespace

bool CommandDefinition::has_name(std::string_view word) const {
  // Names and aliases are compared exactly, so case matters.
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
    // Positional arguments have an empty long name, so they are skipped and never match.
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
  // A function-local static: it is built on the first call and initialised only once, even across
  // threads.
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

std::span<const PossibleValue> possible_values(const ArgumentDefinition& arg) {
  return arg.choices;
}

std::optional<std::string> value_rejection(const ArgumentDefinition& arg, std::string_view text) {
  // No check means any text is accepted.
  if (arg.check == nullptr) return std::nullopt;
  return arg.check(text);
}

}  // namespace korvex

#pragma once

// The shape of the command line as data: every command with its about text,
// hidden aliases and arguments (names, value names, checks, defaults, help
// texts) and its subcommands. The parser is set up from it, the help is
// rendered from it, and parse results are converted with it, so the three
// never disagree.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/value_parsers.h"

namespace korvex {

// Why the text is rejected as a value of an argument, or nullopt when it is
// accepted: the reading of the value type of the field that the argument
// fills (see OptionValue in field_reader.h).
using ValueCheck = std::optional<std::string> (*)(std::string_view text);

// The check that gives the rejection message of a value parser.
template <auto Parse>
std::optional<std::string> rejection_of(std::string_view text) {
  auto result = Parse(text);
  if (result) return std::nullopt;
  return std::move(result.error());
}

// An argument as the parser and the help know it. Everything about its value
// (whether it takes one, its possible values, its check and the value name
// shown by default) is completed from the type of the field that the argument
// fills, when the field is bound (see FieldReader::bind).
struct ArgumentDefinition {
  // The argument's identifier: an option's long name without its leading
  // "--" ("max-depth"), so that it is written once; a positional argument's own.
  std::string_view id{};
  // "--max-depth" for an option; empty for a positional argument.
  std::string_view long_name{};
  // Shown in help and usage; empty for a flag.
  std::string_view value_name{};
  // A switch without a value: the argument fills a `bool`.
  bool flag = false;
  // When not empty, the value must be one of these; listed in help.
  std::span<const PossibleValue> choices{};
  // When set, the value must pass this check; unset, any text is taken.
  ValueCheck check = nullptr;
  // Must be given on the command line.
  bool required = false;
  // A positional argument that takes one or more words.
  bool multiple = false;
  // A positional argument that takes every remaining word once it starts,
  // also words that begin with a hyphen.
  bool trailing = false;
  // An option whose value may begin with a hyphen ("--keep -1"). Any other
  // option given as a separate word before a word that looks like an option
  // ("--since --json", "--offset -0.5") has no value: a usage error.
  bool hyphen_values = false;
  // Converted like a given value when the argument is absent.
  std::optional<std::string> default_text{};
  std::string_view help{};

  bool positional() const { return long_name.empty(); }
  bool takes_value() const { return !flag; }
};

struct CommandDefinition {
  std::string_view name{};
  // Accepted in place of the name, never shown in help.
  std::vector<std::string_view> hidden_aliases{};
  std::string_view about{};
  // Shown after a blank line at the end of the help, when not empty.
  std::string_view after_help{};
  std::vector<ArgumentDefinition> args{};
  // Exactly one of them must be chosen when the list is not empty.
  std::vector<CommandDefinition> subcommands{};

  bool has_name(std::string_view word) const;
  // The argument with this identifier, or nullptr.
  const ArgumentDefinition* find_arg(std::string_view id) const;
  // The argument with this long option name ("--json"), or nullptr.
  const ArgumentDefinition* find_option(std::string_view long_name) const;
  // The subcommand with this name or hidden alias, or nullptr.
  const CommandDefinition* find_subcommand(std::string_view word) const;
};

// The whole command tree: `korvex` with the commands of command_table() as
// its subcommands, in the table's order. Built once.
const CommandDefinition& korvex_command_definition();

// The `help` subcommand that every command with subcommands also has: it
// prints the help of the command named by its words.
const CommandDefinition& help_command_definition();

// The help texts of the parser's own flags.
inline constexpr std::string_view kHelpFlagHelp = "Print this help message and exit";
inline constexpr std::string_view kVersionFlagHelp = "Display program version information and exit";

// The values the argument takes when it takes only a few; empty otherwise.
std::span<const PossibleValue> possible_values(const ArgumentDefinition& arg);

// Why the argument rejects the text (its check), or nullopt when it accepts
// it.
std::optional<std::string> value_rejection(const ArgumentDefinition& arg, std::string_view text);

}  // namespace korvex

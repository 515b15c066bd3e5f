#pragma once

// The shape of the command line as data: every command with its about text,
// hidden aliases and arguments (names, value names, kinds, defaults, help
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

// What an argument holds, and so which value parser checks it. A value of a
// command's own type (an enumeration, an input format) is checked by the
// possible values or the check that the argument definition carries.
enum class ValueKind {
  Text,      // kept as typed, or one of the possible values, or passing the check
  Flag,      // a switch without a value
  Boolean,   // the words true or false
  Number,    // parse_number_value
  Rate,      // parse_rate_value: a number of at most 1
  Amount,    // parse_amount_value: a price or cost, at least 0
  Count,     // parse_count_value
  Interval,  // parse_interval_value: milliseconds, at most an hour
  Integer,   // parse_integer_value
  Date,      // parse_date_value: YYYY-MM-DD, kept as text
};

// A command's own check of an argument value: why the text is rejected, or
// nullopt when it is accepted.
using ValueCheck = std::optional<std::string> (*)(std::string_view text);

// The check of a value parser that gives the value or the rejection message.
template <auto Parse>
std::optional<std::string> rejection_of(std::string_view text) {
  auto result = Parse(text);
  if (result) return std::nullopt;
  return std::move(result.error());
}

struct ArgumentDefinition {
  // The record field the argument fills; also the argument's identifier.
  std::string_view id{};
  // "--min-acc" for an option; empty for a positional argument.
  std::string_view long_name{};
  // Shown in help and usage; empty for a flag.
  std::string_view value_name{};
  ValueKind kind = ValueKind::Text;
  // When not empty, the value must be one of these; listed in help and usage
  // errors. Set from the OptionValue of the field that the argument fills.
  std::span<const PossibleValue> choices{};
  // When set, the value must pass this check instead. Set from the
  // OptionValue of the field that the argument fills.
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
  // ("--as-of --json", "--min-acc -0.5") has no value: a usage error.
  bool hyphen_values = false;
  // Converted with the argument's value parser when the argument is absent.
  std::optional<std::string> default_text{};
  std::string_view help{};

  bool positional() const { return long_name.empty(); }
  bool takes_value() const { return kind != ValueKind::Flag; }
};

struct CommandDefinition {
  std::string_view name{};
  // Accepted in place of the name, never shown in help.
  std::vector<std::string_view> hidden_aliases{};
  std::string_view about{};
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

// The after-help text of the top-level command.
inline constexpr std::string_view kTopLevelAfterHelp =
    "Docs: https://docs.korvex.dev · Exit codes: 0 pass, 1 gate failed or error, 2 usage error, "
    "3 watch stopped the run early.";

// The values the argument takes when it takes only a few: its choices, true
// and false for a Boolean; empty otherwise.
std::span<const PossibleValue> possible_values(const ArgumentDefinition& arg);

// Why the argument rejects the text (its check, its possible values or the
// value parser of its kind), or nullopt when it accepts it.
std::optional<std::string> value_rejection(const ArgumentDefinition& arg, std::string_view text);

}  // namespace korvex

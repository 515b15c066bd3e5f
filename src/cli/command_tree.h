#pragma once

// Parsing of the argument list, driven by the command definitions: the
// words are read left to right against the definitions of the commands on
// the chosen path, and every word that is not an option, an option's value
// or the first "--" of the chosen command reaches its record unchanged and
// in order. No word has a meaning of its own beyond these: no container
// syntax, no terminator words, and "--opt=" gives the empty value.

#include <optional>
#include <string>
#include <vector>

#include "cli/arg_matches.h"
#include "cli/command_definitions.h"

namespace korvex {

struct ParseOutcome {
  enum class Kind {
    // The parse succeeded; `matches` holds what it chose.
    Matches,
    // Help was asked for (-h, --help, or the `help` subcommand).
    Help,
    // The version flag was given.
    Version,
    // A command that needs a subcommand was given none; its help is shown
    // as a failure.
    MissingSubcommand,
    // Any other failure; `message` holds the whole error text.
    UsageError,
  };

  Kind kind = Kind::UsageError;
  ArgMatches matches;
  // Help and MissingSubcommand: the command whose help to show, and its path
  // from the program name down.
  const CommandDefinition* command = nullptr;
  std::vector<std::string> command_path;
  std::string message;
};

// The name shown in usage lines: the last path component of the first
// argument, "korvex" when there is none.
std::string program_name_of(const std::vector<std::string>& args);

// Parses the argument list (element 0 is the program name). At a command
// with subcommands the first word that is not an option names the
// subcommand (or `help`); at the chosen command:
// - "--name value" and "--name=value" give an option its value; the value
//   is everything after the first "=", also when that is empty, and a
//   separate word that begins with "-" is taken as the value only by options
//   with `hyphen_values`. A flag takes no value.
// - Every other word that does not begin with "-" ("-" itself and "-5"
//   included) is the next positional word; once a trailing list has taken
//   its first word, every later word is its.
// - The first "--" is dropped and makes every later word positional.
// - -h/--help anywhere, and -V/--version on the top level, ask for help or
//   the version, unless the line has a usage error.
// Unknown options and words no positional argument takes are collected in
// order for one message; any other error ends the parse at its word.
ParseOutcome parse_command_line(const std::vector<std::string>& args);

// The text of a usage error: the message, then the hint where to find more
// information.
std::string usage_error_text(std::string_view message);

}  // namespace korvex

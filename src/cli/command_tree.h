#pragma once

// Parsing of the argument list with the command-line parser, set up from the
// command definitions. What the parser does not do by itself is adapted
// here: the exit-code kinds of its failures, the missing subcommand, the
// `help` subcommand, names containing ":", hidden aliases, and trailing
// argument lists that take hyphenated words.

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

// Parses the argument list (element 0 is the program name).
ParseOutcome parse_command_line(const std::vector<std::string>& args);

// Rewrites the argument list so that the parser sees every word of a
// trailing argument list, and every word after "--", as positional: the
// positional words of the chosen command are moved behind one "--" that
// follows its options. Lists without "--" and without a trailing list that
// started are returned unchanged.
std::vector<std::string> arrange_positional_words(std::vector<std::string> args,
                                                  const CommandDefinition& root);

// The parser's missing-value error when an option that takes a value is
// followed, as a separate word, by a word that looks like an option ("--json",
// "-x", "-5", "--") instead of its value; nullopt otherwise. Only options with
// `hyphen_values` take such a word; "-" alone is a value, and words after
// "--" or inside a trailing list are not looked at.
std::optional<std::string> missing_option_value(const std::vector<std::string>& args,
                                                const CommandDefinition& root);

// The text of a usage error: the message, then the hint where to find more
// information.
std::string usage_error_text(std::string_view message);

}  // namespace korvex

#pragma once

// Conversion of a successful parse into the argument record of the chosen
// command, which the dispatcher hands to the command's handler.

#include <any>
#include <expected>

#include "cli/arg_matches.h"
#include "cli/command_table.h"
#include "cli/field_reader.h"

namespace korvex {

// The chosen command's entry in command_table() and its argument record.
struct Cli {
  const CommandEntry* command = nullptr;
  std::any args;
};

// Fills the record of the chosen command with its entry's reader (see
// FieldReader); the first failure ends the conversion. When `ids_read` is
// given, the identifier of every argument the conversion asks for, given or
// not, is added to it, so that a test can hold the conversion against the
// command definitions.
std::expected<Cli, ConversionError> command_from_matches(const ArgMatches& matches,
                                                         IdsRead* ids_read = nullptr);

}  // namespace korvex

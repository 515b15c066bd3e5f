#pragma once

// Conversion of a successful parse into the command record that the
// dispatcher hands to a handler.

#include <expected>
#include <set>
#include <string>

#include "cli/arg_matches.h"
#include "cli/arguments.h"
#include "cli/field_reader.h"

namespace korvex {

// Fills the record of the chosen subcommand field by field: a list takes
// every value, a flag is true when given, an optional field stays absent
// when its argument was not given, and a required field takes the given
// value or else its default, converted by the argument's value parser. The
// first failure ends the conversion. When `ids_read` is given, the identifier
// of every argument the conversion asks for, given or not, is added to it,
// so that a test can hold the conversion against the command definitions.
std::expected<Cli, ConversionError> command_from_matches(
    const ArgMatches& matches, std::set<std::string, std::less<>>* ids_read = nullptr);

}  // namespace korvex

#pragma once

// The help and usage texts of the command line, rendered from the command
// definitions, which also drive the parse.

#include <span>
#include <string>

#include "cli/command_definitions.h"

namespace korvex {

// The help of `command`; `path` holds the program name and the names of the
// subcommands leading to it ("korvex", "store", "save"). The top-level
// command (a path of one name) also shows the version flag. Ends with a line
// break.
std::string render_help(const CommandDefinition& command, std::span<const std::string> path);

// "Usage: korvex read [OPTIONS] <files>...", without a line break.
std::string render_usage_line(const CommandDefinition& command, std::span<const std::string> path);

}  // namespace korvex

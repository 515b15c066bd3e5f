#pragma once

// The subcommands of `baseline` as data: save, fetch, promote, pin, list,
// prune, show and diff, each with the store options they all take.

#include <vector>

#include "cli/command_definitions.h"

namespace korvex {

std::vector<CommandDefinition> baseline_subcommand_definitions();

}  // namespace korvex

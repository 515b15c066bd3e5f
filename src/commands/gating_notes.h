#pragma once

// The gating-mode notes `gate` and `ci` print alike.

#include <optional>
#include <string>

#include "ci/gating_mode.h"

namespace korvex {

// Resolves the gating mode of the run (see resolve_gating_mode) and prints the warnings of its
// sources (yellow, standard error).
GatingModeChoice resolve_reported_gating_mode(bool informational,
                                              std::optional<GatingMode> command_line_mode);

// Prints the warning of a run whose gating is off (yellow, standard error) and returns its
// message for the command's other channels.
std::string print_gating_off_warning(const GatingModeChoice& gating);

}  // namespace korvex

#pragma once

// The gating-mode notes `gate` and `ci` print alike.

#include <string>

#include "ci/gating_mode.h"

namespace korvex {

// Prints the warning of a run whose gating is off (yellow, standard error) and returns its
// message for the command's other channels.
std::string print_gating_off_warning(const GatingModeChoice& gating);

}  // namespace korvex

#pragma once

// How the commands report a failed load of evaluation files alike.

#include "importers/input_files.h"

namespace korvex {

// Prints a discovery failure as "Error: {}" in red on standard error and returns true; returns
// false for a read or import failure, which the caller words in its own context.
bool report_discovery_failure(const LoadError& error);

}  // namespace korvex

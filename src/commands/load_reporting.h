#pragma once

// How the commands load their inputs and report what the loaders return alike.

#include <optional>
#include <string>
#include <vector>

#include "importers/input_files.h"
#include "pricing/rate.h"

namespace korvex {

// Prints a discovery failure, or a file that changed while it was read, as "Error: {}" in red on
// standard error and returns true; returns false for a read or import failure, which the caller
// words in its own context.
bool report_discovery_failure(const LoadError& error);

// The merged pricing rates (see load_merged_rates), their warnings printed.
std::vector<ModelRate> load_rates_reporting_warnings(const std::optional<std::string>& path);

}  // namespace korvex

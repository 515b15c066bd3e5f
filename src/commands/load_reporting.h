#pragma once

// How the commands load and re-price their inputs and report what the loaders return alike.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "importers/input_files.h"
#include "pricing/rate.h"
#include "pricing/repricing.h"
#include "records/trial.h"

namespace korvex {

// Prints a discovery failure, a refused file or a file that changed while it was read as
// "Error: {}" in red on standard error and returns true; returns false for a read or import
// failure, which the caller words in its own context.
bool report_discovery_failure(const LoadError& error);

// load_eval_files, its warnings printed on standard error in yellow ("⚠️ {path}: {warning}"),
// those of the files loaded before a failure too.
EvalLoadResult load_eval_files_reporting_warnings(const std::vector<std::string>& arguments,
                                                  InputFormat format,
                                                  TrialSources sources = TrialSources::Keep);

// The same for one path.
EvalLoadResult load_eval_file_reporting_warnings(const std::string& path, InputFormat format);

// The merged pricing rates (see load_merged_rates), their warnings printed.
std::vector<ModelRate> load_rates_reporting_warnings(const std::optional<std::string>& path);

// Which models had no rate in a re-pricing, in yellow on standard error; nothing when every
// model had one.
void print_missing_rate_warning(const RepriceOutcome& outcome);

// The trials, re-priced with the rates when there are any (printing "Re-priced {}/{} trials in
// {}." in grey with the label, and in yellow on standard error which models had no rate), else
// returned unchanged.
std::vector<EvalTrial> reprice_with_notice(const std::optional<std::vector<ModelRate>>& rates,
                                           const std::optional<std::string>& as_of,
                                           std::vector<EvalTrial> trials, std::string_view label);

}  // namespace korvex

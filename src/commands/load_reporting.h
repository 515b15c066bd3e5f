#pragma once

// How the commands load and re-price their inputs and report what the loaders return alike.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "importers/input_files.h"
#include "pricing/catalog.h"
#include "pricing/rate.h"
#include "pricing/repricing.h"
#include "records/trial.h"

namespace korvex {

// Prints a discovery failure, a refused file or a file that changed while it was read as
// "Error: {}" in red on standard error and returns true; returns false for a read or import
// failure, which the caller words in its own context.
bool report_discovery_failure(const LoadError& error);

// load_eval_files, its warnings printed on standard error in yellow ("⚠️ {path}: {warning}"),
// those of the files loaded before a failure too. Usage a file leaves unpriced is priced with
// `rates` (the run's rates in force, so that re-pricing uses the same), else with the rates in
// force for no named pricing file; the warnings of loading them are printed too.
EvalLoadResult load_eval_files_reporting_warnings(const std::vector<std::string>& arguments,
                                                  InputFormat format,
                                                  TrialSources sources = TrialSources::Keep,
                                                  RatesInForce* rates = nullptr);

// The same for one path.
EvalLoadResult load_eval_file_reporting_warnings(const std::string& path, InputFormat format);

// The run's rates in force, the warnings of loading them printed unless they were already.
std::vector<ModelRate> load_rates_reporting_warnings(RatesInForce& rates);

// Which models had no rate in a re-pricing, and how many trials were priced as of today for a
// metadata date that is no calendar date, in yellow on standard error; nothing when every model
// had a rate and every date read was one.
void print_missing_rate_warning(const RepriceOutcome& outcome);

// Why trials were left as read by a re-pricing for want of token counts: "; N trial(s) lack(s)
// prompt or completion token counts and keep(s) ... costUsd as read", or nothing when none was.
// Trials left for want of a rate are told by print_missing_rate_warning.
std::string untokened_trials_note(const RepriceOutcome& outcome);

// Says, in yellow on standard error, that every configuration holds one trial when there are
// thousands of them: the grouping key then likely differs per trial, and the analysis, whose
// dominance lists grow with the square of the configurations, takes long. Nothing otherwise.
void warn_one_trial_configurations(std::span<const EvalTrial> trials);

// The trials, re-priced with the rates when there are any (printing "Re-priced {}/{} trials in
// {}." in grey with the label and untokened_trials_note, and in yellow on standard error which
// models had no rate), else returned unchanged.
std::vector<EvalTrial> reprice_with_notice(const std::optional<std::vector<ModelRate>>& rates,
                                           const std::optional<std::string>& as_of,
                                           std::vector<EvalTrial> trials, std::string_view label);

}  // namespace korvex

#include "commands/load_reporting.h"

#include <utility>

#include <fmt/format.h>

#include "pricing/catalog.h"
#include "pricing/repricing.h"
#include "records/console.h"
#include "records/visible_text.h"

namespace korvex {

bool report_discovery_failure(const LoadError& error) {
  if (error.stage == LoadError::Stage::Import) return false;
  print_error_line(style_text(fmt::format("Error: {}", visible_text(error.message)), Style::Red));
  return true;
}

EvalLoadResult load_eval_files_reporting_warnings(const std::vector<std::string>& arguments,
                                                  InputFormat format, TrialSources sources) {
  std::vector<std::string> warnings;
  EvalLoadResult loaded = load_eval_files(arguments, format, warnings, sources);
  for (const std::string& warning : warnings) {
    print_error_line(style_text(fmt::format("⚠️ {}", warning), Style::Yellow));
  }
  return loaded;
}

EvalLoadResult load_eval_file_reporting_warnings(const std::string& path, InputFormat format) {
  return load_eval_files_reporting_warnings(std::vector<std::string>{path}, format);
}

std::vector<ModelRate> load_rates_reporting_warnings(const std::optional<std::string>& path) {
  MergedRates merged = load_merged_rates(path);
  print_warning_lines(merged.warnings);
  return std::move(merged.rates);
}

void print_missing_rate_warning(const RepriceOutcome& outcome) {
  if (const auto warning = missing_rate_warning(outcome)) {
    print_error_line(style_text(fmt::format("⚠️ {}", *warning), Style::Yellow));
  }
}

std::vector<EvalTrial> reprice_with_notice(const std::optional<std::vector<ModelRate>>& rates,
                                           const std::optional<std::string>& as_of,
                                           std::vector<EvalTrial> trials, std::string_view label) {
  if (!rates) return trials;
  RepriceOutcome outcome = recompute_trial_costs(std::move(trials), *rates, as_of);
  print_line(style_text(fmt::format("Re-priced {}/{} trials in {}.", outcome.repriced_count,
                                    outcome.repriced_count + outcome.unchanged_count, label),
                        Style::Grey));
  print_missing_rate_warning(outcome);
  return std::move(outcome.trials);
}

}  // namespace korvex

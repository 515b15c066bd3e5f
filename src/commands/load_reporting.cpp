#include "commands/load_reporting.h"

#include <fmt/format.h>

#include "pricing/catalog.h"
#include "records/console.h"

namespace korvex {

bool report_discovery_failure(const LoadError& error) {
  if (error.stage == LoadError::Stage::Import) return false;
  print_error_line(style_text(fmt::format("Error: {}", error.message), Style::Red));
  return true;
}

std::vector<ModelRate> load_rates_reporting_warnings(const std::optional<std::string>& path) {
  MergedRates merged = load_merged_rates(path);
  print_warning_lines(merged.warnings);
  return std::move(merged.rates);
}

}  // namespace korvex

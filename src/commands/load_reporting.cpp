#include "commands/load_reporting.h"

#include <fmt/format.h>

#include "records/console.h"

namespace korvex {

bool report_discovery_failure(const LoadError& error) {
  if (error.stage != LoadError::Stage::Discovery) return false;
  print_error_line(style_text(fmt::format("Error: {}", error.message), Style::Red));
  return true;
}

}  // namespace korvex

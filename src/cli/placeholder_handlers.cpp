/*
 * Shared fallback for commands that have no implementation: prints a red error naming the command
 * and returns exit code 1.
 */
#include "cli/handlers.h"

#include <fmt/format.h>

#include "records/console.h"

namespace korvex {

int report_command_not_built(std::string_view command_name) {
  print_error_line(
      style_text(fmt::format("Error: the {} command is not built yet.", command_name), Style::Red));
  return 1;
}

int run_ci_command(const CiArgs& /*args*/) { return report_command_not_built("ci"); }

}  // namespace korvex

/*
 * Ties the gating-mode resolution and the gating-off message to their printing on standard error.
 * Callers get the value and the console output in one call.
 */
#include "commands/gating_notes.h"

#include <fmt/format.h>

#include "system/console.h"

namespace korvex {

GatingModeChoice resolve_reported_gating_mode(bool informational,
                                              std::optional<GatingMode> command_line_mode) {
  GatingModeChoice choice = resolve_gating_mode(informational, command_line_mode);
  print_warning_lines(choice.warnings);
  return choice;
}

std::string print_gating_off_warning(const GatingModeChoice& gating) {
  std::string message = gating_off_message(gating.source);
  print_error_line(style_text(fmt::format("\n⚠️ WARNING: {}", message), Style::Yellow));
  return message;
}

}  // namespace korvex

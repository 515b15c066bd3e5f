#include "commands/gating_notes.h"

#include <fmt/format.h>

#include "records/console.h"

namespace korvex {

std::string print_gating_off_warning(const GatingModeChoice& gating) {
  std::string message = gating_off_message(gating.source);
  print_error_line(style_text(fmt::format("\n⚠️ WARNING: {}", message), Style::Yellow));
  return message;
}

}  // namespace korvex

#include "commands/ci/ci_annotations.h"

#include <fmt/format.h>

#include "ci/ci_environment.h"
#include "records/console.h"

namespace korvex {

void annotate_error(std::string_view message) {
  if (in_github_actions()) {
    print_line("::error::" + escape_workflow_value(message));
    return;
  }
  print_error_line(style_text(message, Style::Red));
}

void annotate_warning(std::string_view message) {
  if (in_github_actions()) {
    print_line("::warning::" + escape_workflow_value(message));
    return;
  }
  print_error_line(style_text(fmt::format("⚠️ {}", message), Style::Yellow));
}

}  // namespace korvex

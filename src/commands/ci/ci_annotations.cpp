/*
 * Sends error, warning and notice messages either as GitHub Actions workflow commands, escaped by
 * escape_workflow_value, or as console lines, choosing by in_github_actions() on every call.
 * WorkflowCommandDoor is the single path to print_workflow_command.
 */
#include "commands/ci/ci_annotations.h"

#include <fmt/format.h>

#include "ci/ci_environment.h"
#include "system/console.h"

namespace korvex {

// The one maker of workflow commands: the annotations below are the only lines Korvex begins
// with "::".
class WorkflowCommandDoor {
 public:
  // The message is escaped before the command is built; the name is passed as given.
  static void print(std::string_view name, std::string_view message) {
    print_workflow_command(WorkflowCommand(name, escape_workflow_value(message)));
  }
};

void annotate_error(std::string_view message) {
  if (in_github_actions()) {
    WorkflowCommandDoor::print("error", message);
    return;
  }
  print_error_line(style_text(message, Style::Red));
}

void annotate_warning(std::string_view message) {
  if (in_github_actions()) {
    WorkflowCommandDoor::print("warning", message);
    return;
  }
  print_error_line(style_text(fmt::format("⚠️ {}", message), Style::Yellow));
}

void annotate_notice(std::string_view message) {
  if (in_github_actions()) {
    WorkflowCommandDoor::print("notice", message);
    return;
  }
  print_line(message);
}

}  // namespace korvex

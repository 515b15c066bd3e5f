#pragma once

// Console output: ANSI styles, whole lines to standard output and standard
// error, and the colour decision, which is taken once per process.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace korvex {

enum class Style { Red, Green, Yellow, Blue, Magenta, Cyan, White, Grey, Bold };

// What the colour decision looks at. A variable is nullopt when it is not
// set; its value is kept as raw bytes.
struct ColorEnvironment {
  std::optional<std::string> no_color;
  std::optional<std::string> force_color;
  std::optional<std::string> term;
  std::optional<std::string> ci;
  bool stdout_is_terminal = false;
};

// The colour decision for the given environment: NO_COLOR (non-empty, valid
// UTF-8) switches colour off; otherwise FORCE_COLOR (likewise) switches it
// on, and so does a terminal on standard output whose TERM is not "dumb", or
// CI set to any value.
bool decide_color(const ColorEnvironment& environment);

// The current process environment and the terminal state of fd 1.
ColorEnvironment read_color_environment();

// Whether colour output is on. Decided on the first call (thread-safe) and
// fixed for the life of the process; applies to both streams.
bool use_color();

// The text wrapped in the style's opening and closing codes when
// `color_enabled`; closing codes already inside the text are replaced so an
// enclosing style resumes after an inner styled span. Unchanged otherwise.
std::string apply_style(std::string_view text, Style style, bool color_enabled);

// apply_style with the process's colour decision.
std::string style_text(std::string_view text, Style style);

// Every line written through the functions below passes whole through
// runner_safe_text (records/visible_text.h): whatever pieces a line was built
// from, a CI runner finds no workflow command in it. Only a WorkflowCommand
// may begin a line with "::".

// Writes the text and a line feed to standard output (fd 1) in one write,
// under the stream's lock. A closed pipe (EPIPE) is ignored; any other write
// error is kept for take_output_write_error, and nothing more is written to
// standard output until it has been taken.
void print_line(std::string_view text);

// Prints a JSON document written by our JSON writers (--json output) as
// print_line does, with what a terminal or a CI runner would act on inside its
// strings written as JSON escapes (console_json_text): every command's JSON
// reaches the console through here.
void print_json_document(std::string_view json);

// The errno of the first write to standard output that failed other than
// with EPIPE since the last call, or 0; clears it.
int take_output_write_error();

// The same as print_line on standard error (fd 2); its write errors are
// ignored, as there is nowhere left to report them.
void print_error_line(std::string_view text);

// Prints each warning as a line on standard error, in yellow.
void print_warning_lines(std::span<const std::string> warnings);

class WorkflowCommandDoor;

// A workflow command of Korvex's own ("::error::MESSAGE"): the one kind of
// line that may begin with "::". Only WorkflowCommandDoor, which the CI
// annotations define, can make one, so no other output can claim the form.
class WorkflowCommand {
 private:
  friend class WorkflowCommandDoor;
  friend void print_workflow_command(const WorkflowCommand& command);
  // The name ("error", "warning", "notice") and the message, already escaped
  // for a workflow command (no line break left in it).
  WorkflowCommand(std::string_view name, std::string value)
      : name_(name), value_(std::move(value)) {}
  std::string_view name_;
  std::string value_;
};

// Writes "::NAME::MESSAGE" as one line on standard output, as print_line
// does; the "[" of a "##[" in the message is still shown visibly.
void print_workflow_command(const WorkflowCommand& command);

// Flushes what standard output may still hold from C stdio, then waits for
// any line being written to standard error. Errors are ignored.
void flush_output();

}  // namespace korvex

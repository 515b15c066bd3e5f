#pragma once

// The CI environment as the gate and the baseline commands see it: GitHub
// Actions step outputs and step summary, and the escaping of workflow-command
// values. Outside GitHub Actions the file appends do nothing, so the same code
// runs on any CI system and at a terminal. Nothing here fails the command, and
// nothing here prints.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace korvex {

// Appends the text to the file that the variable names (created with mode 0666
// before the umask). Gives false without writing when the variable is unset or
// empty, true once the whole text is written, or the error's text.
std::expected<bool, std::string> append_to_env_file(std::string_view variable,
                                                    std::string_view text);

// The heredoc delimiter of one step output entry: "korvex_<pid>", or, when the
// name or the value contains that text, the same with a random suffix that
// neither contains, so that a value cannot end its entry early and add
// outputs of its own.
std::string step_output_delimiter(std::string_view name, std::string_view value);

// Appends "NAME<<DELIM\nVALUE\nDELIM\n" to the file named by GITHUB_OUTPUT,
// or to the thread's StepOutputBatch. Failures are ignored.
void set_step_output(std::string_view name, std::string_view value);

// While alive on a thread, the step outputs that set_step_output gives on that
// thread are kept, and written to GITHUB_OUTPUT in one append when it is
// dropped, so that a workflow finds all of a run's outputs or none: none when
// it is dropped by an exception (a cancelled command).
class StepOutputBatch {
 public:
  StepOutputBatch();
  StepOutputBatch(const StepOutputBatch&) = delete;
  StepOutputBatch& operator=(const StepOutputBatch&) = delete;
  ~StepOutputBatch();

 private:
  StepOutputBatch* outer_;
  int exceptions_at_start_;
  std::string entries_;

  friend void set_step_output(std::string_view name, std::string_view value);
};

// Appends the text and a line feed to the file named by GITHUB_STEP_SUMMARY.
// Failures are ignored.
void append_step_summary(std::string_view text);

// The size in bytes of the file named by GITHUB_STEP_SUMMARY: what earlier
// commands of the step wrote. 0 when the variable is unset or empty, or the
// file does not exist or cannot be examined.
std::uint64_t step_summary_size();

// A workflow-command message with "%" as "%25", CR as "%0D" and LF as "%0A".
std::string escape_workflow_value(std::string_view text);

// Whether GITHUB_ACTIONS is exactly "true"; read on every call.
bool in_github_actions();

}  // namespace korvex

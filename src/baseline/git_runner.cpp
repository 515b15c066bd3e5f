#include "baseline/git_runner.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "records/text_width.h"
#include "records/url_text.h"
#include "records/visible_text.h"
#include "system/cancellation.h"
#include "system/child_process.h"
#include "system/os_error.h"

namespace korvex {
namespace {

std::string decoded_and_trimmed(const std::string& bytes) {
  return std::string(trim_unicode_whitespace(decode_utf8_lossy(bytes)));
}

bool exited_with_zero(const PipedOutput& ran) {
  return ran.end.state == ChildPoll::State::Exited && ran.end.exit_status == 0;
}

// Runs git and gives its outputs and end, or the message of a start or wait
// that failed.
std::expected<PipedOutput, std::string> run_git_child(const std::string& working_directory,
                                                      const std::vector<std::string>& args,
                                                      const std::optional<std::string>& input,
                                                      const GitEnvironment& environment) {
  // A cancelled command starts no more git commands; one that git failed
  // because the same Ctrl-C ended it too is the cancellation, not a failure.
  throw_if_cancelled();
  // The store's commands have no use for submodules, and with recursion off git does not read the
  // checkout's .gitmodules (a fetch otherwise reads it, whatever the command).
  std::vector<std::string> words{"git", "-c", "submodule.recurse=false"};
  words.reserve(args.size() + 4);
  words.insert(words.end(), args.begin(), args.end());
  if (!args.empty() && args.front() == "fetch") {
    words.insert(words.begin() + 4, "--no-recurse-submodules");
  }
  auto ran = run_piped(words, PipedRun{working_directory, input, environment});
  if (!ran || !exited_with_zero(*ran)) throw_if_cancelled();
  if (!ran && ran.error().stage == PipedRunError::Stage::Start) {
    return std::unexpected(
        fmt::format("{}{}", git_start_failure_prefix, os_error_text(ran.error().error)));
  }
  if (!ran) return std::unexpected(os_error_text(ran.error().error));
  return std::move(*ran);
}

// The arguments as a message may show them: a remote's URL without its credentials, and every
// argument with its control characters visible.
std::string shown_arguments(const std::vector<std::string>& args) {
  std::vector<std::string> shown;
  shown.reserve(args.size());
  for (const std::string& arg : args) shown.push_back(visible_text(redact_url(arg)));
  return fmt::format("{}", fmt::join(shown, " "));
}

}  // namespace

std::expected<std::string, std::string> run_git(const std::string& working_directory,
                                                const std::vector<std::string>& args,
                                                const std::optional<std::string>& input,
                                                const GitEnvironment& environment) {
  const auto ran = run_git_child(working_directory, args, input, environment);
  if (!ran) return std::unexpected(ran.error());
  if (exited_with_zero(*ran)) return decoded_and_trimmed(ran->out);
  std::string message = decoded_and_trimmed(ran->err);
  if (message.empty()) message = fmt::format("git {} failed", shown_arguments(args));
  return std::unexpected(std::move(message));
}

std::expected<GitOutput, std::string> run_git_output(const std::string& working_directory,
                                                     const std::vector<std::string>& args,
                                                     const GitEnvironment& environment) {
  auto ran = run_git_child(working_directory, args, std::nullopt, environment);
  if (!ran) return std::unexpected(ran.error());
  GitOutput output;
  output.succeeded = exited_with_zero(*ran);
  output.signaled = ran->end.state == ChildPoll::State::Signaled;
  output.out = std::move(ran->out);
  output.err = decoded_and_trimmed(ran->err);
  return output;
}

}  // namespace korvex

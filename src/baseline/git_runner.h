#pragma once

// Runs the `git` program as a child process: argument vector, no shell, piped
// standard streams, no time limit. Every git command of the baseline store and
// of the anchor search goes through run_git.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvex {

// How the message of a child that could not be started begins.
inline constexpr std::string_view git_start_failure_prefix = "Failed to run git: ";

// Extra environment variables for one git command, set on top of the
// inherited environment (a name that is already set gets the new value).
using GitEnvironment = std::vector<std::pair<std::string, std::string>>;

// Runs `git -c submodule.recurse=false ARGS...` (a fetch with
// --no-recurse-submodules) in the working directory, with the input text on its
// standard input (the null device when there is none). Gives the standard
// output, decoded leniently as UTF-8 and trimmed of Unicode white space, when
// git exits with 0. Otherwise gives the trimmed standard error, or
// "git ARGS failed" when that is empty; "Failed to run git: ..." when the
// child cannot start; the system's error text when waiting for it fails.
// Prints nothing.
std::expected<std::string, std::string> run_git(const std::string& working_directory,
                                                const std::vector<std::string>& args,
                                                const std::optional<std::string>& input = {},
                                                const GitEnvironment& environment = {});

// How a git command that ran ended, with all it wrote: for a command whose
// standard output says what happened also when it fails (push --porcelain).
struct GitOutput {
  bool succeeded = false;  // exited with 0
  bool signaled = false;   // ended by a signal, before it could say how it went
  std::string out;         // standard output, as written
  std::string err;         // standard error, decoded leniently and trimmed
};

// Runs `git ARGS...` as run_git does, and gives how it ended and what it
// wrote, whatever its exit status; a message only when it could not be
// started or waited for.
std::expected<GitOutput, std::string> run_git_output(const std::string& working_directory,
                                                     const std::vector<std::string>& args,
                                                     const GitEnvironment& environment = {});

}  // namespace korvex

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvex {

// A copy of the process environment. The command line reads the environment
// only through `env_value`, so a caller that runs it while other threads may
// change the real environment (the Python module releases the interpreter
// lock around the command line) can hand it a copy taken beforehand.
struct EnvironmentSnapshot {
  std::vector<std::pair<std::string, std::string>> entries;  // in `environ` order
};

// Copies every NAME=VALUE entry of the process environment.
EnvironmentSnapshot capture_environment();

// Installs a snapshot for the calling thread until destroyed; while installed,
// `env_value` and `environment_entries` read the snapshot instead of the
// process environment. Scopes nest.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(const EnvironmentSnapshot& snapshot);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const EnvironmentSnapshot* previous_;
};

// The value of a variable (present, possibly empty), or none when unset.
std::optional<std::string> env_value(std::string_view name);

// Every entry as "NAME=VALUE", for the environment of a child process.
std::vector<std::string> environment_entries();

// The variable's value, or none when it is unset, empty or not valid UTF-8.
// The value is not trimmed.
std::optional<std::string> read_env_nonempty(std::string_view name);

// The commit under test: the first of GITHUB_SHA, CI_COMMIT_SHA,
// BUILDKITE_COMMIT and GIT_COMMIT that read_env_nonempty yields, or none.
// Callers that need a commit anyway use "HEAD".
std::optional<std::string> current_commit_sha();

// The commit under test as current_commit_sha finds it, with the name of the
// variable it was read from.
struct EnvironmentCommit {
  std::string variable;
  std::string sha;
};
std::optional<EnvironmentCommit> current_commit();

// The given ref when present, else CI_COMMIT_REF_NAME (GitLab CI), else none.
std::optional<std::string> resolve_ref_name(const std::optional<std::string>& ref);

// The web address of the CI run: GITHUB_SERVER_URL/GITHUB_REPOSITORY/actions/
// runs/GITHUB_RUN_ID when all three are set, else CI_JOB_URL (GitLab CI), else
// none.
std::optional<std::string> ci_run_url();

}  // namespace korvex

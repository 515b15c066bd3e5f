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

}  // namespace korvex

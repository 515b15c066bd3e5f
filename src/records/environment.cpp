/*
 * Serves environment lookups from either the live process environment or a snapshot installed for
 * the calling thread. `capture_environment` copies `environ` into name/value pairs.
 * `ScopedEnvironment` points a thread-local pointer at a snapshot and restores the previous
 * pointer when destroyed, so scopes must end in reverse order. `env_value` and
 * `environment_entries` check that pointer first. Only the snapshot's address is kept, so it must
 * outlive its scope.
 */
#include "records/environment.h"

#include <cstdlib>
#include <cstring>

extern char** environ;

namespace korvex {
namespace {

thread_local const EnvironmentSnapshot* installed_snapshot = nullptr;

}  // namespace

EnvironmentSnapshot capture_environment() {
  EnvironmentSnapshot snapshot;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    const auto equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    // The name ends at the first '=', so "A=b=c" gives name "A" and value "b=c".
    snapshot.entries.emplace_back(std::string(text.substr(0, equals)),
                                  std::string(text.substr(equals + 1)));
  }
  return snapshot;
}

ScopedEnvironment::ScopedEnvironment(const EnvironmentSnapshot& snapshot)
    : previous_(installed_snapshot) {
  installed_snapshot = &snapshot;
}

ScopedEnvironment::~ScopedEnvironment() { installed_snapshot = previous_; }

std::optional<std::string> env_value(std::string_view name) {
  if (installed_snapshot != nullptr) {
    // The first entry wins, as getenv would find it.
    for (const auto& [key, value] : installed_snapshot->entries) {
      if (key == name) return value;
    }
    // While a snapshot is installed, a name absent from it counts as unset even if the real
    // environment has it.
    return std::nullopt;
  }
  const std::string key(name);
  const char* value = std::getenv(key.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::vector<std::string> environment_entries() {
  std::vector<std::string> entries;
  if (installed_snapshot != nullptr) {
    for (const auto& [key, value] : installed_snapshot->entries) entries.push_back(key + "=" + value);
    return entries;
  }
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (std::strchr(*entry, '=') != nullptr) entries.emplace_back(*entry);
  }
  return entries;
}

}  // namespace korvex

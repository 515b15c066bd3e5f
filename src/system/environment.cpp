/*
 * Reads environment variables either from the live process environment or from a snapshot
 * installed for the calling thread. capture_environment copies environ into name/value pairs, and
 * ScopedEnvironment points a thread-local pointer at such a copy, restoring the previous one when
 * it is destroyed. env_value and environment_entries check that pointer first and fall back to
 * getenv and environ. The commit, ref and run-URL helpers read through read_env_nonempty, so they
 * see whichever source is installed.
 */
#include "system/environment.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "records/text_width.h"

extern char** environ;

namespace korvex {
namespace {

// Per thread, so a snapshot installed by one thread never redirects reads in another. Only the
// address is kept, so the snapshot must outlive its scope.
thread_local const EnvironmentSnapshot* installed_snapshot = nullptr;

}  // namespace

EnvironmentSnapshot capture_environment() {
  EnvironmentSnapshot snapshot;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    const auto equals = text.find('=');
    // An entry with no '=' has no name to split off and is skipped, as environment_entries skips
    // it.
    if (equals == std::string_view::npos) continue;
    // Splits at the first '=', so a value may itself hold '=': "A=b=c" gives name "A" and value
    // "b=c".
    snapshot.entries.emplace_back(std::string(text.substr(0, equals)),
                                  std::string(text.substr(equals + 1)));
  }
  return snapshot;
}

ScopedEnvironment::ScopedEnvironment(const EnvironmentSnapshot& snapshot)
    : previous_(installed_snapshot) {
  installed_snapshot = &snapshot;
}

ScopedEnvironment::~ScopedEnvironment() {
  installed_snapshot = previous_;
}

std::optional<std::string> env_value(std::string_view name) {
  if (installed_snapshot != nullptr) {
    // The first entry wins, as getenv would find it.
    for (const auto& [key, value] : installed_snapshot->entries) {
      if (key == name) return value;
    }
    // While a snapshot is installed, a name missing from it counts as unset even when the live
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
    for (const auto& [key, value] : installed_snapshot->entries) {
      entries.push_back(key + "=" + value);
    }
    return entries;
  }
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (std::strchr(*entry, '=') != nullptr) entries.emplace_back(*entry);
  }
  return entries;
}

std::optional<std::string> read_env_nonempty(std::string_view name) {
  std::optional<std::string> value = env_value(name);
  if (!value || value->empty() || !is_valid_utf8(*value)) return std::nullopt;
  return value;
}

std::optional<std::string> current_commit_sha() {
  std::optional<EnvironmentCommit> commit = current_commit();
  if (!commit) return std::nullopt;
  return std::move(commit->sha);
}

std::optional<EnvironmentCommit> current_commit() {
  // The order sets priority: with GITHUB_SHA and GIT_COMMIT both set, GITHUB_SHA wins. An empty or
  // non-UTF-8 value is passed over and the next name is tried.
  for (const char* name : {"GITHUB_SHA", "CI_COMMIT_SHA", "BUILDKITE_COMMIT", "GIT_COMMIT"}) {
    if (std::optional<std::string> value = read_env_nonempty(name)) {
      return EnvironmentCommit{name, std::move(*value)};
    }
  }
  return std::nullopt;
}

std::optional<std::string> resolve_ref_name(const std::optional<std::string>& ref) {
  // A ref the caller gives is returned unchecked, even when empty.
  if (ref) return ref;
  return read_env_nonempty("CI_COMMIT_REF_NAME");
}

std::optional<std::string> ci_run_url() {
  const auto server = read_env_nonempty("GITHUB_SERVER_URL");
  const auto repository = read_env_nonempty("GITHUB_REPOSITORY");
  const auto run_id = read_env_nonempty("GITHUB_RUN_ID");
  if (server && repository && run_id) {
    return fmt::format("{}/{}/actions/runs/{}", *server, *repository, *run_id);
  }
  return read_env_nonempty("CI_JOB_URL");
}

}  // namespace korvex

#pragma once

// Where the baselines live: the store settings (working directory, remote,
// branch, suite), the fetch of the baselines branch into the local ref
// refs/korvex/baselines, and the listing of the commits that have a saved
// record in a suite.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvex {

// The local ref that mirrors the remote baselines branch, whatever branch or
// suite is configured.
inline constexpr std::string_view baselines_ref = "refs/korvex/baselines";

// The settings taken when none is given: the suite, the remote and the branch
// that holds the baselines.
inline constexpr std::string_view kDefaultSuite = "default";
inline constexpr std::string_view kDefaultRemote = "origin";
inline constexpr std::string_view kDefaultBaselinesBranch = "korvex/baselines";

struct StoreOptions {
  std::optional<std::string> working_directory;
  std::optional<std::string> remote;
  std::optional<std::string> branch;
  std::optional<std::string> suite;

  bool operator==(const StoreOptions&) const = default;
};

struct StoreSettings {
  std::string working_directory;
  std::string remote;
  std::string branch;
  std::string suite;

  bool operator==(const StoreSettings&) const = default;
};

// Whether the name is a usable suite: ASCII letters, digits, ".", "_" and "-",
// not empty, and neither "." nor ".." (which would name another directory of
// the branch).
bool is_valid_suite_name(std::string_view suite);

// Whether the name is a valid branch name by git's ref-name rules (as
// `git check-ref-format --branch` decides for a plain name): refs/heads/NAME
// must be a well-formed ref, and the name must be neither "HEAD" nor begin
// with "-".
bool is_valid_branch_name(std::string_view branch);

// Whether the text is the all-zero commit id, which names no commit: git and CI events write it
// for the side of a change that does not exist (the "before" of a branch's first push).
bool is_zero_commit_id(std::string_view text);

// Whether the text is a full commit id: 40 characters 0-9 and a-f, other than the all-zero id.
bool is_full_commit_id(std::string_view text);

// Resolves the options: suite (default "default", checked), working directory
// (default: the current directory, else "."), remote (default "origin"; an
// empty one or one that begins with "-" is refused, since git would read it as
// an option) and branch (default "korvex/baselines"; checked by git's
// ref-name rules). Runs no command.
std::expected<StoreSettings, std::string> resolve_store_settings(const StoreOptions& options);

// Fetches the baselines branch into the local ref. Gives true when the branch
// exists on the remote (the local ref then holds its tip), false when it does
// not exist yet, or a message when the remote cannot be reached or the fetch
// of an existing branch failed.
std::expected<bool, std::string> fetch_baselines(const StoreSettings& settings);

// Why fetch_baselines failed, and whether trying again may help: a fetch of a
// branch that the remote has, while the remote answers, fails when another
// process updates the local ref at the same moment (saves that share a
// clone), and passes once it is done.
struct FetchFailure {
  std::string message;
  bool transient = false;
};

// fetch_baselines with the kind of its failure.
std::expected<bool, FetchFailure> fetch_baselines_telling_failures(const StoreSettings& settings);

// The commit ids that have a record in the suite, in the branch's name order.
// Resolves the settings and fetches the branch first; a missing branch or
// suite gives the empty list.
std::expected<std::vector<std::string>, std::string> list_baselines(const StoreOptions& options);

// The same for settings that are already resolved.
std::expected<std::vector<std::string>, std::string> list_baselines(const StoreSettings& settings);

// The remote as it may appear in messages: a URL's user information and query
// replaced by "***", control and bidirectional characters shown visibly.
std::string remote_for_display(std::string_view remote);

}  // namespace korvex

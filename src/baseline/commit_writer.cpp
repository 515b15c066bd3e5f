#include "baseline/commit_writer.h"

#include <stdlib.h>

#include <cerrno>
#include <filesystem>

#include <fmt/format.h>

#include "baseline/git_runner.h"
#include "records/environment.h"
#include "records/os_error.h"

namespace korvex {
namespace {

// The author and committer e-mail address when git has none configured.
constexpr const char* fallback_email = "korvex@users.noreply.localhost";

// A directory made with a unique random name, removed with its contents when
// dropped.
class TemporaryDirectory {
 public:
  static std::expected<TemporaryDirectory, std::string> create(const std::string& prefix) {
    std::string base = env_value("TMPDIR").value_or("");
    if (base.empty()) base = "/tmp";
    std::string pattern = fmt::format("{}/{}XXXXXX", base, prefix);
    if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(os_error_text(errno));
    return TemporaryDirectory(std::move(pattern));
  }
  TemporaryDirectory(TemporaryDirectory&& other) noexcept : path_(std::move(other.path_)) {
    other.path_.clear();
  }
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(TemporaryDirectory&&) = delete;
  ~TemporaryDirectory() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  explicit TemporaryDirectory(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

bool is_configured(const std::string& directory, const char* key) {
  const auto value = run_git(directory, {"config", key});
  return value && !value->empty();
}

// The identity variables for commands that create commits: only what git
// lacks, the name pairs before the e-mail pairs.
GitEnvironment identity_pairs(const std::string& directory) {
  GitEnvironment pairs;
  if (!is_configured(directory, "user.name")) {
    pairs.emplace_back("GIT_AUTHOR_NAME", "korvex");
    pairs.emplace_back("GIT_COMMITTER_NAME", "korvex");
  }
  if (!is_configured(directory, "user.email")) {
    pairs.emplace_back("GIT_AUTHOR_EMAIL", fallback_email);
    pairs.emplace_back("GIT_COMMITTER_EMAIL", fallback_email);
  }
  return pairs;
}

// What one attempt came to: the pushed commit, a rejected push (with git's
// message) to try again, or a failure that ends the call.
struct AttemptOutcome {
  std::optional<std::string> pushed_commit;
  std::optional<std::string> push_error;
};

std::expected<AttemptOutcome, std::string> attempt_commit(
    const StoreSettings& settings, const GitEnvironment& identity,
    const std::optional<BranchFile>& file, const std::vector<std::string>& remove_paths,
    const std::string& message) {
  const std::string& dir = settings.working_directory;
  const auto exists = fetch_baselines(settings);
  if (!exists) return std::unexpected(exists.error());

  std::optional<std::string> parent;
  if (*exists) {
    auto tip = run_git(dir, {"rev-parse", std::string(baselines_ref)});
    if (!tip) return std::unexpected(tip.error());
    parent = std::move(*tip);
  }

  auto temporary = TemporaryDirectory::create("korvex-baseline-");
  if (!temporary) return std::unexpected(temporary.error());
  GitEnvironment index_pairs = identity;
  index_pairs.emplace_back("GIT_INDEX_FILE", temporary->path() + "/index");

  const std::vector<std::string> read_tree = parent
                                                 ? std::vector<std::string>{"read-tree", *parent}
                                                 : std::vector<std::string>{"read-tree", "--empty"};
  if (auto loaded = run_git(dir, read_tree, std::nullopt, index_pairs); !loaded) {
    return std::unexpected(loaded.error());
  }

  if (file) {
    const auto blob = run_git(dir, {"hash-object", "-w", "--stdin"}, file->content);
    if (!blob) return std::unexpected(blob.error());
    const auto added = run_git(
        dir,
        {"update-index", "--add", "--cacheinfo", fmt::format("100644,{},{}", *blob, file->path)},
        std::nullopt, index_pairs);
    if (!added) return std::unexpected(added.error());
  }
  for (const std::string& path : remove_paths) {
    const auto removed =
        run_git(dir, {"update-index", "--force-remove", "--", path}, std::nullopt, index_pairs);
    if (!removed) return std::unexpected(removed.error());
  }

  const auto tree = run_git(dir, {"write-tree"}, std::nullopt, index_pairs);
  if (!tree) return std::unexpected(tree.error());
  std::vector<std::string> commit_args{"commit-tree", *tree};
  if (parent) {
    commit_args.push_back("-p");
    commit_args.push_back(*parent);
  }
  commit_args.push_back("-m");
  commit_args.push_back(message);
  auto commit = run_git(dir, commit_args, std::nullopt, identity);
  if (!commit) return std::unexpected(commit.error());

  const auto pushed = run_git(
      dir, {"-c", "core.hooksPath=/dev/null", "push", "--no-verify", "--quiet", "--end-of-options",
            settings.remote, fmt::format("{}:refs/heads/{}", *commit, settings.branch)});
  if (!pushed) return AttemptOutcome{std::nullopt, pushed.error()};
  return AttemptOutcome{std::move(*commit), std::nullopt};
}

}  // namespace

std::expected<std::string, std::string> write_baseline_commit(
    const StoreSettings& settings, const std::optional<BranchFile>& file,
    const std::vector<std::string>& remove_paths, const std::string& message) {
  const GitEnvironment identity = identity_pairs(settings.working_directory);
  std::string last_push_error;
  for (int attempt = 1; attempt <= max_push_attempts; ++attempt) {
    auto outcome = attempt_commit(settings, identity, file, remove_paths, message);
    if (!outcome) return std::unexpected(outcome.error());
    if (outcome->push_error) {
      last_push_error = std::move(*outcome->push_error);
      continue;
    }
    const std::string& commit = *outcome->pushed_commit;
    const auto moved =
        run_git(settings.working_directory, {"update-ref", std::string(baselines_ref), commit});
    if (!moved) return std::unexpected(moved.error());
    return commit;
  }
  return std::unexpected(fmt::format("Could not push to {} after {} attempts: {}", settings.branch,
                                     max_push_attempts, last_push_error));
}

}  // namespace korvex

#include "baseline/commit_writer.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "baseline/git_runner.h"
#include "records/cancellation.h"
#include "records/environment.h"
#include "records/in_flight_paths.h"
#include "records/os_error.h"
#include "records/visible_text.h"

namespace korvex {
namespace {

// The author and committer e-mail address when git has none configured.
constexpr const char* fallback_email = "korvex@users.noreply.localhost";

constexpr std::string_view temporary_prefix = "korvex-baseline-";

std::string temporary_base() {
  std::string base = env_value("TMPDIR").value_or("");
  if (base.empty()) base = "/tmp";
  return base;
}

// A directory made with a unique random name, removed with its contents when
// dropped. It is marked as in use while it lives, and removed also when a
// termination signal ends the process (InFlightPath); one that a harder kill
// left behind is found by remove_abandoned_directories.
class TemporaryDirectory {
 public:
  static std::expected<TemporaryDirectory, std::string> create() {
    for (int attempt = 0; attempt < 16; ++attempt) {
      std::string pattern = fmt::format("{}/{}XXXXXX", temporary_base(), temporary_prefix);
      if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(os_error_text(errno));
      TemporaryDirectory directory(std::move(pattern));
      // A cleaner may have taken the new directory for an abandoned one.
      if (directory.lock_ >= 0 && mark_in_use(directory.lock_, directory.path_)) return directory;
    }
    return std::unexpected(os_error_text(EEXIST));
  }
  TemporaryDirectory(TemporaryDirectory&& other) noexcept
      : path_(std::exchange(other.path_, {})),
        lock_(std::exchange(other.lock_, -1)),
        in_flight_(std::move(other.in_flight_)) {}
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(TemporaryDirectory&&) = delete;
  ~TemporaryDirectory() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    if (lock_ >= 0) ::close(lock_);
  }
  const std::string& path() const { return path_; }

 private:
  explicit TemporaryDirectory(std::string path)
      : path_(std::move(path)), lock_(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    // What git puts in it: the index and its lock file.
    for (const char* name : {"", "/index", "/index.lock"}) {
      in_flight_.push_back(std::make_unique<InFlightPath>(path_ + name));
    }
  }
  std::string path_;
  int lock_ = -1;
  std::vector<std::unique_ptr<InFlightPath>> in_flight_;
};

// Removes the temporary directories of earlier writers that died before they
// could (a kill -9, a crash): those that no live writer holds.
void remove_abandoned_directories() {
  const std::string base = temporary_base();
  std::error_code error;
  std::vector<std::string> abandoned;
  for (auto it = std::filesystem::directory_iterator(base, error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (it->path().filename().string().starts_with(temporary_prefix)) {
      abandoned.push_back(it->path().string());
    }
  }
  for (const std::string& path : abandoned) {
    int lock = -1;
    if (!is_abandoned(path, lock)) continue;
    std::filesystem::remove_all(path, error);
    ::close(lock);
  }
}

// The pause before the next attempt, drawn at random as pause_before_attempt
// says.
std::chrono::milliseconds random_pause_before(int attempt, const PushRetry& retry) {
  static std::mt19937_64 random{std::random_device{}()};
  const double fraction = std::uniform_real_distribution<double>(0, 1)(random);
  return pause_before_attempt(attempt, fraction, retry);
}

// Sleeps for the pause in short steps, so that a cancelled command ends within
// one of them instead of sleeping out a pause of several seconds.
void sleep_unless_cancelled(std::chrono::milliseconds pause) {
  constexpr std::chrono::milliseconds kStep{50};
  const auto until = std::chrono::steady_clock::now() + pause;
  for (auto now = std::chrono::steady_clock::now(); now < until;
       now = std::chrono::steady_clock::now()) {
    throw_if_cancelled();
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(until - now, kStep));
  }
  throw_if_cancelled();
}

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

// What one attempt came to: the pushed commit, or a failure that another
// attempt may overcome (a rejected push, a busy fetch) with its message.
struct AttemptOutcome {
  std::optional<std::string> pushed_commit;
  std::string retry_error;
  bool push_failed = false;
};

std::expected<AttemptOutcome, std::string> attempt_commit(
    const StoreSettings& settings, const GitEnvironment& identity,
    const std::optional<BranchFile>& file, const std::vector<std::string>& remove_paths,
    const std::string& message) {
  const std::string& dir = settings.working_directory;
  auto exists = fetch_baselines_telling_failures(settings);
  if (!exists) {
    if (!exists.error().transient) return std::unexpected(std::move(exists.error().message));
    return AttemptOutcome{std::nullopt, std::move(exists.error().message), false};
  }

  std::optional<std::string> parent;
  if (*exists) {
    auto tip = run_git(dir, {"rev-parse", std::string(baselines_ref)});
    if (!tip) return std::unexpected(tip.error());
    parent = std::move(*tip);
  }

  auto temporary = TemporaryDirectory::create();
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

  // The last moment to give up without a trace: once pushed, the record has landed.
  throw_if_cancelled();
  const auto pushed = run_git(
      dir, {"-c", "core.hooksPath=/dev/null", "push", "--no-verify", "--quiet", "--end-of-options",
            settings.remote, fmt::format("{}:refs/heads/{}", *commit, settings.branch)});
  if (!pushed) return AttemptOutcome{std::nullopt, pushed.error(), true};
  return AttemptOutcome{std::move(*commit), {}, false};
}

}  // namespace

std::expected<std::string, std::string> write_baseline_commit(
    const StoreSettings& settings, const std::optional<BranchFile>& file,
    const std::vector<std::string>& remove_paths, const std::string& message,
    const PushRetry& retry) {
  const GitEnvironment identity = identity_pairs(settings.working_directory);
  const auto started = std::chrono::steady_clock::now();
  AttemptOutcome last;
  int attempts = 0;
  while (true) {
    // Writers that collided try again at different moments, and later each
    // time, so that one of them after the other gets through; by time, not
    // by count, so that on a slow machine they wait each other out.
    if (attempts > 0) {
      const auto pause = random_pause_before(attempts + 1, retry);
      if (std::chrono::steady_clock::now() + pause - started > retry.window) break;
      sleep_unless_cancelled(pause);
    }
    ++attempts;
    auto outcome = attempt_commit(settings, identity, file, remove_paths, message);
    if (!outcome) return std::unexpected(outcome.error());
    if (!outcome->pushed_commit) {
      last = std::move(*outcome);
      continue;
    }
    const std::string& commit = *outcome->pushed_commit;
    // The record has landed: the local reference follows it, cancelled or not.
    const CancellationHold landed;
    const auto moved =
        run_git(settings.working_directory, {"update-ref", std::string(baselines_ref), commit});
    if (!moved) return std::unexpected(moved.error());
    remove_abandoned_directories();
    return commit;
  }
  if (!last.push_failed) return std::unexpected(std::move(last.retry_error));
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
  return std::unexpected(fmt::format("Could not push to {} in {} attempts over {} s; git said:\n{}",
                                     visible_text(settings.branch), attempts, seconds.count(),
                                     last.retry_error));
}

std::chrono::milliseconds pause_before_attempt(int attempt, double fraction,
                                               const PushRetry& retry) {
  const std::chrono::milliseconds doubled =
      retry.first_pause * (std::int64_t{1} << std::clamp(attempt - 2, 0, 30));
  const std::chrono::milliseconds full = std::min(doubled, retry.longest_pause);
  return std::chrono::milliseconds(static_cast<std::int64_t>(static_cast<double>(full.count()) *
                                                             std::clamp(fraction, 0.0, 1.0)));
}

}  // namespace korvex

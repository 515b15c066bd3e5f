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
#include "records/visible_text.h"
#include "system/cancellation.h"
#include "system/console.h"
#include "system/environment.h"
#include "system/in_flight_paths.h"
#include "system/os_error.h"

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
  // The remote could not update its ref ("[remote rejected] (failed to update
  // ref)"): another push's lock, or as well a lasting fault (no permission on
  // the remote's files, a ref whose name a directory of refs takes), which
  // git reports alike.
  bool ref_not_updated = false;
};

bool is_ref_update_failure(std::string_view reason) {
  return reason == "failed to update ref" || reason == "failed to lock";
}

// Asks the remote whether its branch now holds the commit, for a push whose
// git ended without saying (a Ctrl-C at a terminal reaches git as well).
// Gives Landed, Refused when the branch holds something else or nothing, or
// the message of a failed question.
std::expected<PushStatus, std::string> ask_remote(const StoreSettings& settings,
                                                  const std::string& destination,
                                                  const std::string& commit) {
  const auto listed = run_git(settings.working_directory,
                              {"ls-remote", "--end-of-options", settings.remote, destination});
  if (!listed) return std::unexpected(listed.error());
  return listed->starts_with(commit + "\t") ? PushStatus::Landed : PushStatus::Refused;
}

std::string git_said(const std::string& err) {
  return err.empty() ? std::string("git push failed") : err;
}

// Pushes the commit. The push runs under a hold: a signal that comes while it
// is in flight does not end git, so that what became of the push is known
// (the remote may land it whatever becomes of this process). Then the push
// has landed, is to be tried again, or has failed for good; a cancelled call
// whose push did not land says so and ends.
std::expected<AttemptOutcome, std::string> push_commit(const StoreSettings& settings,
                                                       const std::string& commit) {
  // The last moment to give up without a trace.
  throw_if_cancelled();
  const std::string destination = fmt::format("refs/heads/{}", settings.branch);
  PushReport report;
  std::string said;
  std::optional<std::string> unanswered;
  {
    const CancellationHold in_flight;
    const auto pushed = run_git_output(
        settings.working_directory,
        {"-c", "core.hooksPath=/dev/null", "push", "--no-verify", "--porcelain", "--end-of-options",
         settings.remote, fmt::format("{}:{}", commit, destination)});
    if (!pushed) {
      said = pushed.error();
    } else {
      report = push_report(pushed->out, destination);
      said = pushed->err;
      if (report.status == PushStatus::Unknown && (pushed->signaled || pushed->succeeded)) {
        const auto asked = ask_remote(settings, destination, commit);
        if (asked) report.status = *asked;
        if (!asked) unanswered = asked.error();
      }
    }
  }
  if (report.status == PushStatus::Landed) return AttemptOutcome{commit, {}, false};
  if (cancelled_here()) {
    print_error_line(style_text(
        unanswered
            ? fmt::format("Interrupted while pushing to {}: could not ask the remote whether the "
                          "push landed ({}). Fetch the branch to see.",
                          visible_text(settings.branch), visible_text(*unanswered))
            : fmt::format("Interrupted while pushing to {}: the push did not land, and the branch "
                          "is as it was.",
                          visible_text(settings.branch)),
        Style::Yellow));
    throw_if_cancelled();
  }
  if (report.status == PushStatus::Retry) {
    return AttemptOutcome{std::nullopt, git_said(said), true, is_ref_update_failure(report.reason)};
  }
  if (report.status == PushStatus::Refused && !report.reason.empty()) {
    return std::unexpected(fmt::format("The remote refused the push to {} ({}); git said:\n{}",
                                       visible_text(settings.branch), visible_text(report.reason),
                                       git_said(said)));
  }
  return std::unexpected(fmt::format("Could not push to {}; git said:\n{}",
                                     visible_text(settings.branch), git_said(said)));
}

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

  return push_commit(settings, *commit);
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
  // When the remote's latest run of failures to update its ref began.
  std::optional<std::chrono::steady_clock::time_point> ref_not_updated_since;
  int ref_not_updated = 0;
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
    // A push that waiting cannot mend (a hook declined it, no permission) ends
    // the call at once, as does any other failure.
    auto outcome = attempt_commit(settings, identity, file, remove_paths, message);
    if (!outcome) return std::unexpected(outcome.error());
    if (!outcome->pushed_commit) {
      // Another push holds a ref's lock for a moment only: a remote that keeps
      // failing to update the ref for longer has a fault that waiting cannot
      // mend, reported within seconds rather than at the end of the window.
      if (!outcome->ref_not_updated) {
        ref_not_updated_since.reset();
        ref_not_updated = 0;
      } else if (!ref_not_updated_since) {
        ref_not_updated_since = std::chrono::steady_clock::now();
      }
      if (outcome->ref_not_updated) ++ref_not_updated;
      last = std::move(*outcome);
      if (ref_not_updated_since &&
          std::chrono::steady_clock::now() - *ref_not_updated_since >= retry.ref_lock_window) {
        return std::unexpected(fmt::format(
            "The remote could not update {} in {} attempts in a row: no other push holds its lock "
            "that long, so check the remote's permissions, and that no branch there is named like "
            "a folder of its name; git said:\n{}",
            visible_text(settings.branch), ref_not_updated, last.retry_error));
      }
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

PushReport push_report(std::string_view porcelain, std::string_view destination) {
  // Each ref's line: FLAG TAB FROM:TO TAB SUMMARY, where a rejection's summary
  // is "[rejected] (REASON)" or "[remote rejected] (REASON)".
  while (!porcelain.empty()) {
    const std::size_t end = porcelain.find('\n');
    std::string_view line = porcelain.substr(0, end);
    porcelain = end == std::string_view::npos ? std::string_view() : porcelain.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t first_tab = line.find('\t');
    if (first_tab != 1) continue;
    const std::size_t second_tab = line.find('\t', first_tab + 1);
    if (second_tab == std::string_view::npos) continue;
    const std::string_view refs = line.substr(first_tab + 1, second_tab - first_tab - 1);
    const std::size_t colon = refs.rfind(':');
    if (colon == std::string_view::npos || refs.substr(colon + 1) != destination) continue;
    const char flag = line.front();
    const std::string_view summary = line.substr(second_tab + 1);
    std::string reason;
    if (const std::size_t open = summary.find(" (");
        open != std::string_view::npos && summary.ends_with(')')) {
      reason = std::string(summary.substr(open + 2, summary.size() - open - 3));
    }
    if (flag != '!') return PushReport{PushStatus::Landed, std::move(reason)};
    const bool client_side = summary.starts_with("[rejected] ");
    const bool remote_side = summary.starts_with("[remote rejected] ");
    const bool moved = client_side && (reason == "non-fast-forward" || reason == "fetch first");
    const bool locked = remote_side && is_ref_update_failure(reason);
    return PushReport{moved || locked ? PushStatus::Retry : PushStatus::Refused, std::move(reason)};
  }
  return PushReport{};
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

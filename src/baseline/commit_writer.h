#pragma once

// Writes one commit on top of the baselines branch and pushes it, without
// touching the user's working tree, index or HEAD: git's plumbing commands
// build the tree in a temporary index. A push that waiting can mend (the
// branch moved, or its ref was locked) is rebuilt on the new tip and pushed
// again, with growing, randomised pauses between the attempts, for as long as
// the retry window lasts; a push the remote refuses is reported at once.

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "baseline/store_settings.h"

namespace korvex {

// The retry timing of write_baseline_commit; tests shorten it.
struct PushRetry {
  // How long a call goes on trying once its first attempt failed: no attempt
  // starts later than this after the first.
  std::chrono::milliseconds window{120000};
  // The longest pause before the second attempt; each later one may be twice
  // as long as the one before, up to longest_pause.
  std::chrono::milliseconds first_pause{500};
  std::chrono::milliseconds longest_pause{8000};
  // How long the remote may go on failing to update its ref ("[remote
  // rejected] (failed to update ref)"), attempt after attempt, before the save
  // gives up: git reports another push's lock so, which clears within a
  // moment, and a lasting fault alike (no permission on the remote's files, a
  // branch named like a folder of the store's).
  std::chrono::milliseconds ref_lock_window{15000};
};

// The pause before attempt `attempt` (2 on), after a rejected push or a
// fetch that another process's update of the local ref made fail:
// `fraction` (0 to 1) of the first pause doubled for every attempt after
// the second, at most the longest pause, where the caller draws `fraction`
// at random. Writers that collided thus try again at moments spread over a
// window that doubles each time, until one after the other gets through; on
// a slow machine, where each attempt takes long, they go on until the retry
// window has passed.
std::chrono::milliseconds pause_before_attempt(int attempt, double fraction,
                                               const PushRetry& retry = {});

// What a push came to for one destination ref, as the status line of `git
// push --porcelain` says it (its flag, its summary and the reason in
// brackets, which git keeps stable for scripts, unlike the messages on
// standard error).
enum class PushStatus {
  Landed,   // pushed, or the ref already held the commit
  Retry,    // the branch moved or the remote could not lock or move the ref:
            // "[rejected] (non-fast-forward)", "[rejected] (fetch first)",
            // "[remote rejected] (failed to update ref)" or "(failed to lock)"
  Refused,  // any other rejection: a hook declined, no permission, ...
  Unknown,  // no status line for the ref: git failed before it or was ended
};

// The status line's verdict, and its reason ("pre-receive hook declined"),
// empty when it has none.
struct PushReport {
  PushStatus status = PushStatus::Unknown;
  std::string reason;

  bool operator==(const PushReport&) const = default;
};

// The report on `destination` (refs/heads/BRANCH) in push --porcelain's
// standard output.
PushReport push_report(std::string_view porcelain, std::string_view destination);

// One file to write on the branch: its path from the branch's root and its
// whole content.
struct BranchFile {
  std::string path;
  std::string content;
};

// Adds the file (replacing an entry at its path) and removes the paths, in one
// commit whose parent is the remote branch's tip (none when the branch does
// not exist yet), pushes it to refs/heads/BRANCH on the remote and moves
// refs/korvex/baselines to it. Gives the new commit's id or a message (git's
// own output on the lines after the first). The push runs without the
// user's hooks: they belong to the user's own branches, not to this data
// branch.
//
// A cancellation (cancellation.h) before the push ends the call at once. One
// that comes while the push is in flight lets the push finish: once it has
// landed, the local ref follows it and the commit is given as usual; when it
// did not land (or git was ended by the signal too and the remote, asked
// afterwards, does not hold the commit), a line on standard error says so
// and the call throws CommandCancelled.
std::expected<std::string, std::string> write_baseline_commit(
    const StoreSettings& settings, const std::optional<BranchFile>& file,
    const std::vector<std::string>& remove_paths, const std::string& message,
    const PushRetry& retry = {});

}  // namespace korvex

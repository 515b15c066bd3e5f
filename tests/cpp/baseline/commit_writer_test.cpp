// The commit writer against real git: parents, identity, retries after a
// rejected push, a racing writer, and what it leaves behind.
#include "baseline/commit_writer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "support/git_fixture.h"
#include "system/cancellation.h"

namespace korvex {
namespace {

using testing::GitWorld;
using testing::read_text_file;
using testing::write_text_file;

class CommitWriterTest : public GitWorld {
 protected:
  std::string origin_tip() { return git(origin(), {"rev-parse", "korvex/baselines"}); }

  // Whether the temporary directory still holds a directory of the writer.
  bool temporary_left() {
    for (const auto& entry : std::filesystem::directory_iterator(root_ / "tmp")) {
      if (entry.path().filename().string().starts_with("korvex-baseline-")) return true;
    }
    return false;
  }
};

TEST_F(CommitWriterTest, FirstCommitCreatesTheBranchAndLaterOnesStackWithoutTouchingTheClone) {
  commit("work");
  write_text_file(root_ / "work" / "untracked.txt", "mine\n");
  const std::string head_before = git(work(), {"rev-parse", "HEAD"});

  const auto first =
      write_baseline_commit(settings(), BranchFile{"suites/s/a.json", "A\n"}, {}, "first message");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(origin_tip(), *first);
  EXPECT_EQ(git(work(), {"rev-parse", "refs/korvex/baselines"}), *first);
  EXPECT_EQ(git(origin(), {"rev-list", "--count", "korvex/baselines"}), "1");
  EXPECT_EQ(git(origin(), {"log", "-1", "--format=%s|%an|%ae", "korvex/baselines"}),
            "first message|Test Author|test@example.com");

  const auto second = write_baseline_commit(settings(), BranchFile{"suites/s/b.json", "B\n"},
                                            {"suites/s/a.json"}, "second");
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(git(origin(), {"rev-parse", "korvex/baselines^"}), *first);
  EXPECT_EQ(git(origin(), {"ls-tree", "-r", "--name-only", "korvex/baselines"}), "suites/s/b.json");

  const auto unchanged = write_baseline_commit(settings(), std::nullopt, {}, "nothing");
  ASSERT_TRUE(unchanged) << unchanged.error();
  EXPECT_EQ(git(origin(), {"rev-parse", "korvex/baselines^{tree}"}),
            git(origin(), {"rev-parse", *second + "^{tree}"}));

  EXPECT_EQ(git(work(), {"rev-parse", "HEAD"}), head_before);
  EXPECT_EQ(git(work(), {"status", "--porcelain"}), "?? untracked.txt");
  EXPECT_FALSE(temporary_left());
}

TEST_F(CommitWriterTest, MissingIdentityIsFilledIn) {
  set_identity(false);
  git(work(), {"config", "--unset", "user.name"});
  git(work(), {"config", "--unset", "user.email"});
  const auto written = write_baseline_commit(settings(), BranchFile{"f", "x"}, {}, "m");
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(git(origin(), {"log", "-1", "--format=%an|%cn", "korvex/baselines"}), "korvex|korvex");

  git(work(), {"config", "user.name", "Configured Name"});
  git(work(), {"config", "user.email", "configured@example.com"});
  ASSERT_TRUE(write_baseline_commit(settings(), BranchFile{"f", "y"}, {}, "m"));
  EXPECT_EQ(git(origin(), {"log", "-1", "--format=%an|%ae", "korvex/baselines"}),
            "Configured Name|configured@example.com");
}

// A pre-receive hook that holds the branch's ref lock on the remote, as a concurrent push does,
// for the first `busy` pushes (all of them with -1), counting the pushes in `count_file`.
std::string lock_holding_hook(const std::filesystem::path& count_file, int busy) {
  return "#!/bin/sh\necho x >> '" + count_file.string() + "'\nmkdir -p refs/heads/korvex\n" +
         (busy < 0
              ? std::string("false")
              : "[ $(wc -l < '" + count_file.string() + "') -gt " + std::to_string(busy) + " ]") +
         " && { rm -f refs/heads/korvex/baselines.lock; exit 0; }\n"
         "touch refs/heads/korvex/baselines.lock\nexit 0\n";
}

// A ref the remote could not lock (collisions on a slow machine, many of them): the save goes on
// trying, however many attempts it takes, until it lands; one that stays locked is given up once
// the retry window has passed, with git's own output line by line.
TEST_F(CommitWriterTest, ALockedRefIsRetriedForTheWindowThenGivenUp) {
  using std::chrono::milliseconds;
  const PushRetry quick{milliseconds(3000), milliseconds(10), milliseconds(40)};
  const auto count_file = root_ / "pushes";
  const auto hook = root_ / "origin.git" / "hooks" / "pre-receive";
  write_text_file(hook, lock_holding_hook(count_file, 9), true);
  const auto written = write_baseline_commit(settings(), BranchFile{"f", "x"}, {}, "m", quick);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(read_text_file(count_file).size(), 20u);
  EXPECT_EQ(origin_tip(), *written);

  std::filesystem::remove(count_file);
  write_text_file(hook, lock_holding_hook(count_file, -1), true);
  const auto started = std::chrono::steady_clock::now();
  const auto locked = write_baseline_commit(settings(), BranchFile{"f", "y"}, {}, "m", quick);
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(locked);
  EXPECT_TRUE(locked.error().starts_with("Could not push to korvex/baselines in "))
      << locked.error();
  EXPECT_NE(locked.error().find("; git said:\n"), std::string::npos) << locked.error();
  EXPECT_NE(locked.error().find("\nremote: error: cannot lock ref"), std::string::npos)
      << locked.error();
  EXPECT_GT(read_text_file(count_file).size(), 2u);
  // No attempt starts after the window; the last one ends soon after.
  EXPECT_LT(took, milliseconds(3000) + milliseconds(2000));
  EXPECT_EQ(origin_tip(), *written);
  EXPECT_EQ(git(work(), {"rev-parse", "refs/korvex/baselines"}), *written);
  EXPECT_FALSE(temporary_left());
}

// A remote that goes on failing to update its ref for longer than any push holds a lock (no
// permission on its files, a branch named like a folder of the store's: git reports them as a
// lock) is given up within the lock window, not retried for the whole retry window.
TEST_F(CommitWriterTest, ARefThatStaysUnwritableIsGivenUpAfterTheLockWindow) {
  using std::chrono::milliseconds;
  const auto written = write_baseline_commit(settings(), BranchFile{"f", "x"}, {}, "m");
  ASSERT_TRUE(written) << written.error();
  const PushRetry retry{milliseconds(60000), milliseconds(10), milliseconds(40), milliseconds(300)};
  const auto count_file = root_ / "pushes";
  write_text_file(root_ / "origin.git" / "hooks" / "pre-receive", lock_holding_hook(count_file, -1),
                  true);
  const auto started = std::chrono::steady_clock::now();
  const auto locked = write_baseline_commit(settings(), BranchFile{"f", "y"}, {}, "m", retry);
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(locked);
  EXPECT_TRUE(locked.error().starts_with("The remote could not update korvex/baselines in "))
      << locked.error();
  EXPECT_NE(locked.error().find("\nremote: error: cannot lock ref"), std::string::npos)
      << locked.error();
  EXPECT_LT(took, milliseconds(10000));
  EXPECT_EQ(origin_tip(), *written);
}

// A push that waiting cannot mend, a hook that declines it, is reported after one attempt with
// git's own output, not tried again for the whole retry window.
TEST_F(CommitWriterTest, ARefusedPushIsReportedAtOnce) {
  using std::chrono::milliseconds;
  const auto written = write_baseline_commit(settings(), BranchFile{"f", "x"}, {}, "m");
  ASSERT_TRUE(written) << written.error();
  const auto count_file = root_ / "pushes";
  write_text_file(root_ / "origin.git" / "hooks" / "pre-receive",
                  "#!/bin/sh\necho x >> '" + count_file.string() +
                      "'\necho 'no permission' >&2\necho 'ask the owner' >&2\nexit 1\n",
                  true);
  const auto started = std::chrono::steady_clock::now();
  const auto refused = write_baseline_commit(settings(), BranchFile{"f", "y"}, {}, "m");
  ASSERT_FALSE(refused);
  EXPECT_LT(std::chrono::steady_clock::now() - started, milliseconds(5000));
  EXPECT_TRUE(
      refused.error().starts_with("The remote refused the push to korvex/baselines "
                                  "(pre-receive hook declined); git said:\nremote: no "
                                  "permission"))
      << refused.error();
  EXPECT_NE(refused.error().find("\nremote: ask the owner"), std::string::npos) << refused.error();
  EXPECT_EQ(read_text_file(count_file), "x\n");
  EXPECT_EQ(origin_tip(), *written);
  EXPECT_EQ(git(work(), {"rev-parse", "refs/korvex/baselines"}), *written);
  EXPECT_FALSE(temporary_left());
}

// Ctrl-C while the save waits to try its push again ends it at once, not after the pause.
TEST_F(CommitWriterTest, ACancelledSaveDoesNotSleepOutItsPause) {
  using std::chrono::milliseconds;
  const PushRetry slow{milliseconds(120000), milliseconds(60000), milliseconds(60000)};
  const auto count_file = root_ / "pushes";
  write_text_file(root_ / "origin.git" / "hooks" / "pre-receive", lock_holding_hook(count_file, -1),
                  true);
  const CancellationScope cancellation;
  auto signalled = std::chrono::steady_clock::now();
  std::thread signaller([&] {
    while (!std::filesystem::exists(count_file)) std::this_thread::sleep_for(milliseconds(10));
    // The refused push has ended by now; the save is in its pause.
    std::this_thread::sleep_for(milliseconds(200));
    signalled = std::chrono::steady_clock::now();
    ::kill(::getpid(), SIGINT);
  });
  EXPECT_THROW(
      static_cast<void>(write_baseline_commit(settings(), BranchFile{"f", "x"}, {}, "m", slow)),
      CommandCancelled);
  signaller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, milliseconds(2000));
  EXPECT_FALSE(temporary_left());
}

// A signal that comes while the push is in flight (the remote's hooks are running) lets the push
// finish: one that lands is given as written, with the local ref on it; one that the remote
// declines ends the call as cancelled, with the branch as it was on both sides.
TEST_F(CommitWriterTest, APushInFlightWhenCancelledEndsAsTheRemoteDecided) {
  using std::chrono::milliseconds;
  const struct {
    const char* hook;
    int exit_code;
    bool lands;
  } cases[] = {
      {"pre-receive", 0, true},
      {"pre-receive", 1, false},
      {"post-receive", 0, true},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(std::string(row.hook) + " exiting " + std::to_string(row.exit_code));
    const auto before = write_baseline_commit(settings(), BranchFile{"f", "base"}, {}, "base");
    ASSERT_TRUE(before) << before.error();
    const auto marker = root_ / "hook-started";
    std::filesystem::remove(marker);
    const auto hook = root_ / "origin.git" / "hooks" / row.hook;
    write_text_file(hook,
                    "#!/bin/sh\ntouch '" + marker.string() + "'\nsleep 1\nexit " +
                        std::to_string(row.exit_code) + "\n",
                    true);
    std::optional<std::expected<std::string, std::string>> written;
    bool cancelled = false;
    {
      const CancellationScope cancellation;
      std::thread signaller([&] {
        while (!std::filesystem::exists(marker)) std::this_thread::sleep_for(milliseconds(10));
        ::kill(::getpid(), SIGTERM);
      });
      try {
        written = write_baseline_commit(settings(), BranchFile{"f", "ours"}, {}, "ours");
      } catch (const CommandCancelled&) {
        cancelled = true;
      }
      signaller.join();
    }
    std::filesystem::remove(hook);
    EXPECT_EQ(cancelled, !row.lands);
    if (row.lands) {
      ASSERT_TRUE(written && *written) << (written ? written->error() : "");
      EXPECT_EQ(origin_tip(), **written);
    } else {
      EXPECT_EQ(origin_tip(), *before);
    }
    // Give a push that git left behind the time to land before comparing.
    std::this_thread::sleep_for(milliseconds(1500));
    EXPECT_EQ(git(work(), {"rev-parse", "refs/korvex/baselines"}), origin_tip());
    EXPECT_FALSE(temporary_left());
  }
}

// What push --porcelain's status line says of the ref: landed, worth another attempt (the branch
// moved, or the remote could not lock or move the ref), refused for good, or nothing.
TEST(PushReport, ReadsTheStatusLineOfTheDestination) {
  const std::string destination = "refs/heads/korvex/baselines";
  const std::string to = "abc:refs/heads/korvex/baselines\t";
  const struct {
    std::string porcelain;
    PushReport report;
  } cases[] = {
      {"To ../o.git\n \t" + to + "6f77241..a8f1067\nDone\n", {PushStatus::Landed, ""}},
      {"*\t" + to + "[new branch]\n", {PushStatus::Landed, ""}},
      {"=\t" + to + "[up to date]\n", {PushStatus::Landed, ""}},
      {"!\t" + to + "[rejected] (non-fast-forward)\n", {PushStatus::Retry, "non-fast-forward"}},
      {"!\t" + to + "[rejected] (fetch first)\n", {PushStatus::Retry, "fetch first"}},
      {"!\t" + to + "[remote rejected] (failed to update ref)\n",
       {PushStatus::Retry, "failed to update ref"}},
      {"!\t" + to + "[remote rejected] (failed to lock)\n", {PushStatus::Retry, "failed to lock"}},
      {"!\t" + to + "[remote rejected] (pre-receive hook declined)\n",
       {PushStatus::Refused, "pre-receive hook declined"}},
      {"!\t" + to + "[remote rejected] (unpacker error)\n",
       {PushStatus::Refused, "unpacker error"}},
      {"!\t" + to + "[remote rejected] (protected branch hook declined)\r\n",
       {PushStatus::Refused, "protected branch hook declined"}},
      {"!\t" + to + "[rejected] (needs force)\n", {PushStatus::Refused, "needs force"}},
      // A reason that a hook made up to look like a retryable one is still the remote's refusal.
      {"!\t" + to + "[remote rejected] (fetch first)\n", {PushStatus::Refused, "fetch first"}},
      {"!\tabc:refs/heads/korvex/baselines-old\t[rejected] (fetch first)\n", {}},
      {"!\tabc:refs/heads/other\t[remote rejected] (x)\n \t" + to + "1..2\n",
       {PushStatus::Landed, ""}},
      {"", {}},
      {"Done\n", {}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.porcelain);
    EXPECT_EQ(push_report(row.porcelain, destination), row.report);
  }
}

// The pauses grow from attempt to attempt up to the longest, whatever the random draw.
TEST(PauseBeforeAttempt, DoublesUpToTheLongest) {
  using std::chrono::milliseconds;
  EXPECT_EQ(pause_before_attempt(2, 0), milliseconds(0));
  EXPECT_EQ(pause_before_attempt(2, 1), milliseconds(500));
  EXPECT_EQ(pause_before_attempt(3, 0.5), milliseconds(500));
  EXPECT_EQ(pause_before_attempt(6, 1), milliseconds(8000));
  EXPECT_EQ(pause_before_attempt(7, 1), milliseconds(8000));
  EXPECT_EQ(pause_before_attempt(60, 1), milliseconds(8000));
}

// A fetch that fails because another save holds the local ref (saves sharing a clone) is tried
// again after a pause instead of ending the save.
TEST_F(CommitWriterTest, AFetchBlockedByAnotherSaveIsTriedAgain) {
  ASSERT_TRUE(write_baseline_commit(settings(), BranchFile{"base", "0"}, {}, "base"));
  git(root_.string(), {"clone", "--quiet", origin(), "other"});
  const std::string other = (root_ / "other").string();
  git(other, {"fetch", "--quiet", "origin", "+refs/heads/korvex/baselines:refs/heads/b"});
  git(other, {"push", "--quiet", "origin",
              git(other, {"commit-tree", "b^{tree}", "-p", "b", "-m", "other"}) +
                  ":refs/heads/korvex/baselines"});
  const auto lock = root_ / "work" / ".git" / "refs" / "korvex" / "baselines.lock";
  write_text_file(lock, "");
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    std::filesystem::remove(lock);
  });
  const auto written = write_baseline_commit(settings(), BranchFile{"ours", "1"}, {}, "ours");
  release.join();
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(git(origin(), {"log", "--format=%s", "korvex/baselines"}), "ours\nother\nbase");
}

// A directory that a killed writer left behind (nobody holds its lock) is removed by the next
// successful write; one that a live writer holds stays.
TEST_F(CommitWriterTest, AbandonedTemporaryDirectoriesAreRemovedByTheNextWrite) {
  const auto abandoned = root_ / "tmp" / "korvex-baseline-Ab12Cd";
  const auto live = root_ / "tmp" / "korvex-baseline-Ef34Gh";
  for (const auto& directory : {abandoned, live}) {
    std::filesystem::create_directory(directory);
    write_text_file(directory / "index", "partial");
  }
  const int held = ::open(live.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  ASSERT_TRUE(write_baseline_commit(settings(), BranchFile{"f", "x"}, {}, "m"));
  EXPECT_FALSE(std::filesystem::exists(abandoned));
  EXPECT_TRUE(std::filesystem::exists(live / "index"));
  ::close(held);
}

TEST_F(CommitWriterTest, CommitOfARacingWriterStaysBelowOurs) {
  ASSERT_TRUE(write_baseline_commit(settings(), BranchFile{"base", "0"}, {}, "base"));
  // A second clone pushes its own record the first time our clone fetches the
  // branch, so our first push is rejected as out of date.
  git(root_.string(), {"clone", "--quiet", origin(), "other"});
  const std::string other = (root_ / "other").string();
  // Our clone forgets the tip, so that its next fetch updates the ref and
  // runs the hook below.
  git(work(), {"update-ref", "-d", "refs/korvex/baselines"});
  const auto marker = root_ / "raced";
  write_text_file(root_ / "work" / ".git" / "hooks" / "reference-transaction",
                  "#!/bin/sh\n[ \"$1\" = committed ] || exit 0\n"
                  "grep -q refs/korvex/baselines || exit 0\n"
                  "[ -e '" +
                      marker.string() + "' ] && exit 0\ntouch '" + marker.string() +
                      "'\n"
                      "cd '" +
                      other +
                      "' && env -u GIT_DIR -u GIT_INDEX_FILE sh -c '"
                      "git fetch -q origin +refs/heads/korvex/baselines:refs/heads/b && "
                      "git read-tree b 2>/dev/null; "
                      "t=$(git commit-tree b^{tree} -p b -m other-writer) && "
                      "git push -q origin $t:refs/heads/korvex/baselines'\n",
                  true);
  const auto ours = write_baseline_commit(settings(), BranchFile{"ours", "1"}, {}, "ours");
  ASSERT_TRUE(ours) << ours.error();
  EXPECT_TRUE(std::filesystem::exists(marker));
  EXPECT_EQ(git(origin(), {"log", "--format=%s", "korvex/baselines"}), "ours\nother-writer\nbase");
  EXPECT_EQ(git(origin(), {"ls-tree", "--name-only", "korvex/baselines"}), "base\nours");
}

TEST_F(CommitWriterTest, UsersHooksDoNotRunOnTheStorePush) {
  const auto marker = root_ / "hook-ran";
  write_text_file(root_ / "work" / ".git" / "hooks" / "pre-push",
                  "#!/bin/sh\ntouch '" + marker.string() + "'\nexit 1\n", true);
  ASSERT_TRUE(write_baseline_commit(settings(), BranchFile{"f", "x"}, {}, "m"));
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(CommitWriterTest, FailureBeforeThePushEndsAtOnceAndCleansUp) {
  StoreSettings unreachable = settings();
  unreachable.remote = (root_ / "nowhere.git").string();
  EXPECT_EQ(
      write_baseline_commit(unreachable, BranchFile{"f", "x"}, {}, "m"),
      std::unexpected("Cannot reach git remote \"" + unreachable.remote + "\" to read baselines."));
  const auto bad_path = write_baseline_commit(settings(), BranchFile{"../outside", "x"}, {}, "m");
  EXPECT_FALSE(bad_path);
  EXPECT_FALSE(temporary_left());
}

}  // namespace
}  // namespace korvex

// run_piped: how the run ends, where it starts, and the two stages at which it can fail. The
// piping itself (large input and outputs together, input the child never reads) is proved
// through the git runner, its one caller.
#include "system/child_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "system/cancellation.h"
#include "system/environment.h"

namespace korvex {
namespace {

TEST(RunPiped, GivesBothOutputsAndHowTheProgramEnded) {
  const auto exited = run_piped({"/bin/sh", "-c", "cat; printf err >&2; exit 7"},
                                PipedRun{.input = std::string("in")});
  ASSERT_TRUE(exited.has_value());
  EXPECT_EQ(exited->end.state, ChildPoll::State::Exited);
  EXPECT_EQ(exited->end.exit_status, 7);
  EXPECT_EQ(exited->out, "in");
  EXPECT_EQ(exited->err, "err");

  const auto killed = run_piped({"/bin/sh", "-c", "kill -KILL $$"}, {});
  ASSERT_TRUE(killed.has_value());
  EXPECT_EQ(killed->end.state, ChildPoll::State::Signaled);
}

TEST(RunPiped, StartsInTheGivenDirectoryElseInThisProcessOne) {
  const std::string here = std::filesystem::current_path().string();
  EXPECT_EQ(run_piped({"pwd", "-P"}, {})->out, std::filesystem::canonical(here).string() + "\n");
  EXPECT_EQ(run_piped({"pwd", "-P"}, PipedRun{.working_directory = "/"})->out, "/\n");
  EXPECT_EQ(run_piped({"pwd"}, PipedRun{.working_directory = ""}).error(),
            (PipedRunError{PipedRunError::Stage::Start, ENOENT}));
}

TEST(RunPiped, FailsToStartOrToWaitWithTheErrno) {
  using Stage = PipedRunError::Stage;
  EXPECT_EQ(run_piped({}, {}).error(), (PipedRunError{Stage::Start, ENOENT}));
  EXPECT_EQ(run_piped({"korvex-no-such-program"}, {}).error(),
            (PipedRunError{Stage::Start, ENOENT}));
  // A NUL would cut the word short and run something else.
  EXPECT_EQ(run_piped({"/bin/echo", std::string("a\0b", 3)}, {}).error(),
            (PipedRunError{Stage::Start, EINVAL}));

  // A host that ignores SIGCHLD has its children reaped by the kernel: there is nothing to wait
  // for.
  const auto previous = ::signal(SIGCHLD, SIG_IGN);
  const auto unwaited = run_piped({"/bin/true"}, {});
  ::signal(SIGCHLD, previous);
  EXPECT_EQ(unwaited.error(), (PipedRunError{Stage::Wait, ECHILD}));
}

// A command cancelled by a signal does not wait for the program to finish: it gets SIGTERM.
TEST(RunPiped, ACancelledCommandEndsTheProgram) {
  const CancellationScope cancellation;
  std::thread signaller([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::kill(::getpid(), SIGTERM);
  });
  const auto started = std::chrono::steady_clock::now();
  const auto ran = run_piped({"sleep", "30"}, {});
  signaller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  ASSERT_TRUE(ran.has_value());
  EXPECT_EQ(ran->end.state, ChildPoll::State::Signaled);
  EXPECT_EQ(ran->end.signal, SIGTERM);
  EXPECT_EQ(cancellation_signal(), SIGTERM);
}

// Polls until the child's state is no longer Running, for at most about five seconds.
ChildPoll next_change(ChildProcess& child) {
  for (int i = 0; i < 500; ++i) {
    const ChildPoll poll = child.poll();
    if (poll.state != ChildPoll::State::Running) return poll;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}

// A stopped child is reported, not taken for a running one nor for an ended one; it runs again
// when resumed, and a signal sent to a stopped group takes effect at once, since SIGCONT
// follows it.
TEST(ChildProcess, ReportsAStopAndEndsAStoppedGroup) {
  auto child = ChildProcess::spawn({"/bin/sh", "-c", "kill -STOP $$; kill -TSTP $$; sleep 30"});
  ASSERT_TRUE(child.has_value());
  ChildPoll change = next_change(*child);
  EXPECT_EQ(change.state, ChildPoll::State::Stopped);
  EXPECT_EQ(change.signal, SIGSTOP);
  child->resume();
  // Its Continued may be overtaken by the next stop.
  do {
    change = next_change(*child);
  } while (change.state == ChildPoll::State::Continued);
  EXPECT_EQ(change.state, ChildPoll::State::Stopped);
  EXPECT_EQ(change.signal, SIGTSTP);

  const auto sent = std::chrono::steady_clock::now();
  child->terminate();
  // The child may have ended before its Continued was asked about.
  do {
    change = next_change(*child);
  } while (change.state == ChildPoll::State::Continued);
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(3));
  EXPECT_EQ(change.state, ChildPoll::State::Signaled);
  EXPECT_EQ(change.signal, SIGTERM);
}

// The command starts with the environment the command line reads (the copy the Python module
// takes while other threads cannot change it), not with the live one.
TEST(ChildProcess, StartsWithTheEnvironmentTheCommandLineReads) {
  const std::string out =
      (std::filesystem::temp_directory_path() / ("korvex-spawn-env-" + std::to_string(::getpid())))
          .string();
  ::setenv("KORVEX_SPAWN_TEST", "live", 1);
  EnvironmentSnapshot snapshot = capture_environment();
  for (auto& [name, value] : snapshot.entries) {
    if (name == "KORVEX_SPAWN_TEST") value = "read";
  }
  const ScopedEnvironment scoped(snapshot);
  auto child =
      ChildProcess::spawn({"/bin/sh", "-c", "printf %s \"$KORVEX_SPAWN_TEST\" > \"$0\"", out});
  ASSERT_TRUE(child.has_value());
  EXPECT_EQ(next_change(*child).state, ChildPoll::State::Exited);
  std::ifstream written(out);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "read");
  std::filesystem::remove(out);
  ::unsetenv("KORVEX_SPAWN_TEST");
}

// A child that is still running when its ChildProcess goes (an exception unwinding the loop
// that follows it) is ended and reaped, with what it started.
TEST(ChildProcess, AChildLeftBehindIsEndedAndReaped) {
  pid_t pid = 0;
  const auto started = std::chrono::steady_clock::now();
  {
    auto child = ChildProcess::spawn({"/bin/sh", "-c", "sleep 30 & wait"});
    ASSERT_TRUE(child.has_value());
    pid = child->pid();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1) << "not reaped";
  EXPECT_EQ(errno, ECHILD);
  // What it started got the signal too (the group goes once its last member is reaped).
  for (int i = 0; i < 200 && ::kill(-pid, 0) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_NE(::kill(-pid, 0), 0) << "its group lives on";
}

}  // namespace
}  // namespace korvex

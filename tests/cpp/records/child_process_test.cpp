// run_piped: how the run ends, where it starts, and the two stages at which it can fail. The
// piping itself (large input and outputs together, input the child never reads) is proved
// through the git runner, its one caller.
#include "records/child_process.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace korvex

// Temporary paths in flight: removed when a termination signal ends the process, left alone
// when the host handles the signal itself, and told apart from live ones by their lock.
#include "system/in_flight_paths.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace korvex {
namespace {

class InFlightPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvex-in-flight-XXXXXX");
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    make_temporaries();
  }
  void make_temporaries() {
    std::filesystem::create_directory(dir_ / "index-dir");
    std::ofstream(dir_ / "index-dir" / "index") << "partial";
    std::ofstream(dir_ / ".out.json.tmp-0123456789abcdef") << "partial";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Registers the temporary file and the directory with its file in a child, which then gets
  // `signal` with the previous action `previous` (set with `flags`); gives the child's wait
  // status.
  int signalled_child(int signal, void (*previous)(int), int flags = 0) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      struct sigaction action{};
      action.sa_handler = previous;
      action.sa_flags = flags;
      ::sigemptyset(&action.sa_mask);
      ::sigaction(signal, &action, nullptr);
      {
        const InFlightPath file((dir_ / ".out.json.tmp-0123456789abcdef").string());
        const InFlightPath directory((dir_ / "index-dir").string());
        const InFlightPath inside((dir_ / "index-dir" / "index").string());
        ::raise(signal);
      }
      // Once nothing is registered, the previous action is back.
      struct sigaction now{};
      ::sigaction(signal, nullptr, &now);
      ::_exit(now.sa_handler == previous ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
  }

  bool left(const char* name) const { return std::filesystem::exists(dir_ / name); }

  std::filesystem::path dir_;
};

void count_signal(int) {}

TEST_F(InFlightPathTest, ASignalThatEndsTheProcessRemovesWhatIsInFlight) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    make_temporaries();
    const int status = signalled_child(signal, SIG_DFL);
    ASSERT_TRUE(WIFSIGNALED(status)) << signal;
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_FALSE(left(".out.json.tmp-0123456789abcdef")) << signal;
    EXPECT_FALSE(left("index-dir")) << signal;
  }
}

// The host's own handler (Python's for SIGINT, watch's while it follows a command) decides: the
// process goes on, so nothing is removed under the writer's feet. An ignored signal stays
// ignored.
TEST_F(InFlightPathTest, ASignalTheHostHandlesOrIgnoresRemovesNothing) {
  for (void (*previous)(int) : {count_signal, SIG_IGN}) {
    const int status = signalled_child(SIGTERM, previous);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(left(".out.json.tmp-0123456789abcdef"));
    EXPECT_TRUE(left("index-dir/index"));
  }
}

// SIG_IGN set with SA_SIGINFO still ignores the signal: it is no handler to call.
TEST_F(InFlightPathTest, ASignalIgnoredWithSiginfoStaysIgnored) {
  const int status = signalled_child(SIGHUP, SIG_IGN, SA_SIGINFO);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(left(".out.json.tmp-0123456789abcdef"));
  EXPECT_TRUE(left("index-dir/index"));
}

TEST_F(InFlightPathTest, OnlyAnUnlockedPathIsAbandoned) {
  const std::string path = (dir_ / ".out.json.tmp-0123456789abcdef").string();
  const int writer = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_TRUE(mark_in_use(writer, path));
  int fd = -1;
  EXPECT_FALSE(is_abandoned(path, fd));
  ::close(writer);
  ASSERT_TRUE(is_abandoned(path, fd));
  // The cleaner holds the lock now: a writer that reaches the name late makes a new one.
  const int late = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_FALSE(mark_in_use(late, path));
  ::close(late);
  ::close(fd);
  EXPECT_FALSE(is_abandoned((dir_ / "missing").string(), fd));
}

}  // namespace
}  // namespace korvex

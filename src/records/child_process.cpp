#include "records/child_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "records/spawn_attributes.h"

extern char** environ;

namespace korvex {
namespace {

int open_pidfd(pid_t pid) {
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  return fd < 0 ? -1 : static_cast<int>(fd);
}

}  // namespace

std::expected<ChildProcess, int> ChildProcess::spawn(const std::vector<std::string>& words) {
  if (words.empty()) return std::unexpected(ENOENT);
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (const std::string& word : words) {
    // A NUL would silently cut the word short and run something else.
    if (word.find('\0') != std::string::npos) return std::unexpected(EINVAL);
    argv.push_back(const_cast<char*>(word.c_str()));
  }
  argv.push_back(nullptr);

  // A child that writes to a closed pipe or past the file size limit ends as
  // programs expect, whatever the host ignores.
  SpawnAttributes attributes;
  if (const int error = attributes.reset_signals({SIGPIPE, SIGXFSZ})) {
    return std::unexpected(error);
  }
  pid_t pid = -1;
  if (const int error =
          ::posix_spawnp(&pid, argv[0], nullptr, attributes.get(), argv.data(), environ)) {
    return std::unexpected(error);
  }
  // The child stays unreaped until poll() sees it end, so its pid cannot be
  // reused before then; the descriptor pins it to this process all the same.
  return ChildProcess(pid, open_pidfd(pid));
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::exchange(other.pidfd_, -1)),
      finished_(other.finished_),
      last_(other.last_) {}

ChildProcess::~ChildProcess() {
  if (pidfd_ >= 0) ::close(pidfd_);
}

ChildPoll ChildProcess::poll() {
  if (finished_) return last_;
  int status = 0;
  pid_t result = -1;
  do {
    result = ::waitpid(pid_, &status, WNOHANG);
  } while (result < 0 && errno == EINTR);
  if (result == 0) return {};
  finished_ = true;
  if (result < 0) {
    last_ = {ChildPoll::State::Failed, 0};
  } else if (WIFEXITED(status)) {
    last_ = {ChildPoll::State::Exited, WEXITSTATUS(status)};
  } else {
    last_ = {ChildPoll::State::Signaled, 0};
  }
  return last_;
}

void ChildProcess::send(int signal) {
  if (finished_ || pid_ <= 0) return;
  if (pidfd_ >= 0) {
    ::syscall(SYS_pidfd_send_signal, pidfd_, signal, nullptr, 0);
    return;
  }
  ::kill(pid_, signal);
}

void ChildProcess::terminate() {
  send(SIGTERM);
}

}  // namespace korvex

#include "records/child_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "records/spawn_attributes.h"

extern char** environ;

namespace korvex {
namespace {

int open_pidfd(pid_t pid) {
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  return fd < 0 ? -1 : static_cast<int>(fd);
}

// What /proc/PID/stat says of a process: its state and its process group;
// nothing when it cannot be read (the process has gone).
struct ProcessStatus {
  char state = 0;
  pid_t group = 0;
};

std::optional<ProcessStatus> process_status(std::string_view pid) {
  const std::string path = fmt::format("/proc/{}/stat", pid);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char text[512];
  const ssize_t count = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (count <= 0) return std::nullopt;
  // "PID (NAME) STATE PPID PGRP ...": the name may hold anything, ")" included.
  const std::string_view stat(text, static_cast<std::size_t>(count));
  const std::size_t name_end = stat.rfind(')');
  if (name_end == std::string_view::npos) return std::nullopt;
  ProcessStatus status;
  long parent = 0;
  long group = 0;
  const std::string rest(stat.substr(name_end + 1));
  if (std::sscanf(rest.c_str(), " %c %ld %ld", &status.state, &parent, &group) != 3) {
    return std::nullopt;
  }
  status.group = static_cast<pid_t>(group);
  return status;
}

// Whether a process of the group is running (not a zombie, not dead), by
// the process list in /proc; without it, whether the group has a process at
// all.
bool group_has_running_process(pid_t group) {
  DIR* processes = ::opendir("/proc");
  if (processes == nullptr) return ::kill(-group, 0) == 0;
  bool running = false;
  while (const dirent* entry = ::readdir(processes)) {
    const std::string_view name = entry->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string_view::npos) continue;
    const std::optional<ProcessStatus> status = process_status(name);
    if (status && status->group == group && status->state != 'Z' && status->state != 'X') {
      running = true;
      break;
    }
  }
  ::closedir(processes);
  return running;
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
  if (const int error = attributes.own_process_group()) return std::unexpected(error);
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
  if (pid_ <= 0) return;
  ::kill(-pid_, signal);
  // A child that made a group of its own gets the signal by itself, once.
  if (finished_ || ::getpgid(pid_) == pid_) return;
  if (pidfd_ >= 0) {
    ::syscall(SYS_pidfd_send_signal, pidfd_, signal, nullptr, 0);
    return;
  }
  ::kill(pid_, signal);
}

bool ChildProcess::group_running() const {
  return pid_ > 0 && group_has_running_process(pid_);
}

void ChildProcess::terminate() {
  send(SIGTERM);
}

}  // namespace korvex

#include "system/child_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "system/cancellation.h"
#include "system/environment.h"
#include "system/spawn_attributes.h"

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

// The texts as a null-terminated list of pointers into them.
std::vector<char*> pointer_list(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

std::expected<ChildProcess, int> ChildProcess::spawn(const std::vector<std::string>& words,
                                                     ChildOutput output, int terminal_fd) {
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
  // The environment as the command line reads it (a copy the Python module
  // took while other threads could not change it), not the live `environ`,
  // which another thread may reallocate during the spawn. Copied before the
  // file actions are made, so that a copy that throws leaves none unfreed.
  std::vector<std::string> env_texts = environment_entries();
  std::vector<char*> envp = pointer_list(env_texts);
  posix_spawn_file_actions_t actions;
  if (const int error = ::posix_spawn_file_actions_init(&actions)) return std::unexpected(error);
  int error = 0;
  if (output == ChildOutput::ToStandardError) {
    error = ::posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  }
  // Done in the child, after it made its group and with every signal still
  // blocked there: no SIGTTOU stops it, and it cannot read the terminal
  // before the terminal is its own.
  if (error == 0 && terminal_fd >= 0) {
    error = ::posix_spawn_file_actions_addtcsetpgrp_np(&actions, terminal_fd);
  }
  pid_t pid = -1;
  if (error == 0) {
    error = ::posix_spawnp(&pid, argv[0], &actions, attributes.get(), argv.data(), envp.data());
  }
  ::posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return std::unexpected(error);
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
  end_and_reap();
  if (pidfd_ >= 0) ::close(pidfd_);
}

void ChildProcess::end_and_reap() {
  if (pid_ <= 0 || finished_) return;
  constexpr auto kGrace = std::chrono::seconds(10);
  constexpr timespec kLook{0, 20'000'000};
  const auto deadline = std::chrono::steady_clock::now() + kGrace;
  terminate();
  while (true) {
    poll();
    if (finished_) return;
    if (std::chrono::steady_clock::now() >= deadline) {
      send(SIGKILL);
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      finished_ = true;
      return;
    }
    ::nanosleep(&kLook, nullptr);
  }
}

ChildPoll ChildProcess::poll() {
  if (finished_) return last_;
  int status = 0;
  pid_t result = -1;
  do {
    result = ::waitpid(pid_, &status, WNOHANG | WUNTRACED | WCONTINUED);
  } while (result < 0 && errno == EINTR);
  if (result == 0) return {};
  if (result > 0 && WIFSTOPPED(status)) return {ChildPoll::State::Stopped, 0, WSTOPSIG(status)};
  if (result > 0 && WIFCONTINUED(status)) return {ChildPoll::State::Continued, 0, 0};
  finished_ = true;
  if (result < 0) {
    last_ = {ChildPoll::State::Failed, 0};
  } else if (WIFEXITED(status)) {
    last_ = {ChildPoll::State::Exited, WEXITSTATUS(status)};
  } else {
    last_ = {ChildPoll::State::Signaled, 0, WTERMSIG(status)};
  }
  return last_;
}

void ChildProcess::send(int signal) {
  deliver(signal);
  if (signal != SIGKILL && signal != SIGCONT) deliver(SIGCONT);
}

void ChildProcess::resume() {
  deliver(SIGCONT);
}

void ChildProcess::deliver(int signal) {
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

namespace {

// A file descriptor closed when it goes out of scope or is reset.
class OwnedFd {
 public:
  OwnedFd() = default;
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() { reset(); }
  int get() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  OwnedFd read;
  OwnedFd write;
};

// Opens the pipe, both ends close-on-exec; the errno on failure.
int open_pipe(Pipe& pipe) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
  pipe.read.reset(fds[0]);
  pipe.write.reset(fds[1]);
  return 0;
}

// The child's environment: the inherited entries with the extra pairs applied
// on top, each name once.
std::vector<std::string> child_environment(
    const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::string> entries = environment_entries();
  for (const auto& [name, value] : extra) {
    const std::string prefix = name + "=";
    std::erase_if(entries, [&](const std::string& entry) { return entry.starts_with(prefix); });
    entries.push_back(prefix + value);
  }
  return entries;
}

// Starts the program with its standard input from `stdin_fd` (the null device
// when it is -1) and its outputs into the given descriptors. Gives the
// child's process id or the spawn error.
std::expected<pid_t, int> spawn_piped(const std::vector<std::string>& words, const PipedRun& how,
                                      int stdin_fd, int stdout_fd, int stderr_fd) {
  SpawnAttributes attributes;
  if (const int error = attributes.reset_signals({SIGPIPE})) return std::unexpected(error);
  // Copied before the file actions are made, so that a copy that throws
  // leaves none unfreed.
  std::vector<std::string> argv_texts = words;
  std::vector<std::string> env_texts = child_environment(how.environment);
  std::vector<char*> argv = pointer_list(argv_texts);
  std::vector<char*> envp = pointer_list(env_texts);

  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  if (stdin_fd >= 0) {
    ::posix_spawn_file_actions_adddup2(&actions, stdin_fd, STDIN_FILENO);
  } else {
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  ::posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
  ::posix_spawn_file_actions_adddup2(&actions, stderr_fd, STDERR_FILENO);
  if (how.working_directory) {
    ::posix_spawn_file_actions_addchdir_np(&actions, how.working_directory->c_str());
  }

  pid_t pid = -1;
  const int result =
      ::posix_spawnp(&pid, argv[0], &actions, attributes.get(), argv.data(), envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  if (result != 0) return std::unexpected(result);
  return pid;
}

// Writes to the child's standard input without letting a closed pipe raise
// SIGPIPE in this process: the signal is blocked for the write and a SIGPIPE
// that the write itself raised is taken off the pending set.
ssize_t write_without_sigpipe(int fd, const char* data, std::size_t size) {
  sigset_t pipe_only;
  ::sigemptyset(&pipe_only);
  ::sigaddset(&pipe_only, SIGPIPE);
  sigset_t previous;
  ::pthread_sigmask(SIG_BLOCK, &pipe_only, &previous);
  sigset_t pending_before;
  ::sigpending(&pending_before);
  const bool was_pending = ::sigismember(&pending_before, SIGPIPE) == 1;

  const ssize_t count = ::write(fd, data, size);
  const int write_error = errno;
  if (count < 0 && write_error == EPIPE && !was_pending) {
    const timespec no_wait{0, 0};
    while (::sigtimedwait(&pipe_only, nullptr, &no_wait) < 0 && errno == EINTR) {
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = write_error;
  return count;
}

// Feeds the input and drains both output pipes in one poll loop, until the
// input is written or refused and both outputs are at their end. A command
// that a signal cancelled (see cancellation.h) does not wait for the child to
// finish its work: the child gets SIGTERM and the pipes are closed (what the
// child started may hold them open), leaving its end to be waited for.
void exchange(pid_t pid, OwnedFd& input_fd, std::string_view input, OwnedFd& out_fd,
              std::string& out, OwnedFd& err_fd, std::string& err) {
  // How often the loop looks for a cancellation that came to another thread.
  constexpr int kCancellationLookMs = 100;
  if (input_fd.open()) ::fcntl(input_fd.get(), F_SETFL, O_NONBLOCK);
  std::size_t input_written = 0;
  if (input_fd.open() && input.empty()) input_fd.reset();
  char buffer[65536];
  while (input_fd.open() || out_fd.open() || err_fd.open()) {
    pollfd fds[3];
    nfds_t count = 0;
    int in_index = -1, out_index = -1, err_index = -1;
    if (input_fd.open()) {
      in_index = static_cast<int>(count);
      fds[count++] = pollfd{input_fd.get(), POLLOUT, 0};
    }
    if (out_fd.open()) {
      out_index = static_cast<int>(count);
      fds[count++] = pollfd{out_fd.get(), POLLIN, 0};
    }
    if (err_fd.open()) {
      err_index = static_cast<int>(count);
      fds[count++] = pollfd{err_fd.get(), POLLIN, 0};
    }
    const int ready = ::poll(fds, count, kCancellationLookMs);
    if (cancelled_here()) {
      ::kill(pid, SIGTERM);
      for (OwnedFd* fd : {&input_fd, &out_fd, &err_fd}) fd->reset();
      return;
    }
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    if (in_index >= 0 && fds[in_index].revents != 0) {
      const ssize_t n = write_without_sigpipe(input_fd.get(), input.data() + input_written,
                                              input.size() - input_written);
      if (n > 0) input_written += static_cast<std::size_t>(n);
      // A child that stops reading (EPIPE) or any other write failure ends the
      // input; the child's exit status tells the caller how it went.
      const bool retry = n < 0 && (errno == EAGAIN || errno == EINTR);
      if (input_written == input.size() || (n < 0 && !retry)) input_fd.reset();
    }
    const auto drain = [&](int index, OwnedFd& fd, std::string& sink) {
      if (index < 0 || fds[index].revents == 0) return;
      const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
      if (n > 0) {
        sink.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        fd.reset();
      }
    };
    drain(out_index, out_fd, out);
    drain(err_index, err_fd, err);
  }
}

// Waits for the child's end and reaps it: how it ended, or the errno of the
// failed wait.
std::expected<ChildPoll, int> wait_for_end(pid_t pid) {
  int status = 0;
  pid_t waited = -1;
  do {
    waited = ::waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited < 0) return std::unexpected(errno);
  if (WIFEXITED(status)) return ChildPoll{ChildPoll::State::Exited, WEXITSTATUS(status)};
  return ChildPoll{ChildPoll::State::Signaled, 0, WTERMSIG(status)};
}

}  // namespace

std::expected<PipedOutput, PipedRunError> run_piped(const std::vector<std::string>& words,
                                                    const PipedRun& how) {
  const auto start_failure = [](int error) {
    return std::unexpected(PipedRunError{PipedRunError::Stage::Start, error});
  };
  if (words.empty()) return start_failure(ENOENT);
  for (const std::string& word : words) {
    // A NUL would silently cut the word short and run something else.
    if (word.find('\0') != std::string::npos) return start_failure(EINVAL);
  }

  Pipe stdin_pipe, stdout_pipe, stderr_pipe;
  for (Pipe* pipe : {&stdout_pipe, &stderr_pipe}) {
    if (const int error = open_pipe(*pipe)) return start_failure(error);
  }
  if (how.input) {
    if (const int error = open_pipe(stdin_pipe)) return start_failure(error);
  }

  const auto pid = spawn_piped(words, how, stdin_pipe.read.get(), stdout_pipe.write.get(),
                               stderr_pipe.write.get());
  stdin_pipe.read.reset();
  stdout_pipe.write.reset();
  stderr_pipe.write.reset();
  if (!pid) return start_failure(pid.error());

  PipedOutput output;
  exchange(*pid, stdin_pipe.write, how.input ? std::string_view(*how.input) : std::string_view(),
           stdout_pipe.read, output.out, stderr_pipe.read, output.err);
  const auto end = wait_for_end(*pid);
  if (!end) return std::unexpected(PipedRunError{PipedRunError::Stage::Wait, end.error()});
  output.end = *end;
  return output;
}

}  // namespace korvex

#include "baseline/git_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "records/spawn_attributes.h"
#include "records/environment.h"
#include "records/os_error.h"
#include "records/text_width.h"

namespace korvex {
namespace {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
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
  Fd read;
  Fd write;
};

std::expected<void, int> make_pipe(Pipe& pipe) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno);
  pipe.read.reset(fds[0]);
  pipe.write.reset(fds[1]);
  return {};
}

// The child's environment: the inherited entries with the extra pairs applied
// on top, each name once.
std::vector<std::string> child_environment(const GitEnvironment& extra) {
  std::vector<std::string> entries = environment_entries();
  for (const auto& [name, value] : extra) {
    const std::string prefix = name + "=";
    std::erase_if(entries, [&](const std::string& entry) { return entry.starts_with(prefix); });
    entries.push_back(prefix + value);
  }
  return entries;
}

std::vector<char*> pointer_list(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Starts git with its standard streams connected as given. Gives the child's
// process id or the spawn error.
std::expected<pid_t, int> spawn_git(const std::string& working_directory,
                                    const std::vector<std::string>& args, int stdin_fd,
                                    bool stdin_is_pipe, int stdout_fd, int stderr_fd,
                                    const GitEnvironment& extra) {
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  if (stdin_is_pipe) {
    ::posix_spawn_file_actions_adddup2(&actions, stdin_fd, STDIN_FILENO);
  } else {
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  ::posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
  ::posix_spawn_file_actions_adddup2(&actions, stderr_fd, STDERR_FILENO);
  ::posix_spawn_file_actions_addchdir_np(&actions, working_directory.c_str());

  // The child starts with SIGPIPE at its default action and nothing blocked,
  // whatever the host process (Python ignores SIGPIPE) has set.
  SpawnAttributes attributes;
  if (const int error = attributes.reset_signals({SIGPIPE})) {
    ::posix_spawn_file_actions_destroy(&actions);
    return std::unexpected(error);
  }

  std::vector<std::string> argv_texts;
  argv_texts.reserve(args.size() + 1);
  argv_texts.emplace_back("git");
  argv_texts.insert(argv_texts.end(), args.begin(), args.end());
  std::vector<std::string> env_texts = child_environment(extra);
  std::vector<char*> argv = pointer_list(argv_texts);
  std::vector<char*> envp = pointer_list(env_texts);

  pid_t pid = -1;
  const int result =
      ::posix_spawnp(&pid, "git", &actions, attributes.get(), argv.data(), envp.data());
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

// Feeds the input and drains both output pipes in one poll loop, so that a
// child that fills one pipe while we wait on another cannot stall the run.
void exchange(Fd& input_fd, std::string_view input, Fd& out_fd, std::string& out, Fd& err_fd,
              std::string& err) {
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
    if (::poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (in_index >= 0 && fds[in_index].revents != 0) {
      const ssize_t n = write_without_sigpipe(input_fd.get(), input.data() + input_written,
                                              input.size() - input_written);
      if (n > 0) input_written += static_cast<std::size_t>(n);
      // A child that stops reading (EPIPE) or any other write failure ends the
      // input; git's exit status decides the outcome.
      const bool retry = n < 0 && (errno == EAGAIN || errno == EINTR);
      if (input_written == input.size() || (n < 0 && !retry)) input_fd.reset();
    }
    const auto drain = [&](int index, Fd& fd, std::string& sink) {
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

std::string start_failure(int error) {
  return fmt::format("{}{}", git_start_failure_prefix, os_error_text(error));
}

std::string decoded_and_trimmed(const std::string& bytes) {
  return std::string(trim_unicode_whitespace(decode_utf8_lossy(bytes)));
}

}  // namespace

std::expected<std::string, std::string> run_git(const std::string& working_directory,
                                                const std::vector<std::string>& args,
                                                const std::optional<std::string>& input,
                                                const GitEnvironment& environment) {
  Pipe stdin_pipe, stdout_pipe, stderr_pipe;
  for (Pipe* pipe : {&stdout_pipe, &stderr_pipe}) {
    if (auto made = make_pipe(*pipe); !made) {
      return std::unexpected(start_failure(made.error()));
    }
  }
  if (input) {
    if (auto made = make_pipe(stdin_pipe); !made) {
      return std::unexpected(start_failure(made.error()));
    }
  }

  const auto pid = spawn_git(working_directory, args, stdin_pipe.read.get(), input.has_value(),
                             stdout_pipe.write.get(), stderr_pipe.write.get(), environment);
  stdin_pipe.read.reset();
  stdout_pipe.write.reset();
  stderr_pipe.write.reset();
  if (!pid) {
    return std::unexpected(start_failure(pid.error()));
  }

  std::string out, err;
  exchange(stdin_pipe.write, input ? std::string_view(*input) : std::string_view(),
           stdout_pipe.read, out, stderr_pipe.read, err);

  int status = 0;
  pid_t waited = -1;
  do {
    waited = ::waitpid(*pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited < 0) return std::unexpected(os_error_text(errno));

  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return decoded_and_trimmed(out);
  std::string message = decoded_and_trimmed(err);
  if (message.empty()) message = fmt::format("git {} failed", fmt::join(args, " "));
  return std::unexpected(std::move(message));
}

}  // namespace korvex

#pragma once

// A child process started from an argument vector (no shell) in a process
// group of its own, polled without blocking and stopped, with everything it
// started, by signals to its group; and a program run to its end with its
// standard streams piped.

#include <sys/types.h>

#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvex {

// What a status query found out about the child. Stopped and Continued are
// passing states: the child has not ended.
struct ChildPoll {
  enum class State { Running, Exited, Signaled, Failed, Stopped, Continued };
  State state = State::Running;
  int exit_status = 0;  // 0 to 255, for Exited
  int signal = 0;       // the signal that ended it (Signaled) or stopped it (Stopped)
};

// Where a child's standard output goes.
enum class ChildOutput { Inherit, ToStandardError };

class ChildProcess {
 public:
  // Starts the program named by the first word, searched on PATH when it has
  // no slash, with the other words as its arguments unchanged. The child
  // inherits the standard streams, the environment (as environment_entries
  // gives it) and the working directory;
  // it starts with an empty signal mask and SIGPIPE and SIGXFSZ at their
  // default actions, whatever the host process ignores, in a new process
  // group whose id is its pid: a launcher (a shell, a script, `npx`, `make`)
  // passes no signal on, but what it starts stays in its group, and a signal
  // to the group reaches all of it. Gives the errno of a failed start (a
  // program that does not exist gives ENOENT).
  //
  // With ChildOutput::ToStandardError the child's standard output is its
  // standard error: for a host whose own standard output must hold one
  // document only (`watch --json`).
  //
  // Given a terminal's descriptor (terminal_fd >= 0), the child's new group
  // becomes that terminal's foreground group before the program starts, so
  // that it can read the terminal from its first instruction on.
  static std::expected<ChildProcess, int> spawn(const std::vector<std::string>& words,
                                                ChildOutput output = ChildOutput::Inherit,
                                                int terminal_fd = -1);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // A child that has not been seen to end is ended and reaped, whatever path
  // leaves its scope (an exception included): SIGTERM to its group, and
  // SIGKILL when it is still there ten seconds later. Left running, it would
  // go on unwatched, and spending.
  ~ChildProcess();

  pid_t pid() const { return pid_; }

  // Asks, without blocking, whether the child has ended, and reaps it when it
  // has. Interrupted queries are retried; any other failure (ECHILD, when the
  // host reaps children itself) gives Failed. Once the child has ended or the
  // query failed, the same answer comes back again. A child that a signal has
  // stopped gives Stopped once, and Continued once when it runs again.
  ChildPoll poll();

  // Sends the signal to the child's group: to every process in it, also once
  // the child itself has ended and been reaped, and to the child should it
  // have left the group. (Until the child is reaped its pid, the group's id,
  // cannot be taken by another process; after that, the id stays in use for
  // as long as a process of the group lives.) Every signal but SIGKILL and
  // SIGCONT is followed by SIGCONT: a stopped process acts on no signal but
  // SIGKILL until it runs again, and a stopped group would otherwise sit out
  // a stop until the SIGKILL.
  void send(int signal);

  // Lets a stopped group run again (SIGCONT to the group, as send does).
  void resume();

  // send(SIGTERM).
  void terminate();

  // Whether a process of the child's group is still running (one that has
  // ended but not been reaped by its parent does not count).
  bool group_running() const;

 private:
  ChildProcess(pid_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}

  // The signal alone, to the group and to a child that left it.
  void deliver(int signal);

  // What the destructor does for a child that has not ended.
  void end_and_reap();

  pid_t pid_ = -1;
  int pidfd_ = -1;  // -1 when the kernel offers no process file descriptors
  bool finished_ = false;
  ChildPoll last_{};
};

// How run_piped starts its program.
struct PipedRun {
  std::optional<std::string> working_directory;  // where the program starts; else this process's
  std::optional<std::string> input;              // its standard input; else the null device
  // Variables set on top of the inherited environment (a name that is already
  // set gets the new value).
  std::vector<std::pair<std::string, std::string>> environment;
};

// What the program wrote, and how it ended: Exited with its status, or Signaled.
struct PipedOutput {
  ChildPoll end;
  std::string out;
  std::string err;
};

// Why run_piped gives no output, with the errno: the program could not start
// (a word holding a NUL gives EINVAL), or waiting for its end failed.
struct PipedRunError {
  enum class Stage { Start, Wait };
  Stage stage = Stage::Start;
  int error = 0;

  bool operator==(const PipedRunError&) const = default;
};

// Runs the program named by the first word, searched on PATH when it has no
// slash, with the other words as its arguments unchanged, and no time limit.
// The input is fed and both outputs are drained in one poll loop, so that a
// child that fills one pipe while this process waits on another cannot stall
// the run; a child that stops reading its input ends the input without
// raising SIGPIPE here. The child starts with SIGPIPE at its default action
// and an empty signal mask, whatever the host process has set. Once the
// running command is cancelled (cancellation.h) the child gets SIGTERM and
// its end is waited for.
std::expected<PipedOutput, PipedRunError> run_piped(const std::vector<std::string>& words,
                                                    const PipedRun& how);

}  // namespace korvex

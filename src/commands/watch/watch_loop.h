#pragma once

// The part of `watch` that follows a run: feeding the lines of the growing
// results file to the early-stop monitor, the poll loop around a running
// command (behind a small interface, so that tests can script it), the exit
// code, and the decision printout.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/early_stop.h"
#include "commands/report_lines.h"
#include "importers/followed_lines.h"
#include "importers/input_format.h"
#include "system/child_process.h"
#include "system/file_tail.h"

namespace korvex {

// Everything one `watch` run knows about the results stream.
struct WatchState {
  FileTail tail;
  InputFormat line_format = InputFormat::Auto;
  EarlyStopMonitor monitor;
  EarlyStopDecision decision;     // the current decision
  std::uint64_t trials_read = 0;  // trials of any configuration read from the file
  // The file's lines, read as the whole file is read (format decided once).
  FollowedLines lines{line_format};
  // The monitor before any trial, to start again from when trials read
  // earlier change (a format whose trials spread over several lines).
  EarlyStopMonitor initial_monitor = monitor;
  // Why the results cannot be decided on: a trial with a cost or token count
  // that is NaN or infinite, named with the file. Nothing is read after it.
  std::optional<std::string> refusal = std::nullopt;
  // Bytes of the file from its start already found to be UTF-8 text.
  std::uint64_t text_checked = 0;
};

// Reads what the results file gained, reads each complete non-blank line as
// the whole file's reader reads it (FollowedLines) and gives the new trials to
// the monitor in order; every answer becomes the current decision. A line
// that does not import is skipped silently and not retried. A trial whose cost
// or token count is NaN or infinite is refused as `analyze` refuses it: it
// sets `refusal` and the reading ends there, the trials before it decided on
// (once the monitor has stopped, trials are no longer decided on and not
// checked). When the trials read so far are read again whole, the monitor
// starts again from its initial state and is given all of them, unless it has
// already stopped (its decision stays frozen). With `final` an unterminated
// last line is taken too. Bytes that are no UTF-8 text (a UTF-16 or UTF-32
// byte-order mark, a zip or gzip signature, a NUL byte, a byte that is not
// valid UTF-8) are refused as `analyze` refuses the file, before the line
// holding them is read: `refusal` is set and nothing more is read. Each byte
// is checked once, when its line is complete.
void read_new_results(WatchState& state, bool final);

// The running command as the poll loop sees it.
class WatchedCommand {
 public:
  virtual ~WatchedCommand() = default;
  // Whether the command has ended, without blocking (or has been stopped, or
  // runs again after a stop).
  virtual ChildPoll poll() = 0;
  // A signal has stopped the command.
  virtual void stopped(int /*signal*/) {}
  // The command runs again after a stop.
  virtual void continued() {}
  // Waits one poll interval.
  virtual void pause(std::chrono::milliseconds interval) = 0;
  // Asks the command to stop (SIGTERM to its process group).
  virtual void terminate() = 0;
  // A signal that asked `watch` itself to end (SIGINT, SIGTERM, SIGHUP,
  // SIGQUIT) and
  // that the command has not been given yet; 0 when there is none.
  virtual int take_signal() { return 0; }
  // Passes such a signal on to the command's process group.
  virtual void pass_on(int /*signal*/) {}
  // Ends the command's process group at once (SIGKILL).
  virtual void kill() {}
  // Whether a process of the command's group still runs, the command itself
  // included until it has ended.
  virtual bool group_running() { return false; }
  // The time, for the grace period.
  virtual std::chrono::steady_clock::time_point now() { return std::chrono::steady_clock::now(); }
};

// How long a command's process group has after the first stop (the
// decision's SIGTERM or a signal passed on) before SIGKILL ends what is left
// of it.
inline constexpr std::chrono::seconds kStopGracePeriod{10};

struct FollowOutcome {
  bool terminated = false;       // SIGTERM was sent
  bool killed = false;           // SIGKILL was sent at the end of the grace period
  bool exited_normally = false;  // the command ended through a normal exit
  int exit_status = 0;           // its status when it did
  int interrupted_by = 0;        // the first signal that asked `watch` to end, or 0
  int ended_by_signal = 0;       // the signal that ended the command, or 0
};

// The poll interval: `--interval` milliseconds, within the option's bounds
// (kMinimumIntervalMs to kMaximumIntervalMs).
std::chrono::milliseconds poll_interval(std::uint64_t interval_ms);

// Polls the command until it ends: each cycle checks the command (telling it
// when the command was stopped or runs again), waits one
// interval, passes on any signal that asked `watch` to end, reads the new
// results, and sends SIGTERM once (right after the read that brought a stop
// decision or a refused trial). The command is always waited for: leaving it
// running would let it go on spending. The final read takes an unterminated
// last line.
//
// Once a stop has gone out, the command's whole process group is waited for
// too, what the command started included; what is still running
// kStopGracePeriod after the first stop gets SIGKILL, however long the
// polling interval (after a stop, looks come at least every 50 ms). A command
// that ends without being stopped is not waited for beyond itself.
FollowOutcome follow_command(WatchState& state, WatchedCommand& command,
                             std::chrono::milliseconds interval);

// The stop actions that mean the candidate fell short (every stop but
// STOP_BETTER_THAN_BASELINE): `watch` exits 3 for them.
bool is_shortfall_stop(EarlyStopAction action);

// The exit code after a followed command ended: 128 + the signal number when
// a signal asked `watch` to end (as for any program that a signal ended), 3
// for a shortfall stop, 0 for any other stop or once SIGTERM was sent, else
// the command's own exit status, or 1 when a signal ended it or waiting
// failed.
int followed_exit_code(EarlyStopAction action, const FollowOutcome& outcome);

// The decision as the text block `watch` prints.
std::vector<std::string> render_watch_decision(const EarlyStopDecision& decision,
                                               const Painter& paint);

// Prints the decision on standard output: the JSON document (pretty, no
// colour) with `json`, else the text block.
void print_watch_decision(const EarlyStopDecision& decision, bool json);

}  // namespace korvex

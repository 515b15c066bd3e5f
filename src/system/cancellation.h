#pragma once

// Ending a command early, and cleanly, when SIGINT, SIGTERM or SIGHUP asks
// the process to end: while a CancellationScope lives, those signals only
// record that they came, and the command's work stops at its next safe point
// (between trials of a load, before a git command, before a push), where
// throw_if_cancelled unwinds it. Unwinding runs every destructor, so
// temporary files and directories go, and nothing is half-done.

#include <exception>
#include <vector>

#include "system/signal_owner.h"

namespace korvex {

// Thrown by throw_if_cancelled; caught where the command line returns.
class CommandCancelled final : public std::exception {
 public:
  explicit CommandCancelled(int signal) : signal_(signal) {}
  int signal() const { return signal_; }
  const char* what() const noexcept override { return "cancelled by a signal"; }

 private:
  int signal_;
};

// While alive, SIGINT, SIGTERM and SIGHUP cancel the command running on
// this thread instead of taking their previous action (one that was ignored
// stays ignored). Scopes may nest or overlap (calls from several threads):
// each one is cancelled by every signal that comes while it lives. The
// previous actions come back when the last living scope is dropped, those a
// host replaced meanwhile excepted, so a host process finds its own handling
// as it left it.
class CancellationScope {
 public:
  CancellationScope();
  CancellationScope(const CancellationScope&) = delete;
  CancellationScope& operator=(const CancellationScope&) = delete;
  ~CancellationScope();

  // The signal that cancelled this scope (the first one that came), or 0.
  int signal() const { return claim_.first(); }

  // Ends the scope's hold on the signals and gives, in the order they came,
  // the signals to deliver to the host now that its actions are back
  // (deliver_to_host): those that came while it lived, up to the moment the
  // actions went back, when no other call that they cancelled is still
  // running. A signal that cancelled several overlapping scopes is given by
  // the one that closes last, so that the host gets it once.
  std::vector<int> close();

  // The signal the command asked to end the process by (end_as_if_signalled),
  // or 0.
  int ends_by() const { return ends_by_; }

 private:
  friend bool cancelled_here();
  friend void throw_if_cancelled();
  friend void end_as_if_signalled(int signal);
  SignalClaim claim_;
  CancellationScope* outer_;
  int ends_by_ = 0;
};

// Asks whoever runs the command on this thread (the innermost scope) to end
// the process by `signal` once the command has returned and cleaned up, as
// if it had received it: a calling script then stops as it would have
// without Korvex in between.
void end_as_if_signalled(int signal);

// The signal that cancelled the innermost scope living on this thread, or 0.
int cancellation_signal();

// Whether the command running on this thread has been cancelled: a scope
// lives on this thread, no hold, and a signal came.
bool cancelled_here();

// Throws CommandCancelled when cancelled_here().
void throw_if_cancelled();

// While alive, throw_if_cancelled throws nothing on this thread: for a step
// that must be finished once begun (recording locally what has already been
// pushed).
class CancellationHold {
 public:
  CancellationHold();
  CancellationHold(const CancellationHold&) = delete;
  CancellationHold& operator=(const CancellationHold&) = delete;
  ~CancellationHold();
};

}  // namespace korvex

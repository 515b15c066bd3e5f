#pragma once

// Ending a command early, and cleanly, when SIGINT, SIGTERM or SIGHUP asks
// the process to end: while a CancellationScope lives, those signals only
// record that they came, and the command's work stops at its next safe point
// (between trials of a load, before a git command, before a push), where
// throw_if_cancelled unwinds it. Unwinding runs every destructor, so
// temporary files and directories go, and nothing is half-done.

#include <exception>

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

// While alive, SIGINT, SIGTERM and SIGHUP set the cancellation instead of
// their previous action (one that was ignored stays ignored). The previous
// actions come back when the last living scope is dropped, so a host
// process finds its own handling as it was. Scopes may nest or overlap
// (calls from several threads); the cancellation is cleared when the first
// one starts and when the last one ends.
class CancellationScope {
 public:
  CancellationScope();
  CancellationScope(const CancellationScope&) = delete;
  CancellationScope& operator=(const CancellationScope&) = delete;
  ~CancellationScope();
};

// The signal that cancelled the running command (the first one caught), or
// 0; read it before the last scope ends.
int cancellation_signal();

// Records a cancellation that a handler of its own caught (`watch`, while it
// follows a command): the command's end then counts as cancelled too. Only
// while a scope lives; any other signal than the three is not recorded.
void note_cancellation(int signal);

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

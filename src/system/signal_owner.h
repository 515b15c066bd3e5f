#pragma once

// The one owner of the actions of the signals that ask a process to end
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT). Several parts of Korvex need them for
// a while, at once and from several threads: the cancellation of a running
// command, `watch` passing them on to its command, the removal of temporary
// paths. Each takes a SignalClaim; the owner installs its handler when the
// first claim on a signal is made and puts the earlier action back when the
// last one goes, but only while the installed action is still its own: a
// host that set an action of its own meanwhile keeps it.

#include <signal.h>

#include <array>
#include <initializer_list>
#include <vector>

namespace korvex {

// What a claim does with a signal that comes.
enum class SignalUse {
  // Records it for the claim to take: the signal no longer ends the process
  // nor reaches the host's handler while the claim lives.
  Catch,
  // Leaves it to the host's action, unless a Catch claim holds it: a handler
  // of the host's is called, and the default action (ending the process)
  // runs `on_fatal` first. Nothing is recorded.
  Guard,
};

class SignalClaim {
 public:
  // The signals any claim may name.
  static constexpr std::array<int, 4> kSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

  // Claims the signals. A signal the host ignores when the first claim on it
  // is made stays ignored. With SignalUse::Guard, `on_fatal` (async-signal-
  // safe) runs before a signal ends the process. With `wake`, each signal
  // recorded makes wake_fd() readable, so that a thread waiting on it comes
  // back at once, whichever thread the signal came to.
  SignalClaim(std::initializer_list<int> signals, SignalUse use, void (*on_fatal)() = nullptr,
              bool wake = false);
  SignalClaim(const SignalClaim&) = delete;
  SignalClaim& operator=(const SignalClaim&) = delete;
  ~SignalClaim();

  // The signal that came first and is not taken yet, or 0. A signal that
  // comes again before it is taken counts once.
  int take();

  // Whether a signal waits to be taken.
  bool pending() const;

  // The first signal recorded for this claim, taken or not; 0 when none came.
  int first() const;

  // A descriptor that is readable once a signal was recorded (with `wake`);
  // -1 otherwise. clear_wake() empties it.
  int wake_fd() const { return wake_fd_; }
  void clear_wake();

  // Gives up the claim early, putting back the earlier actions when it was
  // the last (those still ours). Gives, in the order they came, the signals
  // that Catch claims recorded and of which this was the last claim alive
  // when they came, signals that came while the actions were being put back
  // included: each signal is given once, to one claim, after every claim it
  // cancelled has gone. The caller delivers them to the host
  // (deliver_to_host) or, to end the process itself, drops them. Dropping
  // the claim without release() drops them too.
  std::vector<int> release();

 private:
  int slot_ = -1;  // -1 once released, or when no slot was free
  int wake_fd_ = -1;
  int first_ = 0;  // first() once released
};

// Gives `signal` to the host's action, as the kernel would have without
// Korvex: the handler the host set (called directly, also while claims hold
// the signal, so that no claim records it as a new one), nothing when
// ignored, and for the default action the end of the process by it.
void deliver_to_host(int signal);

// Whether any living claim has recorded a signal: one relaxed load, for the
// common case of a check that finds nothing.
bool any_signal_recorded();

}  // namespace korvex

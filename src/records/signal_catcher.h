#pragma once

// Catching the signals that ask a process to end (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT) for as long as an object lives, so that a process that runs a
// child can pass them on to it and wait for it instead of dying and leaving
// it behind.

#include <signal.h>

#include <array>

#include "records/signal_action.h"

namespace korvex {

// While alive, SIGINT, SIGTERM, SIGHUP and SIGQUIT no longer end the process:
// each is recorded for take() to give. A signal that was ignored when the catcher was
// made stays ignored. The previous actions come back when it is dropped. One
// catcher at a time.
class SignalCatcher {
 public:
  SignalCatcher();
  SignalCatcher(const SignalCatcher&) = delete;
  SignalCatcher& operator=(const SignalCatcher&) = delete;
  ~SignalCatcher();

  // The signals caught, in the order take() gives them when several wait.
  static constexpr std::array<int, 4> kSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

  // A caught signal not yet taken (the first of kSignals when several wait),
  // or 0 when there is none. A signal caught again before it was taken counts
  // once.
  int take();

  // Whether a caught signal waits to be taken.
  bool pending() const;

 private:
  ReplacedSignalActions<kSignals.size()> actions_{kSignals};
};

}  // namespace korvex

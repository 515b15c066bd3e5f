#pragma once

// Catching the signals that ask a process to end (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT) for as long as an object lives, so that a process that runs a
// child can pass them on to it and wait for it instead of dying and leaving
// it behind.

#include <signal.h>

#include <chrono>

#include "system/signal_owner.h"

namespace korvex {

// While alive, SIGINT, SIGTERM, SIGHUP and SIGQUIT no longer end the process:
// each is recorded for take() to give. A signal that was ignored when the
// first catcher was made stays ignored. Several catchers may live at once
// (`watch` runs in several threads of a host): each one gets every signal
// that comes. The previous actions come back when the last one is dropped.
class SignalCatcher {
 public:
  SignalCatcher();
  SignalCatcher(const SignalCatcher&) = delete;
  SignalCatcher& operator=(const SignalCatcher&) = delete;

  // A caught signal not yet taken (the one that came first when several
  // wait), or 0 when there is none. A signal caught again before it was
  // taken counts once.
  int take();

  // Whether a caught signal waits to be taken.
  bool pending() const;

  // Sleeps for `interval`, or less: returns at once when a signal is caught,
  // whichever thread of the process it came to.
  void sleep(std::chrono::milliseconds interval);

 private:
  SignalClaim claim_;
};

}  // namespace korvex

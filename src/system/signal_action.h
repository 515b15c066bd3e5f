#pragma once

// What a signal's action does, read the same way wherever an earlier action
// is kept to be restored or passed on.

#include <signal.h>

namespace korvex {

// Whether `action` ignores its signal. SIG_IGN (and SIG_DFL) mean what they
// mean whether SA_SIGINFO is set or not: the handler's two fields share
// their storage.
inline bool ignores_signal(const struct sigaction& action) {
  return action.sa_handler == SIG_IGN;
}

// Whether `action` is a function of the program's to call, rather than
// ignoring the signal or taking its default action.
inline bool calls_a_handler(const struct sigaction& action) {
  return action.sa_handler != SIG_IGN && action.sa_handler != SIG_DFL;
}

// Gives `signal` its default action again (async-signal-safe).
inline void set_default_action(int signal) {
  struct sigaction default_action{};
  default_action.sa_handler = SIG_DFL;
  ::sigemptyset(&default_action.sa_mask);
  ::sigaction(signal, &default_action, nullptr);
}

}  // namespace korvex

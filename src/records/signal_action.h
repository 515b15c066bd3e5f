#pragma once

// What a signal's action does, read the same way wherever an earlier action
// is kept to be restored or passed on; and the actions of a few signals
// replaced for a while and put back.

#include <signal.h>

#include <array>
#include <cstddef>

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

// The actions of `N` signals, replaced by one handler and kept to be put
// back. A signal ignored when it is replaced stays ignored. The handler runs
// without SA_RESTART, so that a sleep or a wait it interrupts comes back
// early, to where the signal is acted on.
template <std::size_t N>
class ReplacedSignalActions {
 public:
  explicit ReplacedSignalActions(const std::array<int, N>& signals) : signals_(signals) {}

  void replace(void (*handler)(int)) {
    for (std::size_t i = 0; i < N; ++i) {
      installed_[i] = false;
      if (::sigaction(signals_[i], nullptr, &previous_[i]) != 0) continue;
      if (ignores_signal(previous_[i])) continue;
      struct sigaction action{};
      action.sa_handler = handler;
      ::sigemptyset(&action.sa_mask);
      installed_[i] = ::sigaction(signals_[i], &action, nullptr) == 0;
    }
  }

  // Puts back the actions that replace() changed.
  void restore() {
    for (std::size_t i = 0; i < N; ++i) {
      if (installed_[i]) ::sigaction(signals_[i], &previous_[i], nullptr);
      installed_[i] = false;
    }
  }

 private:
  std::array<int, N> signals_;
  std::array<struct sigaction, N> previous_{};
  std::array<bool, N> installed_{};
};

}  // namespace korvex

#include "records/signal_catcher.h"

#include <atomic>

namespace korvex {
namespace {

constexpr auto& kSignals = SignalCatcher::kSignals;

// One flag per signal of kSignals, in its order: set by the handler, cleared
// by take().
std::atomic<bool> caught[kSignals.size()];

void on_signal(int signal) {
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    if (kSignals[i] == signal) caught[i].store(true);
  }
}

}  // namespace

SignalCatcher::SignalCatcher() {
  for (std::atomic<bool>& flag : caught) flag.store(false);
  // A sleep or a wait comes back early, so the signal is passed on at once.
  actions_.replace(on_signal);
}

SignalCatcher::~SignalCatcher() {
  actions_.restore();
}

int SignalCatcher::take() {
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    if (caught[i].exchange(false)) return kSignals[i];
  }
  return 0;
}

bool SignalCatcher::pending() const {
  for (const std::atomic<bool>& flag : caught) {
    if (flag.load()) return true;
  }
  return false;
}

}  // namespace korvex

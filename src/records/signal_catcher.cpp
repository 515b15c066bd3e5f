#include "records/signal_catcher.h"

#include <atomic>

namespace korvex {
namespace {

// One flag per signal: set by the handler, cleared by take().
std::atomic<bool> caught[4];

int index_of(int signal) {
  return signal == SIGINT ? 0 : signal == SIGTERM ? 1 : signal == SIGHUP ? 2 : 3;
}

void on_signal(int signal) {
  caught[index_of(signal)].store(true);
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

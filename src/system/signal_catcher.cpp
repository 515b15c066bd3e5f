/*
 * Wraps a Catch claim with a wake descriptor on SIGINT, SIGTERM, SIGHUP and SIGQUIT. sleep polls
 * that descriptor until the deadline passes or pending() turns true.
 */
#include "system/signal_catcher.h"

#include <poll.h>

#include <cerrno>

namespace korvex {

SignalCatcher::SignalCatcher()
    : claim_({SIGINT, SIGTERM, SIGHUP, SIGQUIT}, SignalUse::Catch, nullptr, true) {}

int SignalCatcher::take() {
  return claim_.take();
}

bool SignalCatcher::pending() const {
  return claim_.pending();
}

void SignalCatcher::sleep(std::chrono::milliseconds interval) {
  using std::chrono::steady_clock;
  const auto end = steady_clock::now() + interval;
  while (!pending()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - steady_clock::now());
    if (left.count() <= 0) return;
    pollfd wake{claim_.wake_fd(), POLLIN, 0};
    const int ready = ::poll(&wake, 1, static_cast<int>(left.count()));
    // Draining the eventfd keeps poll from returning at once on a wake already seen.
    if (ready > 0) claim_.clear_wake();
  }
}

}  // namespace korvex

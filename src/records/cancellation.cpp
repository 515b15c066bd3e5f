#include "records/cancellation.h"

#include <signal.h>

#include <array>
#include <atomic>
#include <mutex>

namespace korvex {
namespace {

constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> cancelled_by{0};

std::mutex scope_mutex;
int living_scopes = 0;
std::array<struct sigaction, kSignals.size()> previous{};
std::array<bool, kSignals.size()> installed{};

// Scopes and holds alive on this thread: only work that runs inside a scope
// is cancelled, not a Python API call on another thread meanwhile.
thread_local int scopes_here = 0;
thread_local int holds = 0;

void on_signal(int signal) {
  int none = 0;
  cancelled_by.compare_exchange_strong(none, signal);
}

}  // namespace

CancellationScope::CancellationScope() {
  ++scopes_here;
  const std::lock_guard guard(scope_mutex);
  if (living_scopes++ > 0) return;
  cancelled_by.store(0);
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    installed[i] = false;
    if (::sigaction(kSignals[i], nullptr, &previous[i]) != 0) continue;
    if ((previous[i].sa_flags & SA_SIGINFO) == 0 && previous[i].sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = on_signal;
    ::sigemptyset(&action.sa_mask);
    // No SA_RESTART: a wait comes back early, to a safe point.
    installed[i] = ::sigaction(kSignals[i], &action, nullptr) == 0;
  }
}

CancellationScope::~CancellationScope() {
  --scopes_here;
  const std::lock_guard guard(scope_mutex);
  if (--living_scopes > 0) return;
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    if (installed[i]) ::sigaction(kSignals[i], &previous[i], nullptr);
    installed[i] = false;
  }
  // Nothing is cancelled outside a scope (the Python API's own loads).
  cancelled_by.store(0);
}

int cancellation_signal() {
  return cancelled_by.load();
}

void note_cancellation(int signal) {
  const std::lock_guard guard(scope_mutex);
  if (living_scopes == 0) return;
  for (const int known : kSignals) {
    if (known == signal) on_signal(signal);
  }
}

bool cancelled_here() {
  return scopes_here > 0 && holds == 0 && cancelled_by.load(std::memory_order_relaxed) != 0;
}

void throw_if_cancelled() {
  if (cancelled_here()) throw CommandCancelled(cancelled_by.load());
}

CancellationHold::CancellationHold() {
  ++holds;
}

CancellationHold::~CancellationHold() {
  --holds;
}

}  // namespace korvex

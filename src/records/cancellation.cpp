#include "records/cancellation.h"

#include <signal.h>

#include <array>
#include <atomic>
#include <mutex>

#include "records/signal_action.h"

namespace korvex {
namespace {

constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> cancelled_by{0};

std::mutex scope_mutex;
int living_scopes = 0;
ReplacedSignalActions<kSignals.size()> actions(kSignals);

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
  actions.replace(on_signal);
}

CancellationScope::~CancellationScope() {
  --scopes_here;
  const std::lock_guard guard(scope_mutex);
  if (--living_scopes > 0) return;
  actions.restore();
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

// Called between trials of a load: the shared flag, one relaxed load, comes
// first, so that the common case reads no thread-local state.
bool cancelled_here() {
  return cancelled_by.load(std::memory_order_relaxed) != 0 && scopes_here > 0 && holds == 0;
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

#include "system/cancellation.h"

#include <signal.h>

namespace korvex {
namespace {

// The innermost scope alive on this thread, and the holds: only work that
// runs inside a scope is cancelled, not a Python API call on another thread
// meanwhile.
thread_local CancellationScope* innermost = nullptr;
thread_local int holds = 0;

}  // namespace

CancellationScope::CancellationScope()
    : claim_({SIGINT, SIGTERM, SIGHUP}, SignalUse::Catch), outer_(innermost) {
  innermost = this;
}

CancellationScope::~CancellationScope() {
  close();
}

std::vector<int> CancellationScope::close() {
  if (innermost == this) innermost = outer_;
  return claim_.release();
}

int cancellation_signal() {
  return innermost == nullptr ? 0 : innermost->signal();
}

// Called between trials of a load: the shared count, one relaxed load,
// comes first, so that the common case reads no thread-local state.
bool cancelled_here() {
  if (!any_signal_recorded() || holds > 0) return false;
  for (const CancellationScope* scope = innermost; scope != nullptr; scope = scope->outer_) {
    if (scope->claim_.first() != 0) return true;
  }
  return false;
}

void throw_if_cancelled() {
  if (!cancelled_here()) return;
  for (const CancellationScope* scope = innermost; scope != nullptr; scope = scope->outer_) {
    if (const int signal = scope->signal()) throw CommandCancelled(signal);
  }
}

void end_as_if_signalled(int signal) {
  if (innermost != nullptr) innermost->ends_by_ = signal;
}

CancellationHold::CancellationHold() {
  ++holds;
}

CancellationHold::~CancellationHold() {
  --holds;
}

}  // namespace korvex

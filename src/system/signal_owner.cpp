#include "system/signal_owner.h"

#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <utility>

#include "system/signal_action.h"

namespace korvex {
namespace {

constexpr auto& kSignals = SignalClaim::kSignals;
constexpr std::size_t kSignalCount = kSignals.size();

int signal_index(int signal) {
  for (std::size_t i = 0; i < kSignalCount; ++i) {
    if (kSignals[i] == signal) return static_cast<int>(i);
  }
  return -1;
}

// A claim as the handler sees it. Its fields are written before `used` is
// set and read by the handler only once `used` says the claim is complete.
struct Slot {
  std::atomic<bool> used{false};
  unsigned wanted = 0;  // one bit per index of kSignals
  SignalUse use = SignalUse::Catch;
  void (*on_fatal)() = nullptr;
  int wake_fd = -1;
  // Per signal: the arrival number of a signal not yet taken, or 0.
  std::atomic<std::uint64_t> arrived[kSignalCount] = {};
  std::atomic<int> first{0};
};

// As many claims as may live at once: a few per running command.
constexpr int kSlots = 64;
Slot slots[kSlots];

// Numbers the arrivals, so that signals are given in the order they came.
std::atomic<std::uint64_t> arrivals{0};
// Per signal, one that came while Catch claims lived and that the host has
// not had yet: the Catch claims alive when it came that have not gone yet
// (one bit per slot), and its arrival number. The last of those claims to go
// gives it to be delivered to the host, once: every claim alive when it came
// has had it, and a claim made later never sees it.
static_assert(kSlots == 64);
std::atomic<std::uint64_t> owed_to[kSignalCount] = {};
std::atomic<std::uint64_t> owed_number[kSignalCount] = {};
// Living claims with a signal recorded.
std::atomic<int> recorded_claims{0};
// Handlers running now, in any thread: a claim that goes waits for them.
std::atomic<int> handlers_running{0};

// Per signal, under owner_mutex: the claims on it, whether our handler was
// installed for them, and the action it replaced (also read by the handler,
// and written only while our handler is not installed).
std::mutex owner_mutex;
int claims[kSignalCount] = {};
bool installed[kSignalCount] = {};
struct sigaction previous[kSignalCount];

void record(Slot& slot, std::size_t index, int signal, std::uint64_t number) {
  std::uint64_t none = 0;
  slot.arrived[index].compare_exchange_strong(none, number);
  int no_first = 0;
  if (slot.first.compare_exchange_strong(no_first, signal)) recorded_claims.fetch_add(1);
  if (slot.wake_fd >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(slot.wake_fd, &one, sizeof one);
  }
}

void call_handler(const struct sigaction& host, int signal, siginfo_t* info, void* context) {
  if ((host.sa_flags & SA_SIGINFO) != 0) {
    host.sa_sigaction(signal, info, context);
  } else {
    host.sa_handler(signal);
  }
}

// Ends the process by `signal`'s default action, the guards' clean-up first
// (when our handler is installed, they rely on it). Raised with the signal
// unblocked in this thread: when called from our handler, the signal is
// blocked until it returns, when the default action ends the process with
// the status a waiting parent expects.
void end_by_default_action(int signal, std::size_t index, bool guards) {
  if (guards) {
    for (Slot& slot : slots) {
      if (!slot.used.load() || slot.use != SignalUse::Guard) continue;
      if ((slot.wanted & (1U << index)) != 0 && slot.on_fatal != nullptr) slot.on_fatal();
    }
  }
  set_default_action(signal);
  ::raise(signal);
}

// What the signal would have done without us, now that no claim catches it.
void pass_to_host(int signal, std::size_t index, siginfo_t* info, void* context) {
  const struct sigaction& host = previous[index];
  if (ignores_signal(host)) return;
  if (calls_a_handler(host)) {
    call_handler(host, signal, info, context);
    return;
  }
  end_by_default_action(signal, index, true);
}

void on_signal(int signal, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  handlers_running.fetch_add(1);
  const int index = signal_index(signal);
  if (index >= 0) {
    const auto i = static_cast<std::size_t>(index);
    const std::uint64_t number = arrivals.fetch_add(1) + 1;
    bool caught = false;
    std::uint64_t alive = 0;
    for (int s = 0; s < kSlots; ++s) {
      Slot& slot = slots[s];
      if (!slot.used.load() || slot.use != SignalUse::Catch) continue;
      alive |= std::uint64_t{1} << s;
      if ((slot.wanted & (1U << i)) == 0) continue;
      record(slot, i, signal, number);
      caught = true;
    }
    if (caught) {
      // The claims first, then the number: a claim that goes in between
      // finds the signal still owed to the others.
      owed_to[i].fetch_or(alive);
      std::uint64_t none = 0;
      owed_number[i].compare_exchange_strong(none, number);
    } else {
      pass_to_host(signal, i, info, context);
    }
  }
  handlers_running.fetch_sub(1);
  errno = saved_errno;
}

bool is_ours(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == on_signal;
}

// The first claim on a signal installs the handler. It runs without
// SA_RESTART, so that a sleep or a wait it interrupts comes back early, to
// where the signal is acted on; with the other signals blocked, so that one
// runs at a time in a thread.
void install(std::size_t index) {
  if (claims[index]++ > 0) return;
  installed[index] = false;
  struct sigaction current{};
  if (::sigaction(kSignals[index], nullptr, &current) != 0 || ignores_signal(current)) return;
  // Still ours from before (it could not be put back): the earlier action stays the one kept.
  if (is_ours(current)) {
    installed[index] = true;
    return;
  }
  previous[index] = current;
  struct sigaction ours{};
  ours.sa_sigaction = on_signal;
  ours.sa_flags = SA_SIGINFO;
  ::sigemptyset(&ours.sa_mask);
  for (const int other : kSignals) ::sigaddset(&ours.sa_mask, other);
  installed[index] = ::sigaction(kSignals[index], &ours, nullptr) == 0;
}

// The last claim puts back the earlier action, unless someone set another
// one meanwhile: that one stays.
void uninstall(std::size_t index) {
  if (--claims[index] > 0 || !installed[index]) return;
  installed[index] = false;
  struct sigaction current{};
  if (::sigaction(kSignals[index], nullptr, &current) == 0 && is_ours(current)) {
    ::sigaction(kSignals[index], &previous[index], nullptr);
  }
}

// Waits for handlers that may still be writing to a slot no longer marked
// used: any handler that starts after this reads `used` as false.
void wait_for_running_handlers() {
  while (handlers_running.load() != 0) ::sched_yield();
}

}  // namespace

SignalClaim::SignalClaim(std::initializer_list<int> signals, SignalUse use, void (*on_fatal)(),
                         bool wake) {
  if (wake) wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  const std::lock_guard guard(owner_mutex);
  unsigned wanted = 0;
  for (const int signal : signals) {
    const int index = signal_index(signal);
    if (index >= 0) wanted |= 1U << index;
  }
  for (int i = 0; i < kSlots; ++i) {
    if (slots[i].used.load()) continue;
    Slot& slot = slots[i];
    slot.wanted = wanted;
    slot.use = use;
    slot.on_fatal = on_fatal;
    slot.wake_fd = wake_fd_;
    for (auto& arrived : slot.arrived) arrived.store(0);
    slot.first.store(0);
    slot.used.store(true);
    slot_ = i;
    break;
  }
  if (slot_ < 0) return;
  for (std::size_t i = 0; i < kSignalCount; ++i) {
    if ((wanted & (1U << i)) != 0) install(i);
  }
}

SignalClaim::~SignalClaim() {
  release();
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

int SignalClaim::take() {
  if (slot_ < 0) return 0;
  Slot& slot = slots[slot_];
  while (true) {
    std::size_t earliest = kSignalCount;
    std::uint64_t earliest_number = 0;
    for (std::size_t i = 0; i < kSignalCount; ++i) {
      const std::uint64_t number = slot.arrived[i].load();
      if (number != 0 && (earliest_number == 0 || number < earliest_number)) {
        earliest = i;
        earliest_number = number;
      }
    }
    if (earliest == kSignalCount) return 0;
    if (slot.arrived[earliest].exchange(0) != 0) return kSignals[earliest];
  }
}

bool SignalClaim::pending() const {
  if (slot_ < 0) return false;
  return std::any_of(std::begin(slots[slot_].arrived), std::end(slots[slot_].arrived),
                     [](const auto& arrived) { return arrived.load() != 0; });
}

int SignalClaim::first() const {
  return slot_ < 0 ? first_ : slots[slot_].first.load();
}

void SignalClaim::clear_wake() {
  if (wake_fd_ < 0) return;
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t drained = ::read(wake_fd_, &count, sizeof count);
}

std::vector<int> SignalClaim::release() {
  std::vector<int> came;
  if (slot_ < 0) return came;
  const std::lock_guard guard(owner_mutex);
  Slot& slot = slots[slot_];
  // Signals that come while the actions go back are still recorded here.
  for (std::size_t i = 0; i < kSignalCount; ++i) {
    if ((slot.wanted & (1U << i)) != 0) uninstall(i);
  }
  slot.used.store(false);
  wait_for_running_handlers();
  // Its own signals are the claim's, given by take() while it lived.
  while (take() != 0) {
  }
  first_ = slot.first.exchange(0);
  if (first_ != 0) recorded_claims.fetch_sub(1);
  // The signals owed to the host of which this was the last claim alive when they came.
  const std::uint64_t bit = std::uint64_t{1} << slot_;
  slot_ = -1;
  std::vector<std::pair<std::uint64_t, int>> due;
  for (std::size_t i = 0; i < kSignalCount; ++i) {
    if (owed_to[i].fetch_and(~bit) == bit) {
      due.emplace_back(owed_number[i].exchange(0), kSignals[i]);
    }
  }
  std::sort(due.begin(), due.end());
  for (const auto& [number, signal] : due) came.push_back(signal);
  return came;
}

void deliver_to_host(int signal) {
  const int found = signal_index(signal);
  if (found < 0) return;
  const auto index = static_cast<std::size_t>(found);
  std::unique_lock guard(owner_mutex);
  struct sigaction current{};
  if (::sigaction(signal, nullptr, &current) != 0) return;
  // While a claim holds the signal, the host's action is the one it replaced:
  // called directly, the signal is not recorded again as a new one.
  const bool ours = is_ours(current);
  const struct sigaction host = ours ? previous[index] : current;
  if (ignores_signal(host)) return;
  if (!calls_a_handler(host)) {
    sigset_t just_this;
    ::sigemptyset(&just_this);
    ::sigaddset(&just_this, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
    end_by_default_action(signal, index, ours);
    return;
  }
  guard.unlock();
  // As the kernel calls it: with its mask, and the signal, blocked.
  sigset_t blocked = host.sa_mask;
  if ((host.sa_flags & SA_NODEFER) == 0) ::sigaddset(&blocked, signal);
  sigset_t before;
  ::pthread_sigmask(SIG_BLOCK, &blocked, &before);
  siginfo_t info{};
  info.si_signo = signal;
  info.si_code = SI_USER;
  info.si_pid = ::getpid();
  info.si_uid = ::getuid();
  call_handler(host, signal, &info, nullptr);
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

bool any_signal_recorded() {
  return recorded_claims.load(std::memory_order_relaxed) != 0;
}

}  // namespace korvex

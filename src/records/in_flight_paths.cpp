#include "records/in_flight_paths.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>

#include "records/signal_action.h"

namespace korvex {
namespace {

constexpr std::array<int, 3> kTerminationSignals = {SIGINT, SIGTERM, SIGHUP};

// A registered path. The handler reads a slot only once `used` says its path
// is complete, so the path is written before `used` is set and cleared after.
struct Slot {
  std::atomic<bool> used{false};
  char path[PATH_MAX] = {};
};

constexpr int kSlots = 32;
Slot slots[kSlots];

// The actions the handler replaced, read by the handler to decide what a
// signal means; written only while no handler of ours is installed.
struct sigaction previous_actions[kTerminationSignals.size()];
bool installed[kTerminationSignals.size()] = {};

std::mutex registration_mutex;
int registered = 0;

std::size_t signal_index(int signal) {
  for (std::size_t i = 0; i < kTerminationSignals.size(); ++i) {
    if (kTerminationSignals[i] == signal) return i;
  }
  return 0;
}

// Files first, then directories (emptied by the first pass). Only
// async-signal-safe calls.
void remove_registered_paths() {
  for (Slot& slot : slots) {
    if (slot.used.load(std::memory_order_acquire)) ::unlink(slot.path);
  }
  for (Slot& slot : slots) {
    if (slot.used.load(std::memory_order_acquire)) ::rmdir(slot.path);
  }
}

void on_termination_signal(int signal, siginfo_t* info, void* context) {
  const struct sigaction& previous = previous_actions[signal_index(signal)];
  if (ignores_signal(previous)) return;
  if (calls_a_handler(previous)) {
    if ((previous.sa_flags & SA_SIGINFO) != 0) {
      previous.sa_sigaction(signal, info, context);
    } else {
      previous.sa_handler(signal);
    }
    return;
  }
  // The signal ends the process: nothing half-written may stay behind. The
  // signal is blocked while its handler runs, so raising it again leaves it
  // pending until the handler returns, when its default action ends the
  // process with the status a waiting parent expects.
  const int saved_errno = errno;
  remove_registered_paths();
  struct sigaction default_action{};
  default_action.sa_handler = SIG_DFL;
  ::sigemptyset(&default_action.sa_mask);
  ::sigaction(signal, &default_action, nullptr);
  ::raise(signal);
  errno = saved_errno;
}

void install_handlers() {
  for (std::size_t i = 0; i < kTerminationSignals.size(); ++i) {
    struct sigaction current{};
    ::sigaction(kTerminationSignals[i], nullptr, &current);
    installed[i] = false;
    if (ignores_signal(current)) continue;
    previous_actions[i] = current;
    struct sigaction ours{};
    ours.sa_sigaction = on_termination_signal;
    ours.sa_flags = SA_SIGINFO | SA_RESTART;
    ::sigemptyset(&ours.sa_mask);
    for (const int other : kTerminationSignals) ::sigaddset(&ours.sa_mask, other);
    installed[i] = ::sigaction(kTerminationSignals[i], &ours, nullptr) == 0;
  }
}

void restore_handlers() {
  for (std::size_t i = 0; i < kTerminationSignals.size(); ++i) {
    if (!installed[i]) continue;
    struct sigaction current{};
    ::sigaction(kTerminationSignals[i], nullptr, &current);
    // A handler set by someone else in the meantime stays.
    if ((current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == on_termination_signal) {
      ::sigaction(kTerminationSignals[i], &previous_actions[i], nullptr);
    }
    installed[i] = false;
  }
}

bool same_object(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

InFlightPath::InFlightPath(const std::string& path) {
  if (path.empty() || path.size() >= PATH_MAX || path.find('\0') != std::string::npos) return;
  const std::lock_guard guard(registration_mutex);
  for (int i = 0; i < kSlots; ++i) {
    if (slots[i].used.load(std::memory_order_relaxed)) continue;
    std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
    slots[i].used.store(true, std::memory_order_release);
    slot_ = i;
    break;
  }
  if (slot_ >= 0 && registered++ == 0) install_handlers();
}

InFlightPath::~InFlightPath() {
  if (slot_ < 0) return;
  const std::lock_guard guard(registration_mutex);
  slots[slot_].used.store(false, std::memory_order_release);
  if (--registered == 0) restore_handlers();
}

bool mark_in_use(int fd, const std::string& path) {
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return false;
  struct stat opened{};
  struct stat named{};
  return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         same_object(opened, named);
}

bool is_abandoned(const std::string& path, int& fd) {
  struct stat named{};
  if (::lstat(path.c_str(), &named) != 0 || named.st_uid != ::geteuid()) return false;
  if (!S_ISREG(named.st_mode) && !S_ISDIR(named.st_mode)) return false;
  const int opened = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (opened < 0) return false;
  struct stat held{};
  if (::flock(opened, LOCK_EX | LOCK_NB) != 0 || ::fstat(opened, &held) != 0 ||
      !same_object(held, named)) {
    ::close(opened);
    return false;
  }
  fd = opened;
  return true;
}

}  // namespace korvex

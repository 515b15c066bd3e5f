/*
 * Keeps up to 32 paths in a fixed table that a signal handler reads without locks, and removes
 * them when a termination signal ends the process. The first registration takes a Guard claim on
 * SIGINT, SIGTERM and SIGHUP, with remove_registered_paths as its fatal action, and the last
 * release drops it. mark_in_use and is_abandoned meet through flock: a writer holds an exclusive
 * lock on the open object, and a cleaner that wins that lock and finds the name still on the same
 * inode may remove it.
 */
#include "system/in_flight_paths.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <optional>

#include "system/signal_owner.h"

namespace korvex {
namespace {

// A registered path. The handler reads a slot only once `used` says its path
// is complete, so the path is written before `used` is set and cleared after.
struct Slot {
  std::atomic<bool> used{false};
  char path[PATH_MAX] = {};
};

constexpr int kSlots = 32;
Slot slots[kSlots];

std::mutex registration_mutex;
int registered = 0;
// Held while anything is registered.
std::optional<SignalClaim> claim;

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

bool same_object(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

InFlightPath::InFlightPath(const std::string& path) {
  // An empty path, one leaving no room for the terminating NUL, or one holding a NUL is not
  // registered, so slot_ stays -1 and the destructor does nothing.
  if (path.empty() || path.size() >= PATH_MAX || path.find('\0') != std::string::npos) return;
  const std::lock_guard guard(registration_mutex);
  for (int i = 0; i < kSlots; ++i) {
    if (slots[i].used.load(std::memory_order_relaxed)) continue;
    std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
    slots[i].used.store(true, std::memory_order_release);
    slot_ = i;
    break;
  }
  // With all 32 slots taken, the path goes unregistered. Only placed paths are counted, so the
  // first one makes the claim and the last one drops it.
  if (slot_ >= 0 && registered++ == 0) {
    claim.emplace({SIGINT, SIGTERM, SIGHUP}, SignalUse::Guard, remove_registered_paths);
  }
}

InFlightPath::~InFlightPath() {
  if (slot_ < 0) return;
  const std::lock_guard guard(registration_mutex);
  slots[slot_].used.store(false, std::memory_order_release);
  if (--registered == 0) claim.reset();
}

bool mark_in_use(int fd, const std::string& path) {
  // Any other lock failure, such as a file system without locks, falls through to the name check.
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

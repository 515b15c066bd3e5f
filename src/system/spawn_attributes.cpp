/*
 * Builds the posix_spawn attributes for one child. The result of init is kept in ok_, and each
 * setter gives ENOMEM when init failed; otherwise it sets its value and ORs its own flag into the
 * flags already set, so both setters can be combined in either order.
 */
#include "system/spawn_attributes.h"

#include <cerrno>

namespace korvex {

SpawnAttributes::SpawnAttributes() {
  ok_ = ::posix_spawnattr_init(&attr_) == 0;
}

SpawnAttributes::~SpawnAttributes() {
  if (ok_) ::posix_spawnattr_destroy(&attr_);
}

int SpawnAttributes::reset_signals(std::initializer_list<int> to_default) {
  if (!ok_) return ENOMEM;
  sigset_t defaults;
  ::sigemptyset(&defaults);
  for (const int signal : to_default) ::sigaddset(&defaults, signal);
  sigset_t mask;
  ::sigemptyset(&mask);
  if (const int error = ::posix_spawnattr_setsigdefault(&attr_, &defaults)) return error;
  if (const int error = ::posix_spawnattr_setsigmask(&attr_, &mask)) return error;
  return add_flags(POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
}

int SpawnAttributes::own_process_group() {
  if (!ok_) return ENOMEM;
  if (const int error = ::posix_spawnattr_setpgroup(&attr_, 0)) return error;
  return add_flags(POSIX_SPAWN_SETPGROUP);
}

// The flags are read first so that a flag set by an earlier setter survives this one.
int SpawnAttributes::add_flags(short flags) {
  short set = 0;
  if (const int error = ::posix_spawnattr_getflags(&attr_, &set)) return error;
  return ::posix_spawnattr_setflags(&attr_, static_cast<short>(set | flags));
}

}  // namespace korvex

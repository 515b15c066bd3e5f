#pragma once

// Spawn attributes shared by every child this process starts with
// posix_spawn: the listed signals go back to their default actions and the
// signal mask starts empty. The Python host ignores SIGPIPE (and SIGXFSZ),
// and ignored signals are inherited across exec: a child that writes to a
// closed pipe would then get EPIPE instead of ending as programs expect.

#include <signal.h>
#include <spawn.h>

#include <initializer_list>

namespace korvex {

// Owns the attributes for the duration of one spawn.
class SpawnAttributes {
 public:
  SpawnAttributes();
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  ~SpawnAttributes();

  // Sets the given signals to their default actions and an empty signal mask
  // for the child. Gives 0, or the error of the failed step.
  int reset_signals(std::initializer_list<int> to_default);

  // Starts the child in a new process group of its own, whose id is the
  // child's pid. Gives 0, or the error of the failed step.
  int own_process_group();

  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  // Adds to the flags set so far.
  int add_flags(short flags);

  posix_spawnattr_t attr_;
  bool ok_ = false;
};

}  // namespace korvex

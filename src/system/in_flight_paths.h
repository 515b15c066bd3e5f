#pragma once

// Temporary files and directories that must not outlive the write they serve:
// removed when SIGINT, SIGTERM or SIGHUP ends the process while they are in
// flight, and recognisable afterwards when a harder kill (SIGKILL, a crash)
// left them behind, because their writer holds a lock on them that the kernel
// drops with the process.

#include <string>

namespace korvex {

// Registers a path (a file, or an empty-but-for-registered-files directory)
// for removal should a termination signal end the process before the object
// is dropped. While anything is registered, SIGINT, SIGTERM and SIGHUP are
// caught: a signal whose previous action was the default removes every
// registered path, then ends the process by that signal as before; a signal
// the host handles itself (a handler of its own) is passed on to that handler
// and removes nothing, since it does not end the process here; an ignored
// signal stays ignored. While a running command catches the signal
// (cancellation.h), it ends nothing either: the command unwinds, and the
// owners of the paths remove them. Thread-safe; a path that does not fit is not
// registered.
class InFlightPath {
 public:
  explicit InFlightPath(const std::string& path);
  InFlightPath(const InFlightPath&) = delete;
  InFlightPath& operator=(const InFlightPath&) = delete;
  ~InFlightPath();

 private:
  int slot_ = -1;
};

// Takes an exclusive lock on the open file or directory that marks it as in
// use by this process until the descriptor is closed, and checks that `path`
// still names it (a cleaner may have removed an unlocked name in between).
// False when the name no longer holds this object or another process holds
// the lock; then the caller makes a new one. A file system without locks
// gives true: its objects are then never taken for abandoned.
bool mark_in_use(int fd, const std::string& path);

// Whether `path`, a file or directory that writers mark with mark_in_use, was
// abandoned by a writer that died: nobody holds its lock. On true the caller
// holds the lock through `fd` (to be closed after the removal).
bool is_abandoned(const std::string& path, int& fd);

}  // namespace korvex

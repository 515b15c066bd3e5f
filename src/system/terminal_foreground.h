#pragma once

// Lending the controlling terminal to a child's process group, as a shell's
// job control does: while the child's group is the terminal's foreground
// group it can read the terminal and set its modes, and the terminal's keys
// (Ctrl-C, Ctrl-\, Ctrl-Z) signal it instead of this process.

#include <sys/types.h>
#include <termios.h>

#include <optional>

namespace korvex {

class TerminalForeground {
 public:
  // The controlling terminal; without one, an object that does nothing.
  static TerminalForeground of_this_process();

  TerminalForeground(TerminalForeground&& other) noexcept;
  TerminalForeground& operator=(TerminalForeground&&) = delete;
  TerminalForeground(const TerminalForeground&) = delete;
  TerminalForeground& operator=(const TerminalForeground&) = delete;
  // Takes the terminal back when it is still lent, with its own modes.
  ~TerminalForeground();

  // Whether there is a controlling terminal.
  bool present() const { return fd_ >= 0; }

  // The terminal's descriptor when this process's group is its foreground
  // group, for the child to take the foreground at its start; else -1.
  int fd_to_lend() const { return ours() ? fd_ : -1; }

  // Names the group that borrows the terminal; whether it holds it already
  // (it took the foreground at its start) is asked of the terminal.
  void borrower(pid_t group);

  // Makes the group the foreground group again, with the modes it had when
  // the terminal was last taken back from it; only while this process's
  // group is the foreground group (as after the shell's `fg`).
  void lend_again();

  // Whether the borrower's group is the foreground group (also once its
  // processes have ended, until the terminal is taken back).
  bool held_by_borrower() const;

  // After a child that was to take the foreground at its start could not be
  // started: the terminal may be left to its group, which has gone, and
  // comes back to this process's group, with its own modes.
  void take_back_from_failed_start();

  // The terminal's modes once it is taken back: those it had before it was
  // first lent (for a borrower that stopped, or that a signal ended, which
  // may have left them raw), or those the borrower left (one that ended by
  // itself and set them on purpose, as with `stty`), as a shell does.
  enum class Modes { Own, Borrowers };

  // Makes this process's group the foreground group again, with the modes
  // chosen. The borrower's modes are kept for lend_again.
  void take_back(Modes modes_after);

  // Whether this process's group is the terminal's foreground group.
  bool ours() const;

 private:
  TerminalForeground() = default;

  int fd_ = -1;
  // The modes before the first loan, taken while this process's group was
  // the foreground group.
  std::optional<termios> own_modes_;
  std::optional<termios> borrower_modes_;
  pid_t lent_to_ = 0;
  bool lent_ = false;
};

}  // namespace korvex

#include "system/terminal_foreground.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace korvex {
namespace {

// Runs `change` (a change of the terminal, retried while a signal cuts it
// short) with SIGTTOU blocked. A process outside the foreground group that
// changes the terminal gets SIGTTOU, which would stop it: blocked for the
// call, as shells do, the call succeeds.
template <class Change>
void with_sigttou_blocked(Change change) {
  sigset_t ttou;
  ::sigemptyset(&ttou);
  ::sigaddset(&ttou, SIGTTOU);
  sigset_t previous;
  ::pthread_sigmask(SIG_BLOCK, &ttou, &previous);
  while (change() != 0 && errno == EINTR) {
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// Makes the group the terminal's foreground group.
void set_foreground(int fd, pid_t group) {
  with_sigttou_blocked([&] { return ::tcsetpgrp(fd, group); });
}

// Sets the terminal's modes.
void set_modes(int fd, const termios& modes) {
  with_sigttou_blocked([&] { return ::tcsetattr(fd, TCSADRAIN, &modes); });
}

}  // namespace

TerminalForeground TerminalForeground::of_this_process() {
  TerminalForeground terminal;
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return terminal;
  terminal.fd_ = fd;
  termios modes{};
  if (terminal.ours() && ::tcgetattr(fd, &modes) == 0) terminal.own_modes_ = modes;
  return terminal;
}

void TerminalForeground::borrower(pid_t group) {
  lent_to_ = group;
  lent_ = fd_ >= 0 && ::tcgetpgrp(fd_) == group;
}

TerminalForeground::TerminalForeground(TerminalForeground&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      own_modes_(other.own_modes_),
      borrower_modes_(other.borrower_modes_),
      lent_to_(other.lent_to_),
      lent_(std::exchange(other.lent_, false)) {}

TerminalForeground::~TerminalForeground() {
  if (fd_ < 0) return;
  take_back(Modes::Own);
  ::close(fd_);
}

bool TerminalForeground::ours() const {
  return fd_ >= 0 && ::tcgetpgrp(fd_) == ::getpgrp();
}

bool TerminalForeground::held_by_borrower() const {
  return fd_ >= 0 && lent_to_ > 0 && ::tcgetpgrp(fd_) == lent_to_;
}

void TerminalForeground::take_back_from_failed_start() {
  if (fd_ < 0 || ours()) return;
  set_foreground(fd_, ::getpgrp());
  if (own_modes_) set_modes(fd_, *own_modes_);
}

// A terminal that is ours is not lent, whatever was done with it since it
// was: the shell's `fg` gives it to this process's group.
void TerminalForeground::lend_again() {
  if (fd_ < 0 || lent_to_ <= 0 || !ours()) return;
  termios modes{};
  if (!own_modes_ && ::tcgetattr(fd_, &modes) == 0) own_modes_ = modes;
  if (borrower_modes_) set_modes(fd_, *borrower_modes_);
  set_foreground(fd_, lent_to_);
  lent_ = ::tcgetpgrp(fd_) == lent_to_;
}

void TerminalForeground::take_back(Modes modes_after) {
  if (fd_ < 0 || !lent_) return;
  lent_ = false;
  // Only a terminal still lent to the borrower is taken back: one that the
  // user's shell has given to another job meanwhile stays where it is.
  if (::tcgetpgrp(fd_) != lent_to_) return;
  termios modes{};
  if (::tcgetattr(fd_, &modes) == 0) borrower_modes_ = modes;
  set_foreground(fd_, ::getpgrp());
  if (own_modes_ && modes_after == Modes::Own) set_modes(fd_, *own_modes_);
}

}  // namespace korvex

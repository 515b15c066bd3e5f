#include "records/signal_catcher.h"

#include <signal.h>

#include <gtest/gtest.h>

namespace korvex {
namespace {

// A signal the host ignores stays ignored while a catcher lives, however the
// host's action was set (SIG_IGN means the same with SA_SIGINFO); a signal
// with its default action is caught. The host's action comes back after.
TEST(SignalCatcher, IgnoredSignalsStayIgnored) {
  struct Row {
    void (*handler)(int);
    int flags;
    int taken;
  };
  for (const Row& row :
       {Row{SIG_IGN, 0, 0}, Row{SIG_IGN, SA_SIGINFO, 0}, Row{SIG_DFL, 0, SIGHUP}}) {
    struct sigaction host{};
    host.sa_handler = row.handler;
    host.sa_flags = row.flags;
    ::sigemptyset(&host.sa_mask);
    struct sigaction before{};
    ASSERT_EQ(::sigaction(SIGHUP, &host, &before), 0);
    {
      SignalCatcher catcher;
      ::raise(SIGHUP);
      EXPECT_EQ(catcher.take(), row.taken) << row.flags;
    }
    struct sigaction after{};
    ::sigaction(SIGHUP, &before, &after);
    EXPECT_EQ(after.sa_handler, row.handler) << row.flags;
  }
}

}  // namespace
}  // namespace korvex

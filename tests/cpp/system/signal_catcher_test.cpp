#include "system/signal_catcher.h"

#include <signal.h>

#include <pthread.h>

#include <chrono>
#include <optional>
#include <thread>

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

// Two catchers at once (two `watch` runs in one host): each gets every signal, a sleeping one
// wakes whichever thread the signal came to, and the actions are back once both are gone,
// whichever went first.
TEST(SignalCatcher, OverlappingCatchersEachGetEverySignal) {
  std::optional<SignalCatcher> first(std::in_place);
  std::optional<SignalCatcher> second(std::in_place);
  std::thread sender([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    sigset_t all;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
    ::kill(::getpid(), SIGQUIT);
  });
  const auto started = std::chrono::steady_clock::now();
  second->sleep(std::chrono::seconds(20));
  sender.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_EQ(first->take(), SIGQUIT);
  EXPECT_EQ(second->take(), SIGQUIT);
  EXPECT_EQ(second->take(), 0);
  first.reset();
  struct sigaction now{};
  ::sigaction(SIGQUIT, nullptr, &now);
  EXPECT_NE(now.sa_handler, SIG_DFL) << "put back while a catcher lives";
  second.reset();
  ::sigaction(SIGQUIT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

}  // namespace
}  // namespace korvex

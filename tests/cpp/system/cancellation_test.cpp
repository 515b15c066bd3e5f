// The cancellation scope: a signal cancels the running command instead of its previous action,
// and the host's own actions are back, untouched, once the scope has gone.
#include "system/cancellation.h"

#include <signal.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace korvex {
namespace {

void host_handler(int) {}

struct sigaction action_of(int signal) {
  struct sigaction current{};
  ::sigaction(signal, nullptr, &current);
  return current;
}

void set_action(int signal, void (*handler)(int)) {
  struct sigaction action{};
  action.sa_handler = handler;
  ::sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
}

TEST(Cancellation, ASignalCancelsAndTheHostsActionsComeBack) {
  set_action(SIGINT, host_handler);
  set_action(SIGHUP, SIG_IGN);
  {
    const CancellationScope scope;
    EXPECT_NO_THROW(throw_if_cancelled());
    // An ignored signal stays ignored: it cancels nothing.
    EXPECT_EQ(action_of(SIGHUP).sa_handler, SIG_IGN);
    ::raise(SIGHUP);
    EXPECT_EQ(cancellation_signal(), 0);
    ::raise(SIGTERM);
    ::raise(SIGINT);
    EXPECT_EQ(cancellation_signal(), SIGTERM) << "the first signal counts";
    try {
      throw_if_cancelled();
      ADD_FAILURE() << "not cancelled";
    } catch (const CommandCancelled& cancelled) {
      EXPECT_EQ(cancelled.signal(), SIGTERM);
    }
    {
      const CancellationHold hold;
      EXPECT_FALSE(cancelled_here());
      EXPECT_NO_THROW(throw_if_cancelled());
    }
    // Work on another thread (a Python API call meanwhile) is not the command's.
    std::thread([] { EXPECT_FALSE(cancelled_here()); }).join();
    EXPECT_THROW(throw_if_cancelled(), CommandCancelled);
  }
  EXPECT_EQ(action_of(SIGINT).sa_handler, host_handler);
  EXPECT_EQ(action_of(SIGTERM).sa_handler, SIG_DFL);
  EXPECT_EQ(action_of(SIGHUP).sa_handler, SIG_IGN);
  // Nothing stays cancelled for work outside a scope.
  EXPECT_NO_THROW(throw_if_cancelled());
  set_action(SIGINT, SIG_DFL);
  set_action(SIGHUP, SIG_DFL);
}

// An ignored signal is recognised as such however the host set it: SIG_IGN
// means the same with SA_SIGINFO, and the signal still cancels nothing.
TEST(Cancellation, ASignalIgnoredWithSiginfoStaysIgnored) {
  struct sigaction host{};
  host.sa_handler = SIG_IGN;
  host.sa_flags = SA_SIGINFO;
  ::sigemptyset(&host.sa_mask);
  ASSERT_EQ(::sigaction(SIGHUP, &host, nullptr), 0);
  {
    const CancellationScope scope;
    EXPECT_EQ(action_of(SIGHUP).sa_handler, SIG_IGN);
    ::raise(SIGHUP);
    EXPECT_EQ(cancellation_signal(), 0);
  }
  EXPECT_EQ(action_of(SIGHUP).sa_handler, SIG_IGN);
  set_action(SIGHUP, SIG_DFL);
}

// Scopes that overlap on two threads (two commands at once) are each cancelled by a signal that
// comes while they live; the actions go back only when the last one closes, and the last one
// gives every signal that came, in the order it came, for the host to get them once.
TEST(Cancellation, OverlappingScopesEachGetEverySignalInOrder) {
  std::optional<CancellationScope> first(std::in_place);
  std::vector<int> on_other_thread;
  std::atomic<bool> started = false;
  std::atomic<bool> signalled = false;
  std::thread other([&] {
    CancellationScope scope;
    started = true;
    while (!signalled) std::this_thread::yield();
    EXPECT_THROW(throw_if_cancelled(), CommandCancelled);
    on_other_thread = scope.close();
  });
  while (!started) std::this_thread::yield();
  ::raise(SIGINT);
  ::raise(SIGTERM);
  ::raise(SIGINT);
  signalled = true;
  other.join();
  EXPECT_EQ(on_other_thread, std::vector<int>{}) << "the first scope still lives";
  EXPECT_NE(action_of(SIGTERM).sa_handler, SIG_DFL) << "put back while a scope lives";
  EXPECT_EQ(first->signal(), SIGINT);
  EXPECT_EQ(first->close(), (std::vector<int>{SIGINT, SIGTERM}));
  EXPECT_EQ(action_of(SIGTERM).sa_handler, SIG_DFL);
  first.reset();
  // A scope made afterwards is not cancelled by them.
  const CancellationScope later;
  EXPECT_FALSE(cancelled_here());
}

// A signal delivered to the host while a scope lives (another call started meanwhile) reaches
// the host's handler and is not recorded again: the scope is not cancelled by it.
TEST(Cancellation, ASignalDeliveredToTheHostIsNotRecordedAgain) {
  static std::atomic<int> host_calls = 0;
  set_action(SIGTERM, [](int) { ++host_calls; });
  {
    const CancellationScope scope;
    deliver_to_host(SIGTERM);
    EXPECT_EQ(host_calls, 1);
    EXPECT_FALSE(cancelled_here());
  }
  EXPECT_EQ(action_of(SIGTERM).sa_flags & SA_SIGINFO, 0) << "the host's action is back";
  set_action(SIGTERM, SIG_DFL);
}

// An action the host sets while a scope lives is the host's: it is not undone when the scope
// closes, and what comes afterwards reaches it.
TEST(Cancellation, AnActionTheHostSetsMeanwhileStays) {
  static std::atomic<int> host_calls = 0;
  {
    CancellationScope scope;
    set_action(SIGTERM, [](int) { ++host_calls; });
    scope.close();
  }
  ::raise(SIGTERM);
  EXPECT_EQ(host_calls, 1);
  set_action(SIGTERM, SIG_DFL);
}

}  // namespace
}  // namespace korvex

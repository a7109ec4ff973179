/*
 * Tests the cancellation helpers. CancellationError reports "cancelled", and checkCancellation
 * throws only for a token whose stop was requested. StopTokenScope installs a current token for
 * its thread, nests, and restores the outer token on exit; with no scope active, no stop is
 * possible.
 */
#include "platform/cancellation.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace drevalon {
namespace {

TEST(CancellationError, DescribesItselfAsCancelled) {
  EXPECT_STREQ(CancellationError{}.what(), "cancelled");
  // what() is virtual, so reading it through the std::exception base gives the same text.
  const std::exception& asBase = CancellationError{};
  EXPECT_STREQ(asBase.what(), "cancelled");
}

TEST(CheckCancellation, ThrowsOnlyWhenStopWasRequested) {
  std::stop_source running;
  std::stop_source stopped;
  stopped.request_stop();
  struct Case {
    const char* name;
    std::stop_token token;
    bool throws;
  };
  const Case cases[] = {
      {"default token", std::stop_token{}, false},
      {"live source", running.get_token(), false},
      {"stopped source", stopped.get_token(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.throws) {
      EXPECT_THROW(checkCancellation(c.token), CancellationError);
    } else {
      EXPECT_NO_THROW(checkCancellation(c.token));
    }
  }
}

TEST(CurrentStopToken, NeverStopsWithoutAScope) {
  std::stop_token token = currentStopToken();
  EXPECT_FALSE(token.stop_possible());
  EXPECT_NO_THROW(checkCancellation());
}

TEST(StopTokenScope, InstallsNestsAndRestores) {
  std::stop_source outer;
  std::stop_source inner;
  {
    StopTokenScope outerScope(outer.get_token());
    // stop_token compares equal when two tokens share one stop state, so this shows the scope
    // installed exactly outer's token.
    EXPECT_TRUE(currentStopToken() == outer.get_token());
    {
      StopTokenScope innerScope(inner.get_token());
      EXPECT_TRUE(currentStopToken() == inner.get_token());
      inner.request_stop();
      EXPECT_THROW(checkCancellation(), CancellationError);
    }
    // Leaving the inner scope brings back the outer token, which is still unstopped even though
    // inner was stopped.
    EXPECT_TRUE(currentStopToken() == outer.get_token());
    EXPECT_NO_THROW(checkCancellation());
    outer.request_stop();
    EXPECT_THROW(checkCancellation(), CancellationError);
  }
  EXPECT_FALSE(currentStopToken().stop_possible());
}

TEST(StopTokenScope, IsPerThread) {
  std::stop_source source;
  source.request_stop();
  StopTokenScope scope(source.get_token());
  bool otherThreadSawStop = true;
  // The new thread has no scope of its own, so it sees a token with no stop, whatever this thread
  // installed.
  std::thread([&] { otherThreadSawStop = currentStopToken().stop_requested(); }).join();
  EXPECT_FALSE(otherThreadSawStop);
  EXPECT_TRUE(currentStopToken().stop_requested());
}

}  // namespace
}  // namespace drevalon

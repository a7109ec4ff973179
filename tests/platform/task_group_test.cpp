/*
 * Tests TaskGroup, which runs the children added to it at the same time, gives each one a stop
 * token and returns their results in add order, and concurrently, which runs two callables with
 * different result types. Latches force a chosen completion order, so the tests can show that
 * results and the first error follow await order rather than finish order. A failure, a stopped
 * parent, cancelAll and the destructor each request stop on the group's token and join the running
 * children before control leaves. runUntilStopped detects a missing join through its delayed exit
 * flag. checkCancellation throws CancellationError once the token in use has been stopped.
 */
#include "platform/task_group.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>

namespace drevalon {
namespace {

using namespace std::chrono_literals;

// Spins until the token stops, then lingers a little before recording that it
// left, so a caller that did not join would see `exited` still false.
void runUntilStopped(std::stop_token stop, std::atomic<bool>& exited) {
  while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(30ms);
  exited = true;
}

TEST(TaskGroup, ResultsComeInAddOrderWhateverTheCompletionOrder) {
  // The third child releases the second, which then releases the first, so the children finish in
  // the order third, second, first.
  std::latch lastDone(1);
  std::latch middleDone(1);
  TaskGroup<std::string> group;
  group.add([&](std::stop_token) {
    middleDone.wait();
    return std::string("first");
  });
  group.add([&](std::stop_token) {
    lastDone.wait();
    middleDone.count_down();
    return std::string("second");
  });
  group.add([&](std::stop_token) {
    lastDone.count_down();
    return std::string("third");
  });
  EXPECT_EQ(group.size(), 3u);
  // Results still come back in add order, not in completion order.
  EXPECT_EQ(group.awaitAll(), (std::vector<std::string>{"first", "second", "third"}));
}

TEST(TaskGroup, FirstFailureInAwaitOrderWinsEvenWhenALaterChildFailedEarlier) {
  std::latch secondFailed(1);
  TaskGroup<int> group;
  group.add([&](std::stop_token) -> int {
    // The first child throws only after the second one has already thrown, so its failure is the
    // later one in time.
    secondFailed.wait();
    throw std::runtime_error("first");
  });
  group.add([&](std::stop_token) -> int {
    secondFailed.count_down();
    throw std::runtime_error("second");
  });
  try {
    group.awaitAll();
    FAIL() << "awaitAll returned";
  } catch (const std::runtime_error& error) {
    // The error that comes out is the first one met in await order, not the earliest one thrown.
    EXPECT_STREQ(error.what(), "first");
  }
}

TEST(TaskGroup, FailureStopsAndJoinsTheOthersBeforeTheErrorLeaves) {
  std::atomic<bool> firstExited = false;
  std::atomic<bool> thirdExited = false;
  // The count of 2 makes the failing child wait until both long-running children have started, so
  // the failure finds them running.
  std::latch othersRunning(2);
  TaskGroup<int> group;
  group.add([&](std::stop_token stop) {
    othersRunning.count_down();
    runUntilStopped(stop, firstExited);
    return 1;
  });
  group.add([&](std::stop_token) -> int {
    othersRunning.wait();
    throw std::runtime_error("boom");
  });
  group.add([&](std::stop_token stop) {
    othersRunning.count_down();
    runUntilStopped(stop, thirdExited);
    return 3;
  });
  // Awaiting child 1 first makes it the first failure met, while 0 and 2 run.
  try {
    group.await(1);
    FAIL() << "await returned";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "boom");
    // The flags are set 30 ms after stop is seen, so finding both true inside the catch shows that
    // the children were joined before the exception left await.
    EXPECT_TRUE(firstExited);
    EXPECT_TRUE(thirdExited);
  }
}

TEST(TaskGroup, EarlierSuccessesDoNotHideALaterFailure) {
  std::atomic<bool> lastExited = false;
  TaskGroup<int> group;
  // Child 0 succeeds and is awaited first; awaitAll must go on past its result rather than return
  // early.
  group.add([](std::stop_token) { return 7; });
  group.add([](std::stop_token) -> int { throw std::invalid_argument("bad"); });
  group.add([&](std::stop_token stop) {
    runUntilStopped(stop, lastExited);
    return 9;
  });
  // awaitAll rethrows the failure at index 1 and stops child 2, which would otherwise spin
  // forever.
  EXPECT_THROW(group.awaitAll(), std::invalid_argument);
  EXPECT_TRUE(lastExited);
}

TEST(TaskGroup, ParentStopCancelsChildrenThroughTheirCurrentToken) {
  std::stop_source parent;
  std::latch started(2);
  // The group's token is stopped whenever the parent source is stopped.
  TaskGroup<int> group(parent.get_token());
  for (int i = 0; i < 2; ++i) {
    group.add([&](std::stop_token) {
      started.count_down();
      // The child's current token is the group's: no argument needed.
      for (;;) {
        // With no argument, checkCancellation reads the token the group installed as this child's
        // current one.
        checkCancellation();
        std::this_thread::sleep_for(1ms);
      }
      // The loop never ends; this return only makes the lambda's deduced result type int.
      return 0;
    });
  }
  started.wait();
  parent.request_stop();
  // The children's CancellationError propagates out of awaitAll like any other failure.
  EXPECT_THROW(group.awaitAll(), CancellationError);
  // The group's own token also reports the stop that came from the parent.
  EXPECT_TRUE(group.stopToken().stop_requested());
}

TEST(TaskGroup, DefaultParentIsTheCurrentStopToken) {
  std::stop_source outer;
  outer.request_stop();
  // While the scope lives, this stopped token is the current one; the group below has no explicit
  // parent, takes it as one, and is therefore stopped from the start.
  StopTokenScope scope(outer.get_token());
  TaskGroup<bool> group;
  group.add([](std::stop_token stop) { return stop.stop_requested(); });
  EXPECT_EQ(group.awaitAll(), std::vector<bool>{true});
}

TEST(TaskGroup, DestructorStopsAndJoinsRunningChildren) {
  std::atomic<bool> exited = false;
  {
    // An empty stop_token has no parent that could ever stop, so only the destructor can end this
    // child.
    TaskGroup<void> group(std::stop_token{});
    group.add([&](std::stop_token stop) { runUntilStopped(stop, exited); });
  }
  // The flag is already true when the block ends, which shows that the destructor joined the
  // child, since the flag is set only after the child's 30 ms linger.
  EXPECT_TRUE(exited);
}

TEST(TaskGroup, CancelAllReachesEveryChild) {
  TaskGroup<void> group;
  std::latch started(3);
  for (int i = 0; i < 3; ++i) {
    group.add([&](std::stop_token stop) {
      started.count_down();
      while (true) checkCancellation(stop);
    });
  }
  started.wait();
  // A single call must reach all three children, or awaitAll would block forever.
  group.cancelAll();
  EXPECT_THROW(group.awaitAll(), CancellationError);
}

TEST(TaskGroup, VoidChildrenRunAndReportSuccess) {
  std::atomic<int> ran = 0;
  TaskGroup<void> group;
  // For void children awaitAll only waits and rethrows; all four must have run once it returns.
  for (int i = 0; i < 4; ++i) group.add([&](std::stop_token) { ++ran; });
  group.awaitAll();
  EXPECT_EQ(ran, 4);
}

TEST(TaskGroup, AwaitingAChildTwiceOrAnUnknownChildIsAnError) {
  TaskGroup<int> group;
  std::size_t index = group.add([](std::stop_token) { return 5; });
  EXPECT_EQ(group.await(index), 5);
  // Awaiting an index twice throws logic_error, and so does index 3, which was never handed out.
  EXPECT_THROW(group.await(index), std::logic_error);
  EXPECT_THROW(group.await(3), std::logic_error);
  // awaitAll skips children already awaited.
  EXPECT_TRUE(group.awaitAll().empty());
}

TEST(TaskGroup, SurvivesAMove) {
  TaskGroup<int> original;
  original.add([](std::stop_token) { return 11; });
  // The moved-to group owns the child and collects its result; the original is not used again.
  TaskGroup<int> moved(std::move(original));
  EXPECT_EQ(moved.awaitAll(), std::vector<int>{11});
}

TEST(Concurrently, ReturnsBothResultsOfDifferentTypes) {
  std::latch both(2);
  auto [number, text] = concurrently<int, std::string>(
      [&](std::stop_token) {
        // arrive_and_wait blocks until both callables arrive, so running them one after the other
        // would deadlock.
        both.arrive_and_wait();  // proves the two run at the same time
        return 42;
      },
      [&](std::stop_token) {
        both.arrive_and_wait();
        return std::string("forty-two");
      });
  EXPECT_EQ(number, 42);
  EXPECT_EQ(text, "forty-two");
}

TEST(Concurrently, FirstErrorWinsWhenBothFail) {
  std::latch secondFailed(1);
  try {
    concurrently<int, int>(
        [&](std::stop_token) -> int {
          secondFailed.wait();
          throw std::runtime_error("a");
        },
        [&](std::stop_token) -> int {
          secondFailed.count_down();
          throw std::runtime_error("b");
        });
    FAIL() << "concurrently returned";
  } catch (const std::runtime_error& error) {
    // The first callable's error wins even though the second one failed earlier in time.
    EXPECT_STREQ(error.what(), "a");
  }
}

TEST(Concurrently, FailureOfTheFirstStopsTheSecondBeforeLeaving) {
  std::atomic<bool> secondExited = false;
  // The extra parentheses keep the commas of the template arguments from splitting the macro's
  // arguments.
  EXPECT_THROW((concurrently<int, int>([](std::stop_token) -> int { throw std::runtime_error("a"); },
                                       [&](std::stop_token stop) {
                                         runUntilStopped(stop, secondExited);
                                         return 2;
                                       })),
               std::runtime_error);
  // The second callable has been stopped and joined before the first one's exception arrives here.
  EXPECT_TRUE(secondExited);
}

TEST(Concurrently, ParentStopCancelsBoth) {
  std::stop_source parent;
  // Stop is already requested, so both callables throw at their first check: one through the token
  // passed in, the other through the current token.
  parent.request_stop();
  EXPECT_THROW((concurrently<int, int>(
                   [](std::stop_token stop) {
                     checkCancellation(stop);
                     return 1;
                   },
                   [](std::stop_token) {
                     checkCancellation();
                     return 2;
                   },
                   parent.get_token())),
               CancellationError);
}

}  // namespace
}  // namespace drevalon

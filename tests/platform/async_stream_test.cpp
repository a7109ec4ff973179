/*
 * Exercises AsyncStream, where a producer runs on its own thread and pushes values through a
 * continuation with yield, finish and onTermination. The consumer pulls values with next(), which
 * returns nullopt at the end or rethrows a producer's error. make() runs a producer lambda;
 * makeStream() hands back the stream and a continuation separately. The tests pin down order, the
 * unbounded buffer, and how an error or thrown exception ends the stream. They also check that
 * cancel, dropping the stream, or a stop of the consuming thread's current token stops the
 * producer and fires the termination handler once.
 */
#include "platform/async_stream.h"

#include "test_support/hang_bound.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace drevalon {
namespace {

using namespace std::chrono_literals;

// Pulls values until next() returns nullopt. Any exception from next() passes through, so tests
// that expect an error call next() directly instead.
template <class T>
std::vector<T> drain(AsyncStream<T>& stream) {
  std::vector<T> values;
  while (std::optional<T> value = stream.next()) values.push_back(std::move(*value));
  return values;
}

TEST(AsyncStream, KeepsOrderAndEndsNormally) {
  auto stream = AsyncStream<std::string>::make([](auto& out, std::stop_token) {
    for (const char* word : {"alpha", "beta", "gamma"}) out.yield(word);
    out.finish();
  });
  EXPECT_EQ(drain(stream), (std::vector<std::string>{"alpha", "beta", "gamma"}));
  EXPECT_EQ(stream.next(), std::nullopt);  // the end stays the end
}

TEST(AsyncStream, IsUnboundedSoTheProducerNeverWaitsForTheReader) {
  constexpr int kCount = 100000;
  std::promise<void> producedAll;
  std::future<void> producedAllFuture = producedAll.get_future();
  auto stream = AsyncStream<int>::make([&](auto& out, std::stop_token) {
    for (int i = 0; i < kCount; ++i) out.yield(i);
    // Set before finish, so a ready future means all 100000 values sat in the buffer while the
    // consumer was still idle.
    producedAll.set_value();
    out.finish();
  });
  // Nobody has read yet; a bounded buffer would keep the producer waiting.
  ASSERT_EQ(producedAllFuture.wait_for(test_support::kHangBound), std::future_status::ready);
  std::vector<int> values = drain(stream);
  ASSERT_EQ(values.size(), static_cast<std::size_t>(kCount));
  // ASSERT inside the loop stops at the first out-of-order value instead of reporting thousands of
  // failures.
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(values[i], i);
}

TEST(AsyncStream, ValuesBeforeAnErrorArriveThenTheErrorIsRethrownOnce) {
  auto stream = AsyncStream<int>::make([](auto& out, std::stop_token) {
    out.yield(1);
    out.yield(2);
    // After finishing with an error, next() still hands out 1 and 2 first, then throws once, then
    // returns nullopt from then on.
    out.finish(std::make_exception_ptr(std::runtime_error("unreadable")));
    out.yield(3);  // after the end: dropped
  });
  EXPECT_EQ(stream.next(), 1);
  EXPECT_EQ(stream.next(), 2);
  try {
    stream.next();
    FAIL() << "next() did not throw";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "unreadable");
  }
  EXPECT_EQ(stream.next(), std::nullopt);
}

TEST(AsyncStream, AProducerThatThrowsEndsTheStreamWithItsError) {
  auto stream = AsyncStream<int>::make([](auto& out, std::stop_token) {
    out.yield(1);
    // The exception escapes the producer lambda. The consumer gets it from next() after the value
    // 1, just as if finish had been called with it.
    throw std::invalid_argument("bad input");
  });
  EXPECT_EQ(stream.next(), 1);
  EXPECT_THROW(stream.next(), std::invalid_argument);
}

TEST(AsyncStream, AProducerThatReturnsWithoutFinishingEndsTheStream) {
  // There is no finish call, yet the stream ends once the producer returns, so drain does not
  // block forever.
  auto stream = AsyncStream<int>::make([](auto& out, std::stop_token) { out.yield(5); });
  EXPECT_EQ(drain(stream), std::vector<int>{5});
}

TEST(AsyncStream, DroppingTheStreamStopsAndJoinsTheProducer) {
  std::atomic<bool> producerExited = false;
  std::atomic<int> terminations = 0;
  {
    auto stream = AsyncStream<int>::make([&](auto& out, std::stop_token stop) {
      out.onTermination([&] { ++terminations; });
      for (int i = 0; !stop.stop_requested(); ++i) {
        out.yield(i);
        std::this_thread::sleep_for(1ms);
      }
      EXPECT_TRUE(out.isCancelled());
      std::this_thread::sleep_for(20ms);  // an unjoined worker would still be here
      producerExited = true;
    });
    EXPECT_EQ(stream.next(), 0);
  }
  // Checked after the stream's scope has closed. It is true only if the destructor waited for the
  // producer, which sleeps 20 ms after seeing the stop.
  EXPECT_TRUE(producerExited);
  EXPECT_EQ(terminations, 1);
}

TEST(AsyncStream, CancelEndsTheConsumerAndStopsTheProducerOnce) {
  std::atomic<int> terminations = 0;
  std::latch yieldedThree(1);
  std::promise<bool> yieldAfterCancel;
  auto result = yieldAfterCancel.get_future();
  auto stream = AsyncStream<int>::make([&](auto& out, std::stop_token stop) {
    out.onTermination([&] { ++terminations; });
    for (int i = 0; i < 3; ++i) out.yield(i);
    yieldedThree.count_down();
    while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
    // Records yield's return value, which is false once the stream is cancelled, so 99 is never
    // delivered.
    yieldAfterCancel.set_value(out.yield(99));
  });
  yieldedThree.wait();
  stream.cancel();
  EXPECT_EQ(stream.next(), std::nullopt);  // buffered values are dropped
  EXPECT_FALSE(result.get());              // and later yields go nowhere
  // A second cancel does nothing more: the handler count stays at one.
  stream.cancel();
  EXPECT_EQ(terminations, 1);
}

TEST(AsyncStream, CancelWakesAConsumerBlockedInNext) {
  auto [stream, continuation] = AsyncStream<int>::makeStream();
  std::atomic<bool> stopFired = false;
  // Fires when the continuation's stop token is requested, showing that a cancel from the consumer
  // side reaches the producer's token.
  std::stop_callback onStop(continuation.stopToken(), [&] { stopFired = true; });
  std::thread canceller([&stream = stream] {
    std::this_thread::sleep_for(20ms);
    stream.cancel();
  });
  // Blocks with nothing buffered until the other thread cancels about 20 ms later. The cancel must
  // wake this wait, which then returns nullopt.
  EXPECT_EQ(stream.next(), std::nullopt);
  canceller.join();
  EXPECT_TRUE(stopFired);
  EXPECT_TRUE(continuation.isCancelled());
}

TEST(AsyncStream, AStopOfTheConsumingTaskCancelsTheStream) {
  auto [stream, continuation] = AsyncStream<int>::makeStream();
  std::stop_source consumer;
  std::thread stopper([&] {
    std::this_thread::sleep_for(20ms);
    consumer.request_stop();
  });
  {
    // next() takes the thread's current stop token from this scope. A stop of that token while
    // next() waits cancels the whole stream, as the continuation checks below show.
    StopTokenScope scope(consumer.get_token());
    EXPECT_EQ(stream.next(), std::nullopt);
  }
  stopper.join();
  EXPECT_TRUE(continuation.isCancelled());
  EXPECT_TRUE(continuation.stopToken().stop_requested());
}

TEST(AsyncStream, TerminationHandlerRunsOnceOnANormalEndAndAtOnceWhenSetLate) {
  auto [stream, continuation] = AsyncStream<int>::makeStream();
  int early = 0;
  int late = 0;
  continuation.onTermination([&] { ++early; });
  continuation.yield(1);
  continuation.finish();
  // A handler set before the end runs at finish.
  EXPECT_EQ(early, 1);
  // A handler set after the end runs at once, inside onTermination.
  continuation.onTermination([&] { ++late; });
  EXPECT_EQ(late, 1);
  EXPECT_EQ(stream.next(), 1);  // a normal end still delivers what was buffered
  EXPECT_EQ(stream.next(), std::nullopt);
  // Cancelling after a normal end reruns neither handler.
  stream.cancel();
  EXPECT_EQ(early, 1);
  EXPECT_EQ(late, 1);
}

TEST(AsyncStream, LosingEveryContinuationEndsTheStream) {
  auto [stream, continuation] = AsyncStream<int>::makeStream();
  {
    // The only continuation is moved out and then destroyed at the brace. That ends the stream,
    // though the value yielded before is still delivered.
    auto moved = std::move(continuation);
    moved.yield(4);
  }
  EXPECT_EQ(stream.next(), 4);
  EXPECT_EQ(stream.next(), std::nullopt);
}

TEST(AsyncStream, ContinuationCopiesYieldFromManyThreads) {
  constexpr int kThreads = 4;
  constexpr int kEach = 2000;
  auto stream = AsyncStream<std::pair<int, int>>::make([](auto& out, std::stop_token) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // Each thread yields through its own copy of the continuation, and all the copies feed the
      // one stream.
      threads.emplace_back([copy = out, t] {
        for (int i = 0; i < kEach; ++i) copy.yield({t, i});
      });
    }
    for (auto& thread : threads) thread.join();
  });
  std::vector<int> nextExpected(kThreads, 0);
  int total = 0;
  while (auto value = stream.next()) {
    // Only the order within each thread is checked. Values from different threads may interleave,
    // but each thread's i values must arrive in sequence.
    ASSERT_EQ(value->second, nextExpected[value->first]) << "thread " << value->first;
    ++nextExpected[value->first];
    ++total;
  }
  EXPECT_EQ(total, kThreads * kEach);
}

TEST(AsyncStream, MoveAssignmentClosesTheStreamItReplaces) {
  std::atomic<bool> firstExited = false;
  auto first = AsyncStream<int>::make([&](auto&, std::stop_token stop) {
    while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
    firstExited = true;
  });
  auto second = AsyncStream<int>::make([](auto& out, std::stop_token) { out.yield(2); });
  // Move-assigning over first stops and waits for first's producer before taking second's state,
  // so firstExited is already true on the next line.
  first = std::move(second);
  EXPECT_TRUE(firstExited);
  EXPECT_EQ(drain(first), std::vector<int>{2});
}

TEST(AsyncStream, ProducerRunsUnderItsStopTokenAsTheCurrentOne) {
  std::atomic<bool> sawCancellation = false;
  {
    auto stream = AsyncStream<int>::make([&](auto& out, std::stop_token) {
      out.yield(0);
      try {
        for (;;) {
          // Called with no argument, checkCancellation reads the thread's current token, which the
          // stream sets to the producer's own stop token. Dropping the stream therefore makes it
          // throw here.
          checkCancellation();
          std::this_thread::sleep_for(1ms);
        }
      } catch (const CancellationError&) {
        sawCancellation = true;
        // Rethrown, so the producer ends by that CancellationError, and the stream's destruction
        // at the closing brace still completes.
        throw;
      }
    });
    EXPECT_EQ(stream.next(), 0);
  }
  EXPECT_TRUE(sawCancellation);
}

}  // namespace
}  // namespace drevalon

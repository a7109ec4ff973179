// AsyncStream<T>: an unbounded, thread-safe queue from a producer to one
// consumer, which ends normally or with an error.
//
// The producer never waits: yield() appends to the buffer whatever the
// consumer does. The consumer's next() blocks until a value, the end
// (std::nullopt) or the producer's error (rethrown once). When the consumer
// cancels or drops the stream, the termination handler runs once and the
// producer's stop token fires, so the producing work can stop; later yields
// are dropped silently.
//
//   auto stream = AsyncStream<int>::make([](auto& out, std::stop_token stop) {
//     for (int i = 0; i < 3 && !stop.stop_requested(); ++i) out.yield(i);
//     out.finish();
//   });
//   while (std::optional<int> value = stream.next()) use(*value);
//
// make() runs the producer on a thread the stream owns: destroying the stream
// requests stop and joins it, so no work (and no open file) outlives it.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>

#include "platform/cancellation.h"

namespace drevalon {

template <class T>
class AsyncStream {
  struct State;

 public:
  // The producer's handle. Copies share one stream and may be used from any
  // thread at once. When the last copy goes away without finish(), the stream
  // ends normally, so a consumer never waits for a producer that is gone.
  class Continuation {
   public:
    // Appends `value`; returns false (and drops it) once the stream has
    // terminated.
    bool yield(T value) const { return producer_->state->push(std::move(value)); }
    // Ends the stream; values yielded before are still delivered. Only the
    // first finish counts.
    void finish() const { producer_->state->finish(nullptr); }
    // Ends the stream with `error`, which next() rethrows after the values
    // yielded before it.
    void finish(std::exception_ptr error) const { producer_->state->finish(std::move(error)); }
    // Runs `handler` once when the stream terminates (finished by the
    // producer, or cancelled or dropped by the consumer); at once when it
    // already has. Replaces an earlier handler that has not run.
    void onTermination(std::function<void()> handler) const {
      producer_->state->setOnTermination(std::move(handler));
    }
    // True once the consumer has cancelled or dropped the stream.
    bool isCancelled() const { return producer_->state->isCancelled(); }
    // True while a consumer waits in next() with nothing to take: it has taken every value
    // yielded so far. Lets a caller that hands values to another thread know when they have arrived.
    bool consumerIsWaiting() const { return producer_->state->consumerIsWaiting(); }
    // Fires when the consumer cancels or drops the stream.
    std::stop_token stopToken() const { return producer_->state->stop.get_token(); }

   private:
    friend class AsyncStream;
    // Shared by all copies of one continuation; finishes the stream when the
    // last copy goes.
    struct Producer {
      explicit Producer(std::shared_ptr<State> s) : state(std::move(s)) {}
      Producer(const Producer&) = delete;
      Producer& operator=(const Producer&) = delete;
      ~Producer() { state->finish(nullptr); }
      std::shared_ptr<State> state;
    };
    explicit Continuation(std::shared_ptr<State> state)
        : producer_(std::make_shared<Producer>(std::move(state))) {}
    std::shared_ptr<Producer> producer_;
  };

  // A stream and its continuation, for a producer the caller runs itself.
  static std::pair<AsyncStream, Continuation> makeStream() {
    auto state = std::make_shared<State>();
    return {AsyncStream(state), Continuation(state)};
  }

  // Starts `producer` at once on a thread owned by the stream, with the stop
  // token that fires when the consumer cancels or drops the stream (also
  // installed as the thread's currentStopToken()). When the producer returns
  // without finishing, the stream ends normally; when it throws, the stream
  // ends with that error.
  static AsyncStream make(std::function<void(Continuation&, std::stop_token)> producer) {
    auto [stream, continuation] = makeStream();
    std::stop_token stop = stream.state_->stop.get_token();
    stream.worker_ = std::jthread(
        [producer = std::move(producer), continuation = std::move(continuation), stop]() mutable {
          StopTokenScope scope(stop);
          try {
            producer(continuation, stop);
            continuation.finish();
          } catch (...) {
            continuation.finish(std::current_exception());
          }
        });
    return std::move(stream);
  }

  AsyncStream(AsyncStream&&) noexcept = default;
  AsyncStream& operator=(AsyncStream&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
      worker_ = std::move(other.worker_);
    }
    return *this;
  }
  AsyncStream(const AsyncStream&) = delete;
  AsyncStream& operator=(const AsyncStream&) = delete;
  ~AsyncStream() { close(); }

  // Blocks until the next value; std::nullopt at the end or after cancel();
  // rethrows the producer's error once, after the values yielded before it.
  // A stop request on the calling thread's current stop token cancels the
  // stream, as cancelling the consuming task would.
  std::optional<T> next() { return next(currentStopToken()); }

  // As next(), watching `consumerStop` instead of the current stop token.
  std::optional<T> next(std::stop_token consumerStop) {
    if (!state_) return std::nullopt;
    return state_->pop(consumerStop);
  }

  // Ends the stream early from the consumer's side: drops buffered values,
  // runs the termination handler (once) and fires the producer's stop token.
  // Safe to call from any thread, also while another thread waits in next().
  void cancel() {
    if (state_) state_->cancel();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable_any ready;
    std::deque<T> buffer;
    bool finished = false;   // the producer finished; no more values come
    bool cancelled = false;  // the consumer ended the stream
    std::exception_ptr error;
    std::function<void()> onTermination;
    bool terminationRan = false;
    int waitingConsumers = 0;  // consumers inside pop()
    std::stop_source stop;

    bool push(T value) {
      {
        std::lock_guard lock(mutex);
        if (finished || cancelled) return false;
        buffer.push_back(std::move(value));
      }
      ready.notify_one();
      return true;
    }

    void finish(std::exception_ptr failure) {
      {
        std::lock_guard lock(mutex);
        if (finished || cancelled) return;
        finished = true;
        error = std::move(failure);
      }
      ready.notify_all();
      runTermination();
    }

    void cancel() {
      {
        std::lock_guard lock(mutex);
        if (cancelled) return;
        cancelled = true;
        buffer.clear();
        error = nullptr;
      }
      ready.notify_all();
      runTermination();
      stop.request_stop();
    }

    bool isCancelled() {
      std::lock_guard lock(mutex);
      return cancelled;
    }

    bool consumerIsWaiting() {
      std::lock_guard lock(mutex);
      return waitingConsumers > 0 && buffer.empty() && !finished && !cancelled;
    }

    void setOnTermination(std::function<void()> handler) {
      bool alreadyRan = false;
      {
        std::lock_guard lock(mutex);
        if (terminationRan) {
          alreadyRan = true;
        } else {
          onTermination = std::move(handler);
          if (!(finished || cancelled)) return;
        }
      }
      // The stream has terminated already: the new handler runs now.
      if (alreadyRan) {
        if (handler) handler();
      } else {
        runTermination();
      }
    }

    // Runs the handler at most once, outside the lock, so it may use the stream.
    void runTermination() {
      std::function<void()> handler;
      {
        std::lock_guard lock(mutex);
        if (terminationRan) return;
        terminationRan = true;
        handler = std::move(onTermination);
      }
      if (handler) handler();
    }

    std::optional<T> pop(const std::stop_token& consumerStop) {
      std::unique_lock lock(mutex);
      ++waitingConsumers;
      ready.wait(lock, consumerStop, [&] { return cancelled || finished || !buffer.empty(); });
      --waitingConsumers;
      if (cancelled) return std::nullopt;
      if (consumerStop.stop_requested()) {
        // The consuming task was cancelled: that ends the stream.
        lock.unlock();
        cancel();
        return std::nullopt;
      }
      if (!buffer.empty()) {
        T value = std::move(buffer.front());
        buffer.pop_front();
        return value;
      }
      if (finished) {
        if (error) std::rethrow_exception(std::exchange(error, nullptr));
        return std::nullopt;
      }
      return std::nullopt;  // not reached: the wait ends only on one of the above
    }
  };

  explicit AsyncStream(std::shared_ptr<State> state) : state_(std::move(state)) {}

  void close() {
    if (!state_) return;
    state_->cancel();
    if (worker_.joinable()) worker_.join();
    state_.reset();
  }

  std::shared_ptr<State> state_;
  std::jthread worker_;
};

}  // namespace drevalon

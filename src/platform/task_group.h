// Structured child work on threads: start children, await them in a chosen
// order, and never let a child outlive the group.
//
// Every child runs on its own thread with the group's stop token (also
// installed as its currentStopToken()). The group's stop source is linked to
// the parent token given at construction, so cancelling the parent cancels the
// children. Awaiting happens in the caller's order: the first failure met in
// that order requests stop of every other child, joins them all and only then
// leaves as the rethrown error. The destructor requests stop and joins.
//
//   TaskGroup<std::string> group;
//   group.add([&](std::stop_token stop) { return hash(pathA, stop); });
//   group.add([&](std::stop_token stop) { return hash(pathB, stop); });
//   std::vector<std::string> digests = group.awaitAll();  // in add order
//
//   auto [a, b] = concurrently<Summary, Summary>(readA, readB);
#pragma once

#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/cancellation.h"

namespace drevalon {

namespace internal {

// The part of a task group that does not depend on the result type: the stop
// source linked to the parent, and the children's threads.
class TaskGroupCore {
 public:
  explicit TaskGroupCore(std::stop_token parent);
  TaskGroupCore(TaskGroupCore&&) noexcept;
  TaskGroupCore& operator=(TaskGroupCore&&) = delete;
  ~TaskGroupCore();

  // Starts `body` on a new thread with the group's token installed as the
  // thread's current stop token. `body` must not throw.
  void start(std::function<void(std::stop_token)> body);
  void requestStop() noexcept;
  void joinAll() noexcept;
  std::stop_token token() const noexcept { return source_.get_token(); }

 private:
  struct ForwardStop {
    std::stop_source target;
    void operator()() noexcept { target.request_stop(); }
  };

  std::stop_source source_;
  std::unique_ptr<std::stop_callback<ForwardStop>> parentLink_;
  std::vector<std::jthread> threads_;
};

}  // namespace internal

template <class T>
class TaskGroup {
 public:
  using Work = std::function<T(std::stop_token)>;
  using Results = std::conditional_t<std::is_void_v<T>, void, std::vector<T>>;

  explicit TaskGroup(std::stop_token parent = currentStopToken()) : core_(std::move(parent)) {}
  TaskGroup(TaskGroup&&) noexcept = default;
  TaskGroup& operator=(TaskGroup&&) = delete;
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;
  // Requests stop of all children and joins them (core_ is declared last, so
  // it goes first).
  ~TaskGroup() = default;

  // Starts `work` at once on its own thread; returns the child's index, which
  // is its position in add order.
  std::size_t add(Work work) {
    auto promise = std::make_shared<std::promise<T>>();
    std::future<T> future = promise->get_future();
    core_.start([promise, work = std::move(work)](std::stop_token stop) {
      try {
        if constexpr (std::is_void_v<T>) {
          work(stop);
          promise->set_value();
        } else {
          promise->set_value(work(stop));
        }
      } catch (...) {
        promise->set_exception(std::current_exception());
      }
    });
    children_.push_back(std::move(future));
    return children_.size() - 1;
  }

  // Waits for child `index` and returns its result. When it failed, stops and
  // joins every child, then rethrows its error. Each child is awaited once.
  T await(std::size_t index) {
    if (index >= children_.size() || !children_[index].valid()) {
      throw std::logic_error("TaskGroup: child awaited twice or unknown");
    }
    std::future<T> future = std::move(children_[index]);
    try {
      return future.get();
    } catch (...) {
      core_.requestStop();
      core_.joinAll();
      throw;
    }
  }

  // Awaits every child not yet awaited, in add order, then joins the threads.
  // Results come in add order; the first failure in that order wins.
  Results awaitAll() {
    if constexpr (std::is_void_v<T>) {
      for (std::size_t i = 0; i < children_.size(); ++i) {
        if (children_[i].valid()) await(i);
      }
      core_.joinAll();
    } else {
      std::vector<T> results;
      results.reserve(children_.size());
      for (std::size_t i = 0; i < children_.size(); ++i) {
        if (children_[i].valid()) results.push_back(await(i));
      }
      core_.joinAll();
      return results;
    }
  }

  // Asks every child to stop; they end when they next check their token.
  void cancelAll() noexcept { core_.requestStop(); }
  std::stop_token stopToken() const noexcept { return core_.token(); }
  std::size_t size() const noexcept { return children_.size(); }

 private:
  std::vector<std::future<T>> children_;
  internal::TaskGroupCore core_;
};

// Runs `first` and `second` as two concurrent children of `parent`, awaits the
// first, then the second. A failure of either stops and joins both before it is
// rethrown; when both fail, the first's error wins.
template <class A, class B>
std::pair<A, B> concurrently(std::function<A(std::stop_token)> first,
                             std::function<B(std::stop_token)> second,
                             std::stop_token parent = currentStopToken()) {
  std::optional<A> a;
  std::optional<B> b;
  {
    TaskGroup<void> group(std::move(parent));
    group.add([&a, first = std::move(first)](std::stop_token stop) { a.emplace(first(stop)); });
    group.add([&b, second = std::move(second)](std::stop_token stop) { b.emplace(second(stop)); });
    group.awaitAll();
  }
  return {std::move(*a), std::move(*b)};
}

}  // namespace drevalon

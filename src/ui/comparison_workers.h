// ComparisonWorkers: the threads that read the comparison streams of all windows.
//
// A window never waits for a worker: cancelling a comparison only asks it to stop, and the
// worker ends when the engine notices. At the end of the program the remaining workers (all
// asked to stop by then) are waited for, so none outlives the objects it uses.
//
//   ComparisonWorkers::launch([stream = std::move(stream)]() mutable { ... });
//   ComparisonWorkers::waitForAll(std::chrono::seconds(2));   // at exit
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

namespace drevalon {

struct ComparisonWorkers {
  // Runs `work` on a new thread of its own.
  static void launch(std::function<void()> work);
  // Threads that have not finished.
  static std::size_t activeCount();
  // Waits until every thread has finished or `timeout` has passed; true when all finished.
  static bool waitForAll(std::chrono::milliseconds timeout);

  ComparisonWorkers() = delete;
};

}  // namespace drevalon

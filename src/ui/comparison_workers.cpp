#include "ui/comparison_workers.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace drevalon {

namespace {

struct Registry {
  std::mutex mutex;
  std::condition_variable idle;
  std::size_t active = 0;
};

// Never destroyed: a worker that ends during program exit still finds it.
Registry& registry() {
  static Registry* instance = new Registry;
  return *instance;
}

}  // namespace

void ComparisonWorkers::launch(std::function<void()> work) {
  Registry& r = registry();
  {
    std::lock_guard lock(r.mutex);
    ++r.active;
  }
  std::thread([work = std::move(work)]() mutable {
    work();
    work = nullptr;  // everything the work held goes before the thread counts as finished
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    --r.active;
    r.idle.notify_all();
  }).detach();
}

std::size_t ComparisonWorkers::activeCount() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  return r.active;
}

bool ComparisonWorkers::waitForAll(std::chrono::milliseconds timeout) {
  Registry& r = registry();
  std::unique_lock lock(r.mutex);
  return r.idle.wait_for(lock, timeout, [&r] { return r.active == 0; });
}

}  // namespace drevalon

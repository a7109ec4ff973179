#include "platform/task_group.h"

namespace drevalon::internal {

TaskGroupCore::TaskGroupCore(std::stop_token parent) {
  // A parent that is already stopped runs the callback here, so children
  // added later start cancelled.
  if (parent.stop_possible()) {
    parentLink_ = std::make_unique<std::stop_callback<ForwardStop>>(std::move(parent),
                                                                    ForwardStop{source_});
  }
}

TaskGroupCore::TaskGroupCore(TaskGroupCore&& other) noexcept
    : source_(std::move(other.source_)),
      parentLink_(std::move(other.parentLink_)),
      threads_(std::move(other.threads_)) {}

TaskGroupCore::~TaskGroupCore() {
  // Unlink from the parent first so its callback cannot race the teardown.
  parentLink_.reset();
  requestStop();
  joinAll();
}

void TaskGroupCore::start(std::function<void(std::stop_token)> body) {
  threads_.emplace_back([body = std::move(body), token = source_.get_token()] {
    StopTokenScope scope(token);
    body(token);
  });
}

void TaskGroupCore::requestStop() noexcept { source_.request_stop(); }

void TaskGroupCore::joinAll() noexcept {
  for (std::jthread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

}  // namespace drevalon::internal

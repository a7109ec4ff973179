// Cooperative cancellation for work that runs on worker threads.
//
// Long loops call checkCancellation() between steps; when the task they run in
// has been asked to stop, it throws CancellationError, which unwinds the work
// like any other error. The "current" stop token is thread-local: TaskGroup
// children and stream workers install theirs, so deep code need not pass one.
//
//   StopTokenScope scope(source.get_token());
//   for (auto& chunk : chunks) {
//       checkCancellation();          // throws CancellationError once stopped
//       consume(chunk);
//   }
#pragma once

#include <exception>
#include <stop_token>

namespace drevalon {

// The error a cancelled task ends with. It is never a failure to show the user.
struct CancellationError : std::exception {
  const char* what() const noexcept override;  // "cancelled"
};

// Throws CancellationError when `token` has a stop request.
void checkCancellation(const std::stop_token& token);

// The stop token of the task running on this thread; a token that never stops
// when no scope is installed.
std::stop_token currentStopToken();

// Installs `token` as this thread's current stop token for the scope's
// lifetime, then restores the previous one (scopes nest).
class StopTokenScope {
 public:
  explicit StopTokenScope(std::stop_token token);
  ~StopTokenScope();
  StopTokenScope(const StopTokenScope&) = delete;
  StopTokenScope& operator=(const StopTokenScope&) = delete;

 private:
  std::stop_token previous_;
};

inline void checkCancellation() { checkCancellation(currentStopToken()); }

}  // namespace drevalon

#include "platform/cancellation.h"

#include <utility>

namespace drevalon {

namespace {
// A default-constructed stop_token has no associated state and never stops.
thread_local std::stop_token tCurrentStopToken;
}  // namespace

const char* CancellationError::what() const noexcept { return "cancelled"; }

void checkCancellation(const std::stop_token& token) {
  if (token.stop_requested()) throw CancellationError{};
}

std::stop_token currentStopToken() { return tCurrentStopToken; }

StopTokenScope::StopTokenScope(std::stop_token token)
  : previous_(std::exchange(tCurrentStopToken, std::move(token))) {}

StopTokenScope::~StopTokenScope() { tCurrentStopToken = std::move(previous_); }

}  // namespace drevalon

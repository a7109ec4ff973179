// Frees a large value on a thread of its own.
//
// A comparison that is cancelled or fails leaves through its error at once, but freeing what it held
// (hundreds of megabytes of text and millions of paragraph views) can take longer than the stop
// itself may. Handing the value over keeps that out of the comparison's own time.
//
//   catch (...) { text_internal::releaseInBackground(std::move(held)); throw; }
#pragma once

#include <thread>
#include <type_traits>
#include <utility>

namespace drevalon::text_internal {

// Takes `value` over and destroys it on a detached thread. When no thread can be started the value
// is destroyed here instead; either way nothing leaves this call.
template <class T>
void releaseInBackground(T&& value) noexcept {
  static_assert(!std::is_lvalue_reference_v<T>, "hand the value over with std::move");
  try {
    // The thread's state owns the value and destroys it when the (empty) body has run.
    std::thread([held = std::move(value)] {}).detach();
  } catch (...) {
    // The value moved into the lambda was destroyed while the failed start unwound.
  }
}

}  // namespace drevalon::text_internal

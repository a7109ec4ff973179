#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "platform/cancellation.h"
#include "test_support/hang_bound.h"
#include "text/internal/background_release.h"
#include "text/internal/paragraph_views.h"

namespace drevalon {
namespace {

// Enough lines that the split passes several of its cancellation checks.
std::string manyParagraphs(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += "paragraph " + std::to_string(i) + "\n\n";
  return text;
}

TEST(ParagraphSplitCancellation, StopsWhenCancelledAndSplitsWholeOtherwise) {
  const std::string text = manyParagraphs(40000);
  {
    std::stop_source running;
    StopTokenScope scope(running.get_token());
    const std::vector<std::string_view> paragraphs = text_internal::paragraphViews(text);
    ASSERT_EQ(paragraphs.size(), 40000u);
    EXPECT_EQ(paragraphs.front(), "paragraph 0");
    EXPECT_EQ(paragraphs.back(), "paragraph 39999");
  }
  std::stop_source stopped;
  stopped.request_stop();
  StopTokenScope scope(stopped.get_token());
  EXPECT_THROW(text_internal::paragraphViews(text), CancellationError);
}

// Records on which thread, and whether at all, it was destroyed.
struct ReleaseProbe {
  struct Seen {
    std::atomic<bool> destroyed = false;
    std::thread::id on;
  };
  std::shared_ptr<Seen> seen = std::make_shared<Seen>();
  std::vector<int> payload = std::vector<int>(1 << 16, 7);

  ReleaseProbe() = default;
  ReleaseProbe(ReleaseProbe&& other) noexcept = default;
  ReleaseProbe& operator=(ReleaseProbe&&) = delete;
  ~ReleaseProbe() {
    if (!seen) return;  // moved from
    seen->on = std::this_thread::get_id();
    seen->destroyed.store(true, std::memory_order_release);
  }
};

TEST(BackgroundRelease, DestroysTheValueOnAnotherThread) {
  ReleaseProbe probe;
  const std::shared_ptr<ReleaseProbe::Seen> seen = probe.seen;
  text_internal::releaseInBackground(std::move(probe));
  // Nothing else waits on that thread: a slow machine only delays it, and a release never made never comes.
  const auto deadline = std::chrono::steady_clock::now() + test_support::kHangBound;
  while (!seen->destroyed.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  ASSERT_TRUE(seen->destroyed.load(std::memory_order_acquire));
  EXPECT_NE(seen->on, std::this_thread::get_id());
  EXPECT_TRUE(probe.payload.empty());  // handed over, not copied
}

}  // namespace
}  // namespace drevalon

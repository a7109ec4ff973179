/*
 * Checks fillInSlices, which gives a list exactly n copies of one value while consulting a stop
 * token: sizes of 0, 1 and around 1 << 18 must come out exact and uniform, and an already stopped
 * token must throw CancellationError.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stop_token>
#include <vector>

#include "algorithms/internal/diff_intern.h"
#include "platform/cancellation.h"

namespace drevalon::diff_internal {
namespace {

TEST(DiffSlicedFill, FillsExactlyAcrossSliceBoundsAndStopsWhenCancelled) {
  const std::stop_source running;
  // Sizes around the slice length, and a list that held other values before.
  for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{1} << 18, (std::size_t{1} << 18) + 1,
                              std::size_t{3} << 18}) {
    SCOPED_TRACE(n);
    // Seven nines beforehand show that both the old values and the old length are replaced, down
    // to an empty list when n is 0.
    std::vector<std::uint32_t> v(7, 9);
    fillInSlices(v, n, std::uint32_t{5}, running.get_token());
    ASSERT_EQ(v.size(), n);
    EXPECT_TRUE(std::all_of(v.begin(), v.end(), [](std::uint32_t x) { return x == 5; }));
  }
  std::stop_source stopped;
  stopped.request_stop();
  std::vector<std::uint32_t> v;
  EXPECT_THROW(fillInSlices(v, std::size_t{1} << 20, std::uint32_t{0}, stopped.get_token()), CancellationError);
}

}  // namespace
}  // namespace drevalon::diff_internal

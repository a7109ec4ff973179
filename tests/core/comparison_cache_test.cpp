/*
 * Tests ComparisonCache, a cost-bounded store that evicts least recently used entries, keyed by
 * ordered pairs of strings. store() adds or replaces a value with a cost, value<T>() reads it back
 * or gives nullopt on a miss or a type mismatch, and artifact<T>() returns the cached value or
 * runs a producer and stores its result. Reads, including mismatched ones, and replacements count
 * as uses. The worked numbers show eviction starts only once the total would exceed the limit.
 */
#include "core/comparison_cache.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace drevalon {
namespace {

using Key = ComparisonCache::Key;

// Three entries of 40 make 120 against a limit of 100, so the oldest, a, is evicted and the total
// falls to 80.
TEST(ComparisonCacheTest, EvictsLeastRecentlyUsedBeyondTheLimit) {
  ComparisonCache cache(100);
  // A read on an empty cache is a plain miss.
  EXPECT_EQ(cache.value<int>({"n", "a"}), std::nullopt);
  cache.store(1, {"n", "a"}, 40);
  cache.store(2, {"n", "b"}, 40);
  cache.store(3, {"n", "c"}, 40);
  EXPECT_EQ(cache.totalCost(), 80);
  EXPECT_EQ(cache.value<int>({"n", "a"}), std::nullopt);
  EXPECT_EQ(cache.value<int>({"n", "b"}), 2);

  ComparisonCache refreshed(100);
  refreshed.store(1, {"n", "a"}, 40);
  refreshed.store(2, {"n", "b"}, 40);
  // Reading a makes it the most recent use, so storing c evicts b instead of a.
  EXPECT_EQ(refreshed.value<int>({"n", "a"}), 1);
  refreshed.store(3, {"n", "c"}, 40);
  EXPECT_EQ(refreshed.value<int>({"n", "b"}), std::nullopt);
  EXPECT_EQ(refreshed.value<int>({"n", "a"}), 1);
}

// 60 + 40 equals the limit exactly; the limit is inclusive, so nothing is evicted.
TEST(ComparisonCacheTest, ExactlyAtTheLimitKeepsEverything) {
  ComparisonCache cache(100);
  cache.store(1, {"n", "a"}, 60);
  cache.store(2, {"n", "b"}, 40);
  EXPECT_EQ(cache.count(), 2u);
  EXPECT_EQ(cache.totalCost(), 100);
}

TEST(ComparisonCacheTest, ReplacingTakesTheOldCostOutAndRefreshes) {
  ComparisonCache cache(100);
  cache.store(1, {"n", "a"}, 30);
  cache.store(2, {"n", "b"}, 30);
  // Replacing a swaps its cost 30 for 50: the total is 30 + 50 = 80, not 110, and a becomes the
  // most recent entry.
  cache.store(10, {"n", "a"}, 50);
  EXPECT_EQ(cache.totalCost(), 80);
  cache.store(3, {"n", "c"}, 20);  // 100: nothing evicted
  cache.store(4, {"n", "d"}, 1);   // b is now the least recently used
  // Storing d takes the total to 101, so the oldest entry, b, is dropped, while a, refreshed by
  // its replacement, stays.
  EXPECT_EQ(cache.value<int>({"n", "b"}), std::nullopt);
  EXPECT_EQ(cache.value<int>({"n", "a"}), 10);
}

// Two entries of 50 fill the cache to 100.
TEST(ComparisonCacheTest, WrongTypeMissesButRefreshes) {
  ComparisonCache cache(100);
  cache.store(1, {"n", "a"}, 50);
  cache.store(2, {"n", "b"}, 50);
  // Reading a as a string misses, yet still counts as a use of a, so storing c next evicts b.
  EXPECT_EQ(cache.value<std::string>({"n", "a"}), std::nullopt);
  cache.store(3, {"n", "c"}, 50);
  EXPECT_EQ(cache.value<int>({"n", "a"}), 1);
  EXPECT_EQ(cache.value<int>({"n", "b"}), std::nullopt);
}

// A cost of 500 can never fit a limit of 100: every entry is evicted, and the produced value is
// returned without being kept.
TEST(ComparisonCacheTest, OversizedValueEmptiesTheCacheButIsReturned) {
  ComparisonCache cache(100);
  cache.store(1, {"n", "a"}, 10);
  int produced = cache.artifact<int>({"n", "big"}, 500, [] { return 7; });
  EXPECT_EQ(produced, 7);
  EXPECT_EQ(cache.count(), 0u);
  EXPECT_EQ(cache.totalCost(), 0);
}

TEST(ComparisonCacheTest, FailingProducerStoresNothing) {
  ComparisonCache cache(100);
  int calls = 0;
  // The producer throws, so the exception passes through and nothing is stored under the key.
  EXPECT_THROW(cache.artifact<int>({"n", "a"}, 1, [&]() -> int { ++calls; throw std::runtime_error("no"); }), std::runtime_error);
  EXPECT_EQ(cache.count(), 0u);
  EXPECT_EQ(cache.artifact<int>({"n", "a"}, 1, [&] { ++calls; return 5; }), 5);
  // The second producer is not called: the value 5 from the earlier call is returned, which leaves
  // calls at 2.
  EXPECT_EQ(cache.artifact<int>({"n", "a"}, 1, [&] { ++calls; return 6; }), 5);
  EXPECT_EQ(calls, 2);
}

// {"a", "b"} and {"b", "a"} are different keys; removeAll clears every entry and resets the total
// cost to 0.
TEST(ComparisonCacheTest, KeysAreOrderedPairsAndRemoveAllEmpties) {
  ComparisonCache cache(100);
  cache.store(1, {"a", "b"}, 1);
  EXPECT_EQ(cache.value<int>({"b", "a"}), std::nullopt);
  cache.removeAll();
  EXPECT_EQ(cache.value<int>({"a", "b"}), std::nullopt);
  EXPECT_EQ(cache.totalCost(), 0);
}

}  // namespace
}  // namespace drevalon

#include "structured/internal/intern_items.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "builders.h"

namespace drevalon {
namespace {

using namespace drevalon::test;
using structured_internal::InternedItems;
using structured_internal::internItems;

// What the ids must be, found the slow way: each item against every earlier distinct item.
InternedItems expectedIds(const std::vector<SV>& oldItems, const std::vector<SV>& newItems) {
  std::vector<const SV*> distinct;
  auto idOf = [&](const SV& v) {
    for (std::size_t id = 0; id < distinct.size(); ++id)
      if (*distinct[id] == v) return static_cast<std::uint32_t>(id);
    distinct.push_back(&v);
    return static_cast<std::uint32_t>(distinct.size() - 1);
  };
  InternedItems out;
  for (const SV& v : oldItems) out.oldIds.push_back(idOf(v));
  for (const SV& v : newItems) out.newIds.push_back(idOf(v));
  out.distinct = static_cast<std::uint32_t>(distinct.size());
  std::vector<std::int64_t> balance(out.distinct, 0);
  for (auto id : out.oldIds) ++balance[id];
  for (auto id : out.newIds) --balance[id];
  for (auto b : balance) out.minimumEditDistance += std::llabs(b);
  return out;
}

// Hashes that make different items meet: every item one hash, or two hashes by kind only.
std::uint64_t oneHash(const SV&) { return 42; }
std::uint64_t hashByKind(const SV& v) { return v.kind() == SV::Kind::object ? 7 : 9; }

void expectSame(const InternedItems& got, const InternedItems& want, const std::string& what) {
  EXPECT_EQ(got.oldIds, want.oldIds) << what;
  EXPECT_EQ(got.newIds, want.newIds) << what;
  EXPECT_EQ(got.distinct, want.distinct) << what;
  EXPECT_EQ(got.minimumEditDistance, want.minimumEditDistance) << what;
}

// Values equal in different spellings (numbers by value, text by canonical equivalence, objects
// whatever the order of their fields) next to values that differ only a little.
std::vector<SV> samples() {
  return {n("1"),
          n("1.0"),
          n("10e-1"),
          n("2"),
          s("caf\u00e9"),
          s("cafe\u0301"),
          s("cafe"),
          o({{"a", n("1")}, {"b", s("x")}}),
          o({{"b", s("x")}, {"a", n("1.00")}}),
          o({{"a", n("1")}, {"b", s("y")}}),
          o({{"a", n("1")}, {"a", n("2")}}),
          o({{"a", n("2")}, {"a", n("1")}}),
          a({n("1"), n("2")}),
          a({n("2"), n("1")}),
          a({}),
          o({}),
          b(true),
          b(false),
          null()};
}

TEST(InternItemsTest, EqualItemsShareAnIdWhateverTheHashesMeet) {
  const std::vector<SV> all = samples();
  std::mt19937 random(7);
  for (int round = 0; round < 40; ++round) {
    std::vector<SV> oldItems, newItems;
    const int oldCount = static_cast<int>(random() % 12), newCount = static_cast<int>(random() % 12);
    for (int i = 0; i < oldCount; ++i) oldItems.push_back(all[random() % all.size()]);
    for (int i = 0; i < newCount; ++i) newItems.push_back(all[random() % all.size()]);
    const InternedItems want = expectedIds(oldItems, newItems);
    const std::string what = "round " + std::to_string(round);
    expectSame(internItems(oldItems, newItems), want, what + ", own hash");
    expectSame(internItems(oldItems, newItems, oneHash), want, what + ", one hash for all");
    expectSame(internItems(oldItems, newItems, hashByKind), want, what + ", hash by kind");
  }
}

// Enough items that the confirmations are shared between two threads, with a different item of
// an existing hash in each half or in neither.
TEST(InternItemsTest, LongListsConfirmedOnTwoThreads) {
  std::vector<SV> pool;
  for (int k = 0; k < 40; ++k) {
    pool.push_back(o({{"id", n(std::to_string(k))}, {"name", s("item " + std::to_string(k))}}));
    pool.push_back(o({{"name", s("item " + std::to_string(k))}, {"id", n(std::to_string(k) + ".0")}}));
  }
  std::mt19937 random(11);
  std::vector<SV> oldItems, newItems;
  for (int i = 0; i < 6000; ++i) oldItems.push_back(pool[random() % pool.size()]);
  for (int i = 0; i < 6000; ++i) newItems.push_back(pool[random() % pool.size()]);
  expectSame(internItems(oldItems, newItems), expectedIds(oldItems, newItems), "own hash");
  expectSame(internItems(oldItems, newItems, hashByKind), expectedIds(oldItems, newItems), "all objects one hash");

  // A differing item of the shared hash early (first thread's half) or late (second thread's).
  for (const std::size_t at : {std::size_t{100}, std::size_t{5900}}) {
    std::vector<SV> changed = newItems;
    changed[at] = o({{"id", n("999")}, {"name", s("other")}});
    expectSame(internItems(oldItems, changed, hashByKind), expectedIds(oldItems, changed),
               "differing item at " + std::to_string(at));
  }
}

}  // namespace
}  // namespace drevalon

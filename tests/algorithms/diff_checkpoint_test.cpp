// The trace-back from checkpoints (keep every few passes, recompute the rest) must give exactly the
// script of the whole trace, keep the budgets' meaning and stop on cancellation.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <random>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "algorithms/diff.h"
#include "platform/cancellation.h"

namespace drevalon {
namespace {

using Ids = std::vector<std::uint32_t>;
using Kinds = std::vector<DiffOpKind>;
using diff_internal::Limits;
using diff_internal::TraceReport;

constexpr std::size_t kNeverCheckpoint = std::numeric_limits<std::size_t>::max();

Limits wholeTrace() {
  Limits limits{-1, 0};
  limits.plainTraceBytes = kNeverCheckpoint;
  return limits;
}

Limits checkpointed(std::size_t every, std::size_t plainBytes = 0) {
  Limits limits{-1, 0};
  limits.plainTraceBytes = plainBytes;
  limits.checkpointEvery = every;
  return limits;
}

Ids randomIds(std::mt19937& rng, int maxLength, std::uint32_t alphabet) {
  std::uniform_int_distribution<int> len(0, maxLength);
  std::uniform_int_distribution<std::uint32_t> sym(0, alphabet - 1);
  Ids v(static_cast<std::size_t>(len(rng)));
  for (auto& e : v) e = sym(rng);
  return v;
}

// A copy of `base` with about one element in `rate` deleted, inserted before or replaced.
Ids edited(std::mt19937& rng, const Ids& base, int rate) {
  std::uniform_int_distribution<int> dice(0, rate - 1);
  std::uniform_int_distribution<std::uint32_t> sym(0, 999);
  Ids out;
  for (std::uint32_t e : base) {
    const int d = dice(rng);
    if (d == 0) continue;
    if (d == 1) out.push_back(sym(rng));
    out.push_back(d == 2 ? sym(rng) : e);
  }
  return out;
}

std::uint32_t distinctOf(const Ids& a, const Ids& b) {
  std::uint32_t top = 0;
  for (auto e : a) top = std::max(top, e + 1);
  for (auto e : b) top = std::max(top, e + 1);
  return top;
}

// Every spacing, from a checkpoint per pass to one wider than the search, with the switch at the
// first pass or in the middle of the search, against the whole trace; myers and patience.
void expectSameScripts(const Ids& a, const Ids& b, const std::string& label) {
  const Kinds whole = diff_internal::myersIds(a, b, wholeTrace());
  const Kinds wholePatience = diff_internal::patienceIds(a, b, distinctOf(a, b), wholeTrace());
  for (std::size_t every : {0u, 1u, 2u, 3u, 5u, 8u, 1000u}) {
    for (std::size_t plainBytes : {std::size_t{0}, std::size_t{96}}) {
      const Limits limits = checkpointed(every, plainBytes);
      ASSERT_EQ(diff_internal::myersIds(a, b, limits), whole)
          << label << ", every " << every << ", plain " << plainBytes;
      ASSERT_EQ(diff_internal::patienceIds(a, b, distinctOf(a, b), limits), wholePatience)
          << label << ", every " << every << ", plain " << plainBytes << " (patience)";
    }
  }
}

TEST(DiffCheckpoints, RandomPairsGiveTheScriptOfTheWholeTrace) {
  std::mt19937 rng(515);
  for (std::uint32_t alphabet : {2u, 3u, 5u, 12u, 60u}) {
    for (int round = 0; round < 150; ++round) {
      const Ids a = randomIds(rng, 50, alphabet), b = randomIds(rng, 50, alphabet);
      expectSameScripts(a, b, "alphabet " + std::to_string(alphabet) + " round " + std::to_string(round));
    }
  }
}

TEST(DiffCheckpoints, EditedCopiesGiveTheScriptOfTheWholeTrace) {
  std::mt19937 rng(516);
  for (int round = 0; round < 60; ++round) {
    const Ids base = randomIds(rng, 400, round % 2 ? 8 : 1000);
    expectSameScripts(base, edited(rng, base, round % 3 ? 6 : 20), "round " + std::to_string(round));
  }
}

TEST(DiffCheckpoints, ReportShowsPassesRecomputedAndLessKept) {
  std::mt19937 rng(517);
  Ids a(6000);
  for (auto& e : a) e = rng() % 1000;
  const Ids b = edited(rng, a, 4);

  TraceReport plain, every5, automatic;
  Limits plainLimits = wholeTrace();
  plainLimits.report = &plain;
  const Kinds expected = diff_internal::myersIds(a, b, plainLimits);
  Limits fixed = checkpointed(5);
  fixed.report = &every5;
  EXPECT_EQ(diff_internal::myersIds(a, b, fixed), expected);
  Limits grown = checkpointed(0);
  grown.report = &automatic;
  EXPECT_EQ(diff_internal::myersIds(a, b, grown), expected);

  // The whole trace is kept when no checkpoint is asked for.
  EXPECT_EQ(plain.checkpoints, 0u);
  EXPECT_EQ(plain.recomputedPasses, 0u);
  EXPECT_EQ(plain.keptTraceBytes, plain.wholeTraceBytes);
  // Every search counts the same whole trace against the budget.
  EXPECT_EQ(every5.wholeTraceBytes, plain.wholeTraceBytes);
  EXPECT_EQ(automatic.wholeTraceBytes, plain.wholeTraceBytes);
  // Far fewer values kept; every pass that is not a checkpoint recomputed once (passes 0 .. D - 1).
  const std::size_t passes = every5.checkpoints + every5.recomputedPasses;
  EXPECT_GT(passes, 1000u);  // the pair needs a real search, not a handful of passes
  EXPECT_EQ(every5.checkpoints, (passes + 4) / 5);
  EXPECT_LT(every5.keptTraceBytes * 4, plain.wholeTraceBytes);
  EXPECT_EQ(automatic.checkpoints + automatic.recomputedPasses, passes);
  EXPECT_LT(automatic.keptTraceBytes * 8, plain.wholeTraceBytes);
}

TEST(DiffCheckpoints, SmallTracesAreKeptWholeByDefault) {
  std::mt19937 rng(518);
  Ids a(3000);
  for (auto& e : a) e = rng() % 1000;
  const Ids b = edited(rng, a, 10);
  TraceReport report;
  Limits limits{-1, 0};
  limits.report = &report;
  diff_internal::myersIds(a, b, limits);
  ASSERT_GT(report.wholeTraceBytes, 0u);
  ASSERT_LT(report.wholeTraceBytes, limits.plainTraceBytes);
  EXPECT_EQ(report.checkpoints, 0u);
  EXPECT_EQ(report.recomputedPasses, 0u);
}

// a and b share only their last element, so the search needs D = a.size() + b.size() - 2.
std::pair<Ids, Ids> farApart(std::uint32_t n) {
  Ids a, b;
  for (std::uint32_t i = 0; i < n; ++i) a.push_back(i), b.push_back(n + i);
  a.push_back(2 * n), b.push_back(2 * n);
  b.insert(b.begin(), 2 * n + 1);
  a.insert(a.begin() + n / 2, 2 * n + 1);  // one shared element, so the unrelated-lists shortcut is off
  return {a, b};
}

TEST(DiffCheckpoints, BudgetsRefuseExactlyWhatTheWholeTraceRefuses) {
  std::mt19937 rng(519);
  Ids a(800);
  for (auto& e : a) e = rng() % 50;
  const Ids b = edited(rng, a, 3);
  TraceReport report;
  Limits probe = wholeTrace();
  probe.report = &report;
  const Kinds expected = diff_internal::myersIds(a, b, probe);
  ASSERT_GT(report.wholeTraceBytes, 64u);
  std::int64_t distance = 0;
  for (DiffOpKind k : expected) distance += k == DiffOpKind::equal ? 0 : 1;

  for (Limits limits : {wholeTrace(), checkpointed(1), checkpointed(4), checkpointed(0), checkpointed(3, 256)}) {
    Limits enough = limits;
    enough.maxTraceBytes = report.wholeTraceBytes;
    enough.maxEditDistance = distance;
    EXPECT_EQ(diff_internal::myersIds(a, b, enough), expected);
    Limits shortOfTrace = enough;
    shortOfTrace.maxTraceBytes = report.wholeTraceBytes - 1;
    EXPECT_THROW(diff_internal::myersIds(a, b, shortOfTrace), DiffBudgetExceeded);
    Limits shortOfDistance = enough;
    shortOfDistance.maxEditDistance = distance - 1;
    EXPECT_THROW(diff_internal::myersIds(a, b, shortOfDistance), DiffBudgetExceeded);
  }
}

// Whether the common prefix and suffix leave something on both sides (else no search runs and no
// budget applies).
bool needsSearch(const Ids& a, const Ids& b) {
  std::size_t p = 0;
  while (p < a.size() && p < b.size() && a[p] == b[p]) ++p;
  std::size_t s = 0;
  while (s < a.size() - p && s < b.size() - p && a[a.size() - 1 - s] == b[b.size() - 1 - s]) ++s;
  return a.size() - p - s > 0 && b.size() - p - s > 0;
}

TEST(DiffCheckpoints, EveryEditBudgetEndsOrFinishesLikeTheUnboundedSearch) {
  // The frontier is sized by the budget: each budget up to the distance must either refuse the
  // search or give its script, never read past the frontier (the sanitizers watch that).
  std::mt19937 rng(520);
  int searchedRounds = 0;
  for (int round = 0; round < 40; ++round) {
    const Ids a = randomIds(rng, 30, 4), b = randomIds(rng, 30, 4);
    const Kinds expected = diff_internal::myersIds(a, b, wholeTrace());
    std::int64_t distance = 0;
    for (DiffOpKind k : expected) distance += k == DiffOpKind::equal ? 0 : 1;
    const bool searched = needsSearch(a, b);
    searchedRounds += searched ? 1 : 0;
    for (std::int64_t budget = 0; budget <= distance + 1; ++budget) {
      for (Limits limits : {wholeTrace(), checkpointed(2)}) {
        limits.maxEditDistance = budget;
        if (budget >= distance || !searched)
          EXPECT_EQ(diff_internal::myersIds(a, b, limits), expected) << round << " budget " << budget;
        else
          EXPECT_THROW(diff_internal::myersIds(a, b, limits), DiffBudgetExceeded) << round << " budget " << budget;
      }
    }
  }
  EXPECT_GT(searchedRounds, 20);  // most random pairs need the search, so the budgets were tried
}

TEST(DiffCheckpoints, CancelledTaskStopsTheSearch) {
  auto [a, b] = farApart(40);
  std::stop_source source;
  source.request_stop();
  StopTokenScope scope(source.get_token());
  EXPECT_THROW(diff_internal::myersIds(a, b, checkpointed(2)), CancellationError);
  EXPECT_THROW(diff_internal::patienceIds(a, b, distinctOf(a, b), checkpointed(0)), CancellationError);
}

TEST(DiffCheckpoints, CancellationFromAnotherThreadStopsALongSearch) {
  // Unbounded and far too long to finish (D of about two million): only the cancellation ends it,
  // and the checkpoints keep its memory small meanwhile.
  auto [a, b] = farApart(1'000'000);
  std::stop_source source;
  std::jthread canceller([&source] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    source.request_stop();
  });
  StopTokenScope scope(source.get_token());
  EXPECT_THROW(diff_internal::myersIds(a, b, checkpointed(0, std::size_t{1} << 20)), CancellationError);
}

}  // namespace
}  // namespace drevalon

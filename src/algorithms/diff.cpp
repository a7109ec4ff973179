#include "algorithms/diff.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stop_token>
#include <string>

#include "platform/cancellation.h"

namespace drevalon::diff_internal {
namespace {

using Script = std::vector<DiffOpKind>;

// The values each pass of the search wrote, kept for the trace-back. Pass d writes the furthest x of
// the diagonals k = -d, -d+2, ..., d (d + 1 values) and the trace-back of pass d + 1 reads only those,
// so storing them is enough to replay the textbook trace of whole frontier copies: O(D^2) integers
// instead of O(D * (N + M)). Values live in large blocks so that growth never copies old passes.
//
// Pass d's values are also all that pass d + 1 reads, so any pass can be recomputed from the one
// before it. Once the trace passes limits.plainTraceBytes, only checkpoint passes are kept; the
// trace-back recomputes the passes between two checkpoints when it reaches them, with the same code
// and inputs as the search, hence the same values and the same script; only on the few diagonals
// the trace-back can still reach (see recomputed). Memory then grows with about D^1.5 instead of
// D^2, and the recomputation costs about D^1.5 steps, little next to the search.
template <class I>
class PassTrace {
 public:
  PassTrace(const Limits& limits, const std::uint32_t* A, I N, const std::uint32_t* B, I M, std::stop_token token)
      : limits_(limits), A_(A), B_(B), N_(N), M_(M), token_(std::move(token)) {}

  // Stores pass d (d == number of passes stored so far) from the centred frontier `v` (v[k] valid
  // for k in [-d, d]).
  void store(I d, const I* v) {
    const std::size_t count = static_cast<std::size_t>(d) + 1;
    // The budget counts the whole trace, kept or not: it is what callers have sized their limits
    // against (and what bounds the search's time), and it is never less than what is really kept.
    wholeTrace_ += count;
    if (limits_.maxTraceBytes != 0 && wholeTrace_ > limits_.maxTraceBytes / sizeof(I))
      throw DiffBudgetExceeded("Diff: the edit script needs more trace memory than the budget allows (" +
                               std::to_string(limits_.maxTraceBytes) + " bytes)");
    if (!checkpointing_ && wholeTrace_ * sizeof(I) > limits_.plainTraceBytes) {
      checkpointing_ = true;
      nextCheckpoint_ = d;
    }
    if (checkpointing_) {
      if (d != nextCheckpoint_) {
        passes_.push_back(nullptr);
        return;
      }
      nextCheckpoint_ = d + spacing(d);
      ++checkpoints_;
    }
    passes_.push_back(keep(d, v, count));
  }

  // The value that pass d wrote on diagonal k.
  I at(I d, I k) {
    // The trace-back only asks for diagonals the pass wrote; anything else is a logic error here,
    // and must not turn into an out-of-bounds read.
    if (d < 0 || static_cast<std::size_t>(d) >= passes_.size() || k < -d || k > d || ((k + d) & 1) != 0)
      throw std::logic_error("Diff: trace-back left the stored frontier");
    const I* pass = passes_[static_cast<std::size_t>(d)];
    if (pass != nullptr) return pass[(k + d) / 2];
    const Band& band = recomputed(d, k);
    if (k < band.low || k > band.high) throw std::logic_error("Diff: trace-back left the recomputed band");
    return band.values[(k - band.low) / 2];
  }

  void report(TraceReport* out) const {
    if (out == nullptr) return;
    out->wholeTraceBytes = wholeTrace_ * sizeof(I);
    out->keptTraceBytes = (kept_ + largestBlock_) * sizeof(I);
    out->checkpoints = checkpoints_;
    out->recomputedPasses = recomputedPasses_;
  }

 private:
  static constexpr std::size_t kMaxBlockValues = std::size_t{1} << 20;

  I spacing(I d) const {
    if (limits_.checkpointEvery != 0) return static_cast<I>(std::min<std::size_t>(limits_.checkpointEvery, N_ + M_));
    return std::max<I>(8, static_cast<I>(std::sqrt(static_cast<double>(d) / 2)));
  }

  const I* keep(I d, const I* v, std::size_t count) {
    if (blocks_.empty() || blockUsed_ + count > blockSize_) {
      // Small searches (the words of one paragraph) stay small; big ones grow to large blocks.
      blockSize_ = std::max(std::min(kMaxBlockValues, std::max<std::size_t>(256, blockSize_ * 2)), count);
      blocks_.push_back(std::make_unique_for_overwrite<I[]>(blockSize_));
      blockUsed_ = 0;
    }
    I* dst = blocks_.back().get() + blockUsed_;
    for (I k = -d, n = 0; k <= d; k += 2, ++n) dst[n] = v[k];
    blockUsed_ += count;
    kept_ += count;
    return dst;
  }

  // The values of one recomputed pass on the diagonals low, low + 2, ..., high.
  struct Band {
    I low, high;
    const I* values;
  };

  // Pass d's values around diagonal k, recomputed with the passes below it down to the kept pass.
  // The trace-back reaches a block of dropped passes at its top pass (`last`) and then steps down
  // one pass and one diagonal at a time, so below the top it reads pass p only within
  // (last - p) + 2 diagonals of the k it first asked for; and pass p on a range of diagonals needs
  // pass p - 1 on that range widened by one. Each pass is therefore recomputed on such a band only,
  // not on all its d + 1 diagonals: a block costs about its height squared.
  const Band& recomputed(I d, I k) {
    if (d >= blockFirst_ && d < blockFirst_ + static_cast<I>(blockBands_.size()))
      return blockBands_[static_cast<std::size_t>(d - blockFirst_)];
    // Pass 0 is always kept, so a kept pass lies below every dropped one.
    I from = d;
    while (passes_[static_cast<std::size_t>(from)] == nullptr) --from;
    const I last = d;  // blocks are entered at their top pass

    auto bandOf = [&](I p) {
      const I reach = (last - p) + 2;
      return std::pair<I, I>{std::max<I>(-p, k - reach), std::min<I>(p, k + reach)};
    };
    std::size_t values = 0;
    for (I p = from + 1; p <= last; ++p) {
      const auto [low, high] = bandOf(p);
      values += static_cast<std::size_t>((high - low) / 2 + 1);
    }
    largestBlock_ = std::max(largestBlock_, values);
    blockValues_.resize(values);
    blockBands_.clear();
    blockFirst_ = from + 1;
    Band previous{static_cast<I>(-from), from, passes_[static_cast<std::size_t>(from)]};
    I* next = blockValues_.data();
    for (I p = from + 1; p <= last; ++p) {
      checkCancellation(token_);
      const auto [low, high] = bandOf(p);
      advance(p, previous, low, high, next);
      previous = Band{low, high, next};
      blockBands_.push_back(previous);
      next += (high - low) / 2 + 1;
      ++recomputedPasses_;
    }
    return blockBands_[static_cast<std::size_t>(d - blockFirst_)];
  }

  // Pass d on the diagonals low..high from pass d - 1: the same choice and snake as the search's
  // loop over the centred frontier. The band of pass d - 1 holds every diagonal read here.
  void advance(I d, const Band& previous, I low, I high, I* out) const {
    auto before = [&](I k) {
      if (k < previous.low || k > previous.high) throw std::logic_error("Diff: recomputed pass left its band");
      return previous.values[(k - previous.low) / 2];
    };
    for (I k = low, n = 0; k <= high; k += 2, ++n) {
      I x;
      if (k == -d || (k != d && before(k - 1) < before(k + 1)))
        x = before(k + 1);  // down: an insertion
      else
        x = before(k - 1) + 1;  // right: a deletion (also on a tie)
      I y = x - k;
      while (x < N_ && y < M_ && A_[x] == B_[y]) {
        ++x;
        ++y;
      }
      out[n] = x;
    }
  }

  Limits limits_;
  const std::uint32_t* A_;
  const std::uint32_t* B_;
  I N_, M_;
  std::stop_token token_;

  std::vector<std::unique_ptr<I[]>> blocks_;
  std::vector<const I*> passes_;  // null for a pass the trace-back recomputes
  std::size_t blockSize_ = 0;
  std::size_t blockUsed_ = 0;
  std::size_t wholeTrace_ = 0;
  std::size_t kept_ = 0;
  bool checkpointing_ = false;
  I nextCheckpoint_ = 0;
  std::size_t checkpoints_ = 0;

  std::vector<I> blockValues_;
  std::vector<Band> blockBands_;
  I blockFirst_ = 0;
  std::size_t largestBlock_ = 0;
  std::size_t recomputedPasses_ = 0;
};

// The core search on the trimmed middles A (N ids) and B (M ids); appends the script in forward order.
template <class I>
void myersCore(const std::uint32_t* A, I N, const std::uint32_t* B, I M, const Limits& limits, Script& out) {
  if (N == 0) {
    out.insert(out.end(), static_cast<std::size_t>(M), DiffOpKind::insert);
    return;
  }
  if (M == 0) {
    out.insert(out.end(), static_cast<std::size_t>(N), DiffOpKind::delete_);
    return;
  }

  const I MAX = N + M;
  // No pass goes past the edit-distance budget (the search stops before it writes), so the frontier
  // needs room for that many diagonals either side, not N + M; pass 0 also reads V[1].
  const I reach = (limits.maxEditDistance >= 0 && limits.maxEditDistance < static_cast<std::int64_t>(MAX))
                      ? static_cast<I>(limits.maxEditDistance)
                      : MAX;
  std::vector<I> frontier(2 * static_cast<std::size_t>(reach) + 2, 0);
  I* V = frontier.data() + reach;  // V[k] for k in [-reach, reach + 1]
  const std::stop_token token = currentStopToken();
  PassTrace<I> trace(limits, A, N, B, M, token);

  I finalD = -1;
  for (I D = 0; D <= MAX && finalD < 0; ++D) {
    checkCancellation(token);
    if (limits.maxEditDistance >= 0 && static_cast<std::int64_t>(D) > limits.maxEditDistance)
      throw DiffBudgetExceeded("Diff: the edit distance exceeds the budget of " +
                               std::to_string(limits.maxEditDistance));
    // Pass D writes the diagonals of D's parity and reads those of the other parity, which pass D - 1
    // left; one frontier array therefore holds both.
    for (I k = -D; k <= D; k += 2) {
      I x;
      if (k == -D || (k != D && V[k - 1] < V[k + 1]))
        x = V[k + 1];  // down: an insertion
      else
        x = V[k - 1] + 1;  // right: a deletion (also on a tie)
      I y = x - k;
      while (x < N && y < M && A[x] == B[y]) {
        ++x;
        ++y;
      }
      V[k] = x;
      if (x >= N && y >= M) {
        finalD = D;
        break;
      }
    }
    if (finalD < 0) trace.store(D, V);
  }

  // Trace-back from (N, M); pass D's choice is replayed from the values of pass D - 1.
  Script reversed;
  reversed.reserve(static_cast<std::size_t>(N) + static_cast<std::size_t>(M));
  I x = N, y = M;
  for (I D = finalD; D >= 1; --D) {
    const I k = x - y;
    const I prevK = (k == -D || (k != D && trace.at(D - 1, k - 1) < trace.at(D - 1, k + 1))) ? k + 1 : k - 1;
    const I prevX = trace.at(D - 1, prevK);
    const I prevY = prevX - prevK;
    while (x > prevX && y > prevY) {
      reversed.push_back(DiffOpKind::equal);
      --x;
      --y;
    }
    if (x == prevX) {
      reversed.push_back(DiffOpKind::insert);
      --y;
    } else {
      reversed.push_back(DiffOpKind::delete_);
      --x;
    }
  }
  while (x > 0) {
    if (y == 0) {
      reversed.insert(reversed.end(), static_cast<std::size_t>(x), DiffOpKind::delete_);
      x = 0;
      break;
    }
    reversed.push_back(DiffOpKind::equal);
    --x;
    --y;
  }
  reversed.insert(reversed.end(), static_cast<std::size_t>(y), DiffOpKind::insert);
  out.insert(out.end(), reversed.rbegin(), reversed.rend());
  trace.report(limits.report);
}

// True when no element of A occurs in B.
bool disjoint(const std::uint32_t* A, std::size_t N, const std::uint32_t* B, std::size_t M) {
  std::vector<std::uint32_t> sorted(B, B + M);
  std::sort(sorted.begin(), sorted.end());
  for (std::size_t i = 0; i < N; ++i)
    if (std::binary_search(sorted.begin(), sorted.end(), A[i])) return false;
  return true;
}

// Middles this long are first checked for having no element in common.
constexpr std::size_t kDisjointCheckFrom = 256;

void myersInto(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b, const Limits& limits,
               Script& out) {
  // Common prefix, then a common suffix that never overlaps it.
  std::size_t p = 0;
  while (p < a.size() && p < b.size() && a[p] == b[p]) ++p;
  std::size_t s = 0;
  while (s < a.size() - p && s < b.size() - p && a[a.size() - 1 - s] == b[b.size() - 1 - s]) ++s;

  out.insert(out.end(), p, DiffOpKind::equal);
  const std::uint32_t* A = a.data() + p;
  const std::uint32_t* B = b.data() + p;
  const std::size_t N = a.size() - p - s;
  const std::size_t M = b.size() - p - s;
  // Without a single common element the script has no equal operation, so it is one changed run,
  // and the search puts every run's deletions before its insertions. Unrelated inputs (two different
  // documents) would otherwise cost a search of D = N + M passes and its trace.
  if (N > 0 && M > 0 && N + M >= kDisjointCheckFrom && disjoint(A, N, B, M)) {
    out.insert(out.end(), N, DiffOpKind::delete_);
    out.insert(out.end(), M, DiffOpKind::insert);
    out.insert(out.end(), s, DiffOpKind::equal);
    return;
  }
  // 32-bit positions halve the trace whenever the frontier's diagonals fit them.
  if (N + M < (std::size_t{1} << 30))
    myersCore<std::int32_t>(A, static_cast<std::int32_t>(N), B, static_cast<std::int32_t>(M), limits, out);
  else
    myersCore<std::int64_t>(A, static_cast<std::int64_t>(N), B, static_cast<std::int64_t>(M), limits, out);
  out.insert(out.end(), s, DiffOpKind::equal);
}

}  // namespace

std::vector<DiffOpKind> myersIds(std::span<const std::uint32_t> oldIds, std::span<const std::uint32_t> newIds,
                                 const Limits& limits) {
  Script out;
  out.reserve(oldIds.size() + newIds.size());
  myersInto(oldIds, newIds, limits, out);
  return out;
}

std::vector<DiffOpKind> patienceIds(std::span<const std::uint32_t> oldIds, std::span<const std::uint32_t> newIds,
                                    std::uint32_t distinct, const Limits& limits) {
  // Each pass below is linear (the run search n log n) over lists that can hold millions of
  // elements: a cancelled comparison stops between slices of them.
  const std::stop_token stop = currentStopToken();
  // Steps miss the cache on lists this long (the run search several times per step), so slices are
  // short enough to stop within a few milliseconds.
  auto slice = [&stop](std::size_t n) {
    if ((n & 0x1FFF) == 0) checkCancellation(stop);
  };
  // Occurrence counts, saturated at 2: only "exactly once" matters.
  std::vector<std::uint8_t> oldCount(distinct, 0), newCount(distinct, 0);
  for (std::size_t i = 0; i < oldIds.size(); ++i) {
    slice(i);
    if (oldCount[oldIds[i]] < 2) ++oldCount[oldIds[i]];
  }
  for (std::size_t j = 0; j < newIds.size(); ++j) {
    slice(j);
    if (newCount[newIds[j]] < 2) ++newCount[newIds[j]];
  }

  // Position in new of every element unique on both sides.
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<std::size_t> newPosition;
  fillInSlices(newPosition, distinct, kNone, stop);
  for (std::size_t j = 0; j < newIds.size(); ++j) {
    slice(j);
    const std::uint32_t id = newIds[j];
    if (oldCount[id] == 1 && newCount[id] == 1) newPosition[id] = j;
  }
  struct Pair {
    std::size_t i, j;
  };
  // Reserved for the most pairs and run there can be: growth would copy large lists in one
  // uncheckable step, while reserved pages are only written as the loops fill them.
  std::vector<Pair> pairs;
  pairs.reserve(std::min(oldIds.size(), newIds.size()));
  for (std::size_t i = 0; i < oldIds.size(); ++i) {
    slice(i);
    const std::uint32_t id = oldIds[i];
    if (oldCount[id] == 1 && newCount[id] == 1 && newPosition[id] != kNone) pairs.push_back({i, newPosition[id]});
  }

  // Longest run of pairs with ascending j (patience sorting). Ties and the choice among equally long
  // runs follow from the lower-bound search and from following pred back from the last tail.
  std::vector<std::size_t> tails;
  tails.reserve(pairs.size());
  std::vector<std::ptrdiff_t> pred;
  fillInSlices(pred, pairs.size(), std::ptrdiff_t{-1}, stop);
  for (std::size_t q = 0; q < pairs.size(); ++q) {
    slice(q);
    std::size_t lo = 0, hi = tails.size();
    while (lo < hi) {
      const std::size_t mid = (lo + hi) / 2;
      if (pairs[tails[mid]].j < pairs[q].j)
        lo = mid + 1;
      else
        hi = mid;
    }
    if (lo >= 1) pred[q] = static_cast<std::ptrdiff_t>(tails[lo - 1]);
    if (lo == tails.size())
      tails.push_back(q);
    else
      tails[lo] = q;
  }
  if (tails.empty()) return myersIds(oldIds, newIds, limits);

  std::vector<std::size_t> anchors;
  for (std::ptrdiff_t q = static_cast<std::ptrdiff_t>(tails.back()); q != -1; q = pred[static_cast<std::size_t>(q)])
    anchors.push_back(static_cast<std::size_t>(q));
  std::reverse(anchors.begin(), anchors.end());

  Script out;
  out.reserve(oldIds.size() + newIds.size());
  std::size_t a = 0, b = 0;
  std::size_t walked = 0;
  for (std::size_t q : anchors) {
    slice(walked++);
    const Pair& anchor = pairs[q];
    myersInto(oldIds.subspan(a, anchor.i - a), newIds.subspan(b, anchor.j - b), limits, out);
    out.push_back(DiffOpKind::equal);
    a = anchor.i + 1;
    b = anchor.j + 1;
  }
  myersInto(oldIds.subspan(a), newIds.subspan(b), limits, out);
  return out;
}

}  // namespace drevalon::diff_internal

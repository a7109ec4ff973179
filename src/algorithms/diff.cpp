#include "algorithms/diff.h"

#include <algorithm>
#include <memory>
#include <string>

#include "platform/cancellation.h"

namespace drevalon::diff_internal {
namespace {

using Script = std::vector<DiffOpKind>;

// The values each pass of the search wrote, kept for the trace-back. Pass d writes the furthest x of
// the diagonals k = -d, -d+2, ..., d (d + 1 values) and the trace-back of pass d + 1 reads only those,
// so storing them is enough to replay the textbook trace of whole frontier copies: O(D^2) integers
// instead of O(D * (N + M)). Values live in large blocks so that growth never copies old passes.
template <class I>
class PassTrace {
 public:
  explicit PassTrace(const Limits& limits) : limits_(limits) {}

  // Stores pass d (d == number of passes stored so far) from the centred frontier `v` (v[k] valid
  // for k in [-d, d]).
  void store(I d, const I* v) {
    const std::size_t count = static_cast<std::size_t>(d) + 1;
    stored_ += count;
    if (limits_.maxTraceBytes != 0 && stored_ > limits_.maxTraceBytes / sizeof(I))
      throw DiffBudgetExceeded("Diff: the edit script needs more trace memory than the budget allows (" +
                               std::to_string(limits_.maxTraceBytes) + " bytes)");
    if (blocks_.empty() || blockUsed_ + count > blockSize_) {
      // Small searches (the words of one paragraph) stay small; big ones grow to large blocks.
      blockSize_ = std::max(std::min(kMaxBlockValues, std::max<std::size_t>(256, blockSize_ * 2)), count);
      blocks_.push_back(std::make_unique_for_overwrite<I[]>(blockSize_));
      blockUsed_ = 0;
    }
    I* dst = blocks_.back().get() + blockUsed_;
    for (I k = -d, n = 0; k <= d; k += 2, ++n) dst[n] = v[k];
    passes_.push_back(dst);
    blockUsed_ += count;
  }

  // The value that pass d wrote on diagonal k.
  I at(I d, I k) const {
    // The trace-back only asks for diagonals the pass wrote; anything else is a logic error here,
    // and must not turn into an out-of-bounds read.
    if (d < 0 || static_cast<std::size_t>(d) >= passes_.size() || k < -d || k > d || ((k + d) & 1) != 0)
      throw std::logic_error("Diff: trace-back left the stored frontier");
    return passes_[static_cast<std::size_t>(d)][(k + d) / 2];
  }

 private:
  static constexpr std::size_t kMaxBlockValues = std::size_t{1} << 20;
  Limits limits_;
  std::vector<std::unique_ptr<I[]>> blocks_;
  std::vector<const I*> passes_;
  std::size_t blockSize_ = 0;
  std::size_t blockUsed_ = 0;
  std::size_t stored_ = 0;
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
  std::vector<I> frontier(2 * static_cast<std::size_t>(MAX) + 1, 0);
  I* V = frontier.data() + MAX;  // V[k] for k in [-MAX, MAX]
  PassTrace<I> trace(limits);

  I finalD = -1;
  const std::stop_token token = currentStopToken();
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
  // Occurrence counts, saturated at 2: only "exactly once" matters.
  std::vector<std::uint8_t> oldCount(distinct, 0), newCount(distinct, 0);
  for (std::uint32_t id : oldIds)
    if (oldCount[id] < 2) ++oldCount[id];
  for (std::uint32_t id : newIds)
    if (newCount[id] < 2) ++newCount[id];

  // Position in new of every element unique on both sides.
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<std::size_t> newPosition(distinct, kNone);
  for (std::size_t j = 0; j < newIds.size(); ++j) {
    const std::uint32_t id = newIds[j];
    if (oldCount[id] == 1 && newCount[id] == 1) newPosition[id] = j;
  }
  struct Pair {
    std::size_t i, j;
  };
  std::vector<Pair> pairs;
  for (std::size_t i = 0; i < oldIds.size(); ++i) {
    const std::uint32_t id = oldIds[i];
    if (oldCount[id] == 1 && newCount[id] == 1 && newPosition[id] != kNone) pairs.push_back({i, newPosition[id]});
  }

  // Longest run of pairs with ascending j (patience sorting). Ties and the choice among equally long
  // runs follow from the lower-bound search and from following pred back from the last tail.
  std::vector<std::size_t> tails;
  std::vector<std::ptrdiff_t> pred(pairs.size(), -1);
  for (std::size_t q = 0; q < pairs.size(); ++q) {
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
  for (std::size_t q : anchors) {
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

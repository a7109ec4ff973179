// The sequence diff's search over dense integer ids, shared by every element type.
//
// Diff::myers and Diff::patience (diff.h) first map each element to an id (equal elements, equal ids)
// and then run these functions, which return the script as bare kinds in forward order.
//
//   auto kinds = diff_internal::myersIds(oldIds, newIds, diff_internal::Limits{-1, 0});
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace drevalon {
enum class DiffOpKind : std::uint8_t;
}

namespace drevalon::diff_internal {

// What one core search kept for its trace-back (filled in when Limits::report is set).
struct TraceReport {
  std::size_t wholeTraceBytes = 0;  // every pass, as the budget counts it
  std::size_t keptTraceBytes = 0;   // the kept passes plus the largest recomputed block
  std::size_t checkpoints = 0;      // kept passes after the switch to checkpoints
  std::size_t recomputedPasses = 0;
};

struct Limits {
  std::int64_t maxEditDistance;  // negative: none
  // Counted as the whole trace (every pass kept), whatever the search actually keeps; 0: none.
  std::size_t maxTraceBytes;
  // Traces up to this size are kept whole. Past it the search keeps only every few passes and
  // recomputes the passes between them during the trace-back: the same script, for about one more
  // forward search of time and far less memory. 0 checkpoints from the first pass.
  std::size_t plainTraceBytes = std::size_t{8} << 20;
  // Passes between two checkpoints; 0 lets the spacing grow with the distance (about sqrt(d / 2),
  // which balances the kept checkpoints against the recomputed block).
  std::size_t checkpointEvery = 0;
  // Receives the figures of the last core search that reached the trace-back; none by default.
  TraceReport* report = nullptr;
};

// Myers with the common prefix and suffix trimmed first.
std::vector<DiffOpKind> myersIds(std::span<const std::uint32_t> oldIds, std::span<const std::uint32_t> newIds,
                                 const Limits& limits);

// Patience: ids are dense in [0, distinct).
std::vector<DiffOpKind> patienceIds(std::span<const std::uint32_t> oldIds, std::span<const std::uint32_t> newIds,
                                    std::uint32_t distinct, const Limits& limits);

}  // namespace drevalon::diff_internal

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

struct Limits {
  std::int64_t maxEditDistance;  // negative: none
  std::size_t maxTraceBytes;     // 0: none
};

// Myers with the common prefix and suffix trimmed first.
std::vector<DiffOpKind> myersIds(std::span<const std::uint32_t> oldIds, std::span<const std::uint32_t> newIds,
                                 const Limits& limits);

// Patience: ids are dense in [0, distinct).
std::vector<DiffOpKind> patienceIds(std::span<const std::uint32_t> oldIds, std::span<const std::uint32_t> newIds,
                                    std::uint32_t distinct, const Limits& limits);

}  // namespace drevalon::diff_internal

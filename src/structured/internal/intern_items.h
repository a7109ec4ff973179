// Items of two arrays as dense ids for the sequence diff: equal ids for equal items.
//
//   InternedItems ids = internItems(oldItems, newItems);
//   // ids.oldIds[i] == ids.newIds[j]  <=>  oldItems[i] == newItems[j]
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "structured/structured_value.h"

namespace drevalon::structured_internal {

// Ids numbered in order of first appearance (old items, then new), and a lower bound of the edit
// distance: every surplus occurrence of an id on one side is a deletion or an insertion whatever
// the alignment.
struct InternedItems {
  std::vector<std::uint32_t> oldIds;
  std::vector<std::uint32_t> newIds;
  std::uint32_t distinct = 0;
  std::int64_t minimumEditDistance = 0;
};

using ItemHash = std::uint64_t (*)(const StructuredValue&);
// The value's own hash (StructuredValue::hashValue).
std::uint64_t itemHash(const StructuredValue& item);

// Each item is hashed and compared in full only with earlier items of the same hash. An item of a
// hash seen before is almost always equal to the first item of that hash, so the ids are first
// given by hash alone, and the full comparisons that confirm them (which visit every equal item,
// most of the two trees) run on two threads at once. Should any of them fail (two different
// items of one hash), the ids are made again the careful way: one by one, each item against
// every earlier item of its hash. `hash` must be consistent with ==; another hash than the
// value's own is for tests that need items of one hash.
InternedItems internItems(std::span<const StructuredValue> oldItems, std::span<const StructuredValue> newItems,
                          ItemHash hash = itemHash);

}  // namespace drevalon::structured_internal

// Maps the elements of two lists to dense integer ids so that equal elements get equal ids.
//
// The diff searches compare ids instead of elements, which makes every comparison one integer
// compare and lets the patience diff count occurrences in plain arrays. Texts are interned by their
// canonical keys (canonical_key.h); every other type by operator== and std::hash.
//
//   auto ids = diff_internal::internElements(oldLines, newLines);
//   // ids.oldIds[i] == ids.newIds[j]  <=>  oldLines[i] is equivalent to newLines[j]
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "algorithms/internal/canonical_key.h"
#include "platform/cancellation.h"

namespace drevalon::diff_internal {

template <class T>
inline constexpr bool isText = std::is_same_v<std::remove_cvref_t<T>, std::string> ||
                               std::is_same_v<std::remove_cvref_t<T>, std::string_view>;

// Element equality and hashing as the diff sees them.
template <class T>
bool elementsEqual(const T& a, const T& b) {
  if constexpr (isText<T>) {
    if (std::string_view(a) == std::string_view(b)) return true;
    std::string sa, sb;
    return canonicalKey(a, sa) == canonicalKey(b, sb);
  } else {
    return a == b;
  }
}

template <class T>
std::size_t elementHash(const T& value) {
  if constexpr (isText<T>) {
    std::string storage;
    return std::hash<std::string_view>{}(canonicalKey(value, storage));
  } else {
    return std::hash<T>{}(value);
  }
}

// Spreads the bits of a hash over the whole word, so power-of-two tables work with identity hashes.
inline std::uint64_t mixHash(std::uint64_t h) noexcept {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb93c185ec53bULL;
  h ^= h >> 33;
  return h;
}

// `v` becomes `n` copies of `value`, written a slice at a time. The tables of a large diff are tens of
// megabytes, and the first write of fresh pages is slow on a loaded machine: a cancelled comparison
// stops between slices instead of after the whole fill.
template <class T>
void fillInSlices(std::vector<T>& v, std::size_t n, const T& value, const std::stop_token& stop) {
  constexpr std::size_t kSlice = std::size_t{1} << 18;
  v.clear();
  v.reserve(n);
  while (v.size() < n) {
    checkCancellation(stop);
    v.resize(std::min(n, v.size() + kSlice), value);
  }
}

struct InternedSequences {
  std::vector<std::uint32_t> oldIds;
  std::vector<std::uint32_t> newIds;
  std::uint32_t distinct = 0;
};

// Interns refs[0, nOld) as the old list and refs[nOld, end) as the new list. `hash(ref)` and
// `equal(ref, ref)` define the equivalence. Open addressing with linear probing over the stored hashes.
template <class Ref, class Hash, class Equal>
InternedSequences internRefs(const std::vector<Ref>& refs, std::size_t nOld, Hash hash, Equal equal) {
  const std::size_t total = refs.size();
  if (total >= std::size_t{0xFFFFFFF0u}) throw std::length_error("Diff: too many elements");
  std::size_t capacity = std::bit_ceil(std::max<std::size_t>(16, total * 2));
  const std::size_t mask = capacity - 1;
  const std::stop_token stop = currentStopToken();
  std::vector<std::uint32_t> slots;  // 0 = empty, else id + 1
  fillInSlices(slots, capacity, std::uint32_t{0}, stop);
  std::vector<std::uint64_t> idHash;  // hash of each id's representative
  std::vector<std::uint32_t> idRep;   // index into refs of each id's representative
  // Room for every element to be distinct: growing instead would copy tens of megabytes into fresh
  // pages in one uncheckable step; reserved pages are only written as ids are made.
  idHash.reserve(total);
  idRep.reserve(total);

  // The ids are appended in order, so their pages are first written inside the checked loop below.
  InternedSequences out;
  out.oldIds.reserve(nOld);
  out.newIds.reserve(total - nOld);
  for (std::size_t n = 0; n < total; ++n) {
    // Millions of lines take a second or more, and nearly every step misses the cache twice (the
    // slot and the representative): a cancelled comparison stops between short slices.
    if ((n & 0x3FF) == 0) checkCancellation(stop);
    const std::uint64_t h = mixHash(static_cast<std::uint64_t>(hash(refs[n])));
    std::size_t slot = static_cast<std::size_t>(h) & mask;
    std::uint32_t id;
    for (;;) {
      const std::uint32_t s = slots[slot];
      if (s == 0) {
        id = static_cast<std::uint32_t>(idHash.size());
        idHash.push_back(h);
        idRep.push_back(static_cast<std::uint32_t>(n));
        slots[slot] = id + 1;
        break;
      }
      if (idHash[s - 1] == h && equal(refs[idRep[s - 1]], refs[n])) {
        id = s - 1;
        break;
      }
      slot = (slot + 1) & mask;
    }
    if (n < nOld)
      out.oldIds.push_back(id);
    else
      out.newIds.push_back(id);
  }
  out.distinct = static_cast<std::uint32_t>(idHash.size());
  return out;
}

// Keys compared exactly as given.
template <class K>
InternedSequences internKeysExactly(const std::vector<K>& oldKeys, const std::vector<K>& newKeys) {
  std::vector<const K*> refs;
  refs.reserve(oldKeys.size() + newKeys.size());
  for (const K& k : oldKeys) refs.push_back(&k);
  for (const K& k : newKeys) refs.push_back(&k);
  return internRefs(
      refs, oldKeys.size(), [](const K* k) { return std::hash<K>{}(*k); },
      [](const K* a, const K* b) { return *a == *b; });
}

// Elements compared as the diff compares them: texts by canonical key, the rest exactly.
template <class T>
InternedSequences internElements(const std::vector<T>& oldElements, const std::vector<T>& newElements) {
  if constexpr (isText<T>) {
    CanonicalKeys keys;
    keys.reserve(oldElements.size() + newElements.size());
    const std::stop_token stop = currentStopToken();
    std::size_t added = 0;
    for (const T& e : oldElements) {
      if ((added++ & 0xFFF) == 0) checkCancellation(stop);
      keys.add(e);
    }
    for (const T& e : newElements) {
      if ((added++ & 0xFFF) == 0) checkCancellation(stop);
      keys.add(e);
    }
    return internRefs(
        keys.keys(), oldElements.size(), [](std::string_view k) { return std::hash<std::string_view>{}(k); },
        [](std::string_view a, std::string_view b) { return a == b; });
  } else {
    return internKeysExactly(oldElements, newElements);
  }
}

}  // namespace drevalon::diff_internal

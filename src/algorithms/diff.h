// Sequence diff: the edit script (keep / delete / insert per element) between an old and a new list.
//
// Two algorithms share one result type. `Diff::myers` finds a shortest edit script with fixed
// tie-breaks; `Diff::patience` pins the elements that occur exactly once on both sides and runs
// `Diff::myers` on the stretches between them. The exact script is part of the contract: paragraph,
// table-row, page and array diffs number and pair their changes from it, so two scripts of the same
// length are not interchangeable.
//
//   std::vector<std::string> before{"A", "B", "C"}, after{"A", "B", "D"};
//   auto ops = Diff::myers(before, after);
//   // equal A, equal B, delete C, insert D
//   for (const auto& op : ops)
//     if (op.kind() == DiffOpKind::insert) use(op.element());
//
// Element equality. Texts (std::string, std::string_view) compare by Unicode canonical equivalence:
// two strings that differ only in normalisation form are equal, and the `equal` operation carries the
// old side's form. Other element types compare with operator== and hash with std::hash. Callers that
// already hold comparison keys (NFC forms, fingerprints) pass them alongside the elements; keys are
// then compared exactly as given.
//
// Memory and time. The search costs time proportional to (N + M) * D and its trace-back needs the
// values of every pass, D * D / 2 integers (D is the number of deletions plus insertions after the
// common prefix and suffix are trimmed); the script is the same as the textbook search that copies the
// whole frontier per pass. Traces up to a few MB are kept whole; larger ones keep only every few passes
// and recompute the others during the trace-back, the same values again: about D^1.5 integers kept,
// for about one more forward search of time. Two unrelated long inputs make D as large as N + M, so
// every call takes a budget (`DiffOptions`):
//   - maxEditDistance: the largest D the search may reach;
//   - maxTraceBytes: the largest whole trace (D * D / 2 integers) the search may need, 1 GiB by
//     default; what it really keeps never exceeds that.
// Exceeding either throws `DiffBudgetExceeded`; no partial script is returned. The search also checks
// for cancellation once per pass (`checkCancellation()` of the current task), so a cancelled comparison
// stops promptly with `CancellationError`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "algorithms/internal/diff_core.h"
#include "algorithms/internal/diff_intern.h"

namespace drevalon {

// The three kinds of operation, in their declared order (the order is the ordinal used for hashing).
enum class DiffOpKind : std::uint8_t {
  equal = 0,    // present on both sides; the element is the old side's
  delete_ = 1,  // an element of the old list that is removed ("delete" is a C++ keyword)
  insert = 2,   // an element of the new list that is added
};

// One operation of an edit script, generic over the element type.
template <class T>
class DiffOp {
 public:
  using Kind = DiffOpKind;

  DiffOp(Kind kind, T element) : kind_(kind), element_(std::move(element)) {}
  static DiffOp equal(T element) { return DiffOp(Kind::equal, std::move(element)); }
  static DiffOp delete_(T element) { return DiffOp(Kind::delete_, std::move(element)); }
  static DiffOp insert(T element) { return DiffOp(Kind::insert, std::move(element)); }

  Kind kind() const noexcept { return kind_; }
  const T& element() const noexcept { return element_; }
  bool isEqual() const noexcept { return kind_ == Kind::equal; }

  // Same alternative and equal payloads (canonical equivalence for texts).
  friend bool operator==(const DiffOp& a, const DiffOp& b) {
    return a.kind_ == b.kind_ && diff_internal::elementsEqual(a.element_, b.element_);
  }

 private:
  Kind kind_;
  T element_;
};

// Thrown when a search would pass the budget of its `DiffOptions`.
class DiffBudgetExceeded : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Limits of one search. Applies to each core search separately (patience runs one per gap).
struct DiffOptions {
  // Largest number of deletions plus insertions the core search may reach; negative = no limit.
  std::int64_t maxEditDistance = -1;
  // Largest trace the core search may need, in bytes; 0 = no limit. The whole trace of a search that
  // ends at distance D holds about D * D / 2 integers (4 bytes each while N + M stays below 2^30);
  // large ones are kept only in part, so the memory really used is at most this and usually far less.
  std::size_t maxTraceBytes = std::size_t{1} << 30;

  // No limit at all: the caller takes responsibility for the input sizes.
  static DiffOptions unlimited() { return DiffOptions{-1, 0}; }
};

struct Diff {
  // Shortest edit script of oldElements -> newElements; see the file comment for the tie-breaks'
  // role. Throws DiffBudgetExceeded (budget) or CancellationError (cancelled task).
  template <class T>
  static std::vector<DiffOp<T>> myers(const std::vector<T>& oldElements, const std::vector<T>& newElements,
                                      const DiffOptions& options = {}) {
    return run<T>(oldElements, newElements, options, /*patience=*/false);
  }

  // Same, comparing the given keys instead of the elements (keys[i] belongs to elements[i]). Keys are
  // compared with operator== and std::hash<K>, exactly as given.
  template <class T, class K>
  static std::vector<DiffOp<T>> myers(const std::vector<T>& oldElements, const std::vector<T>& newElements,
                                      const std::vector<K>& oldKeys, const std::vector<K>& newKeys,
                                      const DiffOptions& options = {}) {
    return runWithKeys<T, K>(oldElements, newElements, oldKeys, newKeys, options, /*patience=*/false);
  }

  // Patience diff: anchors on the elements unique on both sides, Myers on the gaps (no recursion).
  template <class T>
  static std::vector<DiffOp<T>> patience(const std::vector<T>& oldElements, const std::vector<T>& newElements,
                                         const DiffOptions& options = {}) {
    return run<T>(oldElements, newElements, options, /*patience=*/true);
  }

  template <class T, class K>
  static std::vector<DiffOp<T>> patience(const std::vector<T>& oldElements, const std::vector<T>& newElements,
                                         const std::vector<K>& oldKeys, const std::vector<K>& newKeys,
                                         const DiffOptions& options = {}) {
    return runWithKeys<T, K>(oldElements, newElements, oldKeys, newKeys, options, /*patience=*/true);
  }

  // The scripts as bare kinds, for callers that walk their own cursors over the two lists and do not
  // need the elements copied into the operations. Keys compare as in the keyed forms above, except
  // that std::string and std::string_view keys compare by canonical equivalence.
  template <class K>
  static std::vector<DiffOpKind> myersScript(const std::vector<K>& oldKeys, const std::vector<K>& newKeys,
                                             const DiffOptions& options = {}) {
    return script<K>(oldKeys, newKeys, options, /*patience=*/false);
  }
  template <class K>
  static std::vector<DiffOpKind> patienceScript(const std::vector<K>& oldKeys, const std::vector<K>& newKeys,
                                                const DiffOptions& options = {}) {
    return script<K>(oldKeys, newKeys, options, /*patience=*/true);
  }

  // The same scripts for lists already given as dense ids: equal ids for equal elements, every id
  // below `distinct`. For callers that interned their elements themselves.
  static std::vector<DiffOpKind> myersScriptOfIds(std::span<const std::uint32_t> oldIds,
                                                  std::span<const std::uint32_t> newIds, const DiffOptions& options = {}) {
    return diff_internal::myersIds(oldIds, newIds, toLimits(options));
  }
  static std::vector<DiffOpKind> patienceScriptOfIds(std::span<const std::uint32_t> oldIds,
                                                     std::span<const std::uint32_t> newIds, std::uint32_t distinct,
                                                     const DiffOptions& options = {}) {
    return diff_internal::patienceIds(oldIds, newIds, distinct, toLimits(options));
  }

 private:
  template <class K>
  static std::vector<DiffOpKind> script(const std::vector<K>& oldKeys, const std::vector<K>& newKeys,
                                        const DiffOptions& options, bool patience) {
    diff_internal::InternedSequences ids = diff_internal::internElements(oldKeys, newKeys);
    return patience ? diff_internal::patienceIds(ids.oldIds, ids.newIds, ids.distinct, toLimits(options))
                    : diff_internal::myersIds(ids.oldIds, ids.newIds, toLimits(options));
  }

  template <class T>
  static std::vector<DiffOp<T>> run(const std::vector<T>& oldElements, const std::vector<T>& newElements,
                                    const DiffOptions& options, bool patience) {
    return materialize(oldElements, newElements, script<T>(oldElements, newElements, options, patience));
  }

  template <class T, class K>
  static std::vector<DiffOp<T>> runWithKeys(const std::vector<T>& oldElements, const std::vector<T>& newElements,
                                            const std::vector<K>& oldKeys, const std::vector<K>& newKeys,
                                            const DiffOptions& options, bool patience) {
    if (oldKeys.size() != oldElements.size() || newKeys.size() != newElements.size())
      throw std::invalid_argument("Diff: each element needs exactly one key");
    diff_internal::InternedSequences ids = diff_internal::internKeysExactly(oldKeys, newKeys);
    auto kinds = patience ? diff_internal::patienceIds(ids.oldIds, ids.newIds, ids.distinct, toLimits(options))
                          : diff_internal::myersIds(ids.oldIds, ids.newIds, toLimits(options));
    return materialize(oldElements, newElements, kinds);
  }

  // Turns kinds into operations: equal and delete take the old cursor's element, insert the new one's.
  template <class T>
  static std::vector<DiffOp<T>> materialize(const std::vector<T>& oldElements, const std::vector<T>& newElements,
                                            const std::vector<DiffOpKind>& kinds) {
    std::vector<DiffOp<T>> ops;
    ops.reserve(kinds.size());
    std::size_t i = 0, j = 0;
    for (DiffOpKind kind : kinds) {
      switch (kind) {
        case DiffOpKind::equal:
          ops.emplace_back(kind, oldElements[i++]);
          ++j;
          break;
        case DiffOpKind::delete_:
          ops.emplace_back(kind, oldElements[i++]);
          break;
        case DiffOpKind::insert:
          ops.emplace_back(kind, newElements[j++]);
          break;
      }
    }
    return ops;
  }

  static diff_internal::Limits toLimits(const DiffOptions& options) {
    return diff_internal::Limits{options.maxEditDistance, options.maxTraceBytes};
  }
};

}  // namespace drevalon

// Hashing: the alternative's ordinal, then the payload (the canonical key for texts).
template <class T>
struct std::hash<drevalon::DiffOp<T>> {
  std::size_t operator()(const drevalon::DiffOp<T>& op) const {
    std::size_t seed = static_cast<std::size_t>(op.kind());
    std::size_t h = drevalon::diff_internal::elementHash(op.element());
    return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
  }
};

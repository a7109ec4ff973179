// StructuredDiff: what differs between two structured value trees, as structured change
// records; and StructuredDiffPayload, the two trees handed to the tree view.
//
//   std::vector<AnyChange> changes = StructuredDiff::changesDetectingFormatting(before, after);
//   // e.g. KeyRemoved $.a, KeyAdded $.b, ValueChanged $.list[2].name, ...
//   auto payload = std::make_shared<StructuredDiffPayload>(before, after);
//   StructuredDiff::childPath("$", "a.b");   // "$.'a.b'"
//
// The walk goes depth first from the root "$": objects by key (removed keys, added keys, then
// the common keys in old order), arrays by the sequence diff of their items, with items of a
// changed block paired by identity field (id, uuid, identifier, key, name) or by position.
// It never recurses, so trees of any depth are compared without running out of stack, and the
// key paths of a walk share their prefixes, so deep trees do not cost depth-squared memory.
//
// Large arrays. The items of an array are aligned by the Myers diff while its edit distance
// stays within kMyersEditBudget; beyond that (tens of thousands of scattered edits would cost
// quadratic time and memory) they are aligned by the patience diff, which anchors on the items
// found exactly once on both sides and runs Myers between them. Both give the same alignment
// whenever the alignment is unambiguous, as it is when items are distinct. Should even a gap
// between anchors pass the budget, the common ends are kept and the rest is one changed block.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/change.h"
#include "core/change_record.h"
#include "core/compare_result.h"
#include "structured/structured_change.h"
#include "structured/structured_value.h"

namespace drevalon {

struct StructuredDiff {
  StructuredDiff() = delete;

  // Largest edit distance an array is aligned with by Myers before the patience alignment.
  static constexpr std::int64_t kMyersEditBudget = 4096;

  // The changes of the walk from the root path "$", in walk order, into `into`: past its cap
  // they are counted by kind, not kept.
  static void collect(const StructuredValue& old, const StructuredValue& new_, ChangeCollector& into);

  // collect(), followed by one FormattingOnlyChanged when every change is cosmetic (or there is
  // none) and the two trees are equal.
  static void collectDetectingFormatting(const StructuredValue& old, const StructuredValue& new_, ChangeCollector& into);

  // The same, as a list of at most kMaximumChangeCount changes.
  static std::vector<AnyChange> changes(const StructuredValue& old, const StructuredValue& new_);
  static std::vector<AnyChange> changesDetectingFormatting(const StructuredValue& old, const StructuredValue& new_);

  // The path of member `key` of the object at `parent`: parent + "." + key, or parent + ".'" +
  // key + "'" when the key holds ".", " " or "[" as a character of its own.
  static std::string childPath(std::string_view parent, std::string_view key);
};

// The payload of a structured comparison: the Before tree and the After tree.
class StructuredDiffPayload final : public DiffPayload {
 public:
  StructuredDiffPayload(StructuredValue old, StructuredValue new_) : old_(std::move(old)), new_value_(std::move(new_)) {}

  const StructuredValue& old() const { return old_; }
  const StructuredValue& new_() const { return new_value_; }

  std::string typeName() const override { return "structured"; }

 private:
  StructuredValue old_;
  StructuredValue new_value_;
};

}  // namespace drevalon

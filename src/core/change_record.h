// The shared base of change records and the cap on how many changes one comparison keeps.
//
// Most records have one kind, one category and one impact fixed by their type; they derive from
// `ChangeRecord` and say so in their first line, keeping only their own fields and texts:
//
//   class FileSizeChanged final
//       : public ChangeRecord<CoreChangeKind::fileSize, ChangeCategory::metadata, ChangeImpact::minor> {
//    public:
//     FileSizeChanged(std::int64_t old, std::int64_t new_) : old_(old), new_(new_) {}
//     LocalizedStringResource summary() const override;
//    private:
//     std::int64_t old_, new_;
//   };
//   FileSizeChanged::staticKind();  // the kind, for changesOf<> and rules
//
// Records whose kind, category or impact depend on the instance override `kind()`, `category()`
// or `impact()` as well.
//
// Comparators gather their changes in a `ChangeCollector`: once it holds `kMaximumChangeCount`
// changes it refuses more and reports the result as truncated, so a pair that differs everywhere
// costs bounded memory whatever the module.
//
//   ChangeCollector changes;
//   for (...) if (!changes.append(ValueChanged(...))) break;
//   result.truncated = changes.truncated();
//   result.changes = changes.take();
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "core/change.h"

namespace drevalon {

template <const ChangeKind& Kind, ChangeCategory Category, ChangeImpact Impact>
class ChangeRecord : public Change {
 public:
  static ChangeKind staticKind() { return Kind; }
  ChangeKind typeKind() const override { return Kind; }
  ChangeCategory category() const override { return Category; }
  ChangeImpact impact() const override { return Impact; }
};

// The most changes one comparison keeps. Past it a comparator stops adding changes and marks
// its result truncated; counts it reports in its headline stay exact where it knows them.
inline constexpr std::size_t kMaximumChangeCount = 1'000'000;

class ChangeCollector {
 public:
  explicit ChangeCollector(std::size_t limit = kMaximumChangeCount) : limit_(limit) {}

  // Appends and returns true while there is room; otherwise drops the change, remembers that
  // the list is incomplete and returns false.
  bool append(AnyChange change) {
    if (changes_.size() >= limit_) {
      truncated_ = true;
      return false;
    }
    changes_.push_back(std::move(change));
    return true;
  }
  // Appends as many of `more` as fit.
  bool append(std::vector<AnyChange> more) {
    for (auto& c : more) {
      if (!append(std::move(c))) return false;
    }
    return true;
  }

  bool full() const { return changes_.size() >= limit_; }
  bool truncated() const { return truncated_; }
  std::size_t size() const { return changes_.size(); }
  const std::vector<AnyChange>& changes() const { return changes_; }
  std::vector<AnyChange> take() { return std::move(changes_); }

 private:
  std::size_t limit_;
  bool truncated_ = false;
  std::vector<AnyChange> changes_;
};

}  // namespace drevalon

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
// Fields that many records store come in small pieces a record adds next to its base:
// `OldAndNew<T>` (the Before and After values behind `old()` and `new_()`); `NamedPlaceRecord`, a
// ChangeRecord about one named place (a column, a row key, a section heading) and located at it;
// `KeyPathRecord`, one about a place in a tree, located at its path:
//
//   class LineEndingChanged final
//       : public ChangeRecord<TextChangeKind::lineEnding, ChangeCategory::cosmetic, ChangeImpact::cosmetic>,
//         public OldAndNew<std::string> {
//    public:
//     using OldAndNew::OldAndNew;
//     LocalizedStringResource summary() const override;
//   };
//
// Comparators gather their changes in a `ChangeCollector`: once it holds `kMaximumChangeCount`
// changes it refuses more and reports the result as truncated, so a pair that differs everywhere
// costs bounded memory whatever the module.
//
//   ChangeCollector changes;
//   for (...) changes.append(ValueChanged(...));   // past the cap: only counted
//   changes.moveInto(result);                       // changes, truncated, dropped counts
//
// A change refused past the cap is still counted by kind (`CompareResult::dropped`), so rules
// that count kinds see every change found. A comparator that knows how many more of a kind it
// would report counts them with `drop<Record>(n)` without building the records.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/change.h"
#include "core/compare_result.h"

namespace drevalon {

template <const ChangeKind& Kind, ChangeCategory Category, ChangeImpact Impact>
class ChangeRecord : public Change {
 public:
  static constexpr ChangeCategory staticCategory = Category;
  static constexpr ChangeImpact staticImpact = Impact;
  static ChangeKind staticKind() { return Kind; }
  ChangeKind typeKind() const override { return Kind; }
  ChangeCategory category() const override { return Category; }
  ChangeImpact impact() const override { return Impact; }
};

// The Before and After values of a record that reports "changed from ... to ...".
template <class T>
class OldAndNew {
 public:
  OldAndNew(T old, T new_) : old_(std::move(old)), new_value_(std::move(new_)) {}
  const T& old() const { return old_; }
  const T& new_() const { return new_value_; }

 protected:
  T old_;
  T new_value_;
};

// A record about one named place, located at `ChangeLocation::named(place)`. The record names the
// place in its own terms with an accessor over `place_` (`name()`, `rowKey()`, `headingPath()`).
template <const ChangeKind& Kind, ChangeCategory Category, ChangeImpact Impact>
class NamedPlaceRecord : public ChangeRecord<Kind, Category, Impact> {
 public:
  explicit NamedPlaceRecord(std::string place) : place_(std::move(place)) {}
  std::optional<ChangeLocation> location() const override { return ChangeLocation::named(place_); }

 protected:
  std::string place_;
};

// A record about one place in a tree (a key path, an element path): `Path` has `text()` and is
// built from its text; the record is located at `ChangeLocation::keyPath(path())`.
template <const ChangeKind& Kind, ChangeCategory Category, ChangeImpact Impact, class Path>
class KeyPathRecord : public ChangeRecord<Kind, Category, Impact> {
 public:
  explicit KeyPathRecord(Path path) : path_(std::move(path)) {}
  explicit KeyPathRecord(std::string path) : path_(std::move(path)) {}

  std::string path() const { return path_.text(); }
  std::optional<ChangeLocation> location() const override { return ChangeLocation::keyPath(path()); }

 protected:
  Path path_;
};

// A file (or archive entry) at a relative path whose content changed, with both byte sizes; one
// detail "size" with the two sizes as decimal digits, also when only the content changed.
template <const ChangeKind& Kind, ChangeCategory Category, ChangeImpact Impact>
class ResizedPathRecord : public ChangeRecord<Kind, Category, Impact> {
 public:
  ResizedPathRecord(std::string path, std::int64_t oldSize, std::int64_t newSize)
      : path_(std::move(path)), oldSize_(oldSize), newSize_(newSize) {}
  const std::string& path() const { return path_; }
  std::int64_t oldSize() const { return oldSize_; }
  std::int64_t newSize() const { return newSize_; }

  std::optional<ChangeLocation> location() const override { return ChangeLocation::relativePath(path_); }
  std::vector<ChangeDetail> details() const override {
    return {ChangeDetail{"size", std::to_string(oldSize_), std::to_string(newSize_)}};
  }

 protected:
  std::string path_;
  std::int64_t oldSize_;
  std::int64_t newSize_;
};

// The most changes one comparison keeps. Past it a comparator stops adding changes and marks
// its result truncated; counts it reports in its headline stay exact where it knows them.
inline constexpr std::size_t kMaximumChangeCount = 1'000'000;

class ChangeCollector {
 public:
  explicit ChangeCollector(std::size_t limit = kMaximumChangeCount) : limit_(limit) {}

  // Appends and returns true while there is room; otherwise counts the change as dropped,
  // remembers that the list is incomplete and returns false.
  bool append(AnyChange change) {
    if (changes_.size() >= limit_) {
      drop(change.kind(), change.category(), change.impact());
      return false;
    }
    changes_.push_back(std::move(change));
    return true;
  }
  // Appends as many of `more` as fit and counts the rest.
  bool append(std::vector<AnyChange> more) {
    bool all = true;
    for (auto& c : more) all = append(std::move(c)) && all;
    return all;
  }

  // Counts `n` changes of a kind that are not kept: the comparator found them past the cap.
  void drop(const ChangeKind& kind, ChangeCategory category, ChangeImpact impact, std::int64_t n = 1) {
    if (n <= 0) return;
    truncated_ = true;
    for (DroppedChanges& d : dropped_) {
      if (d.kind == kind) {
        d.count += n;
        d.impact = std::max(d.impact, impact);
        return;
      }
    }
    dropped_.push_back(DroppedChanges{kind, category, impact, n});
  }
  // The same for records of one type whose kind, category and impact are fixed by the type.
  template <class Record>
  void drop(std::int64_t n = 1) {
    drop(Record::staticKind(), Record::staticCategory, Record::staticImpact, n);
  }

  bool full() const { return changes_.size() >= limit_; }
  bool truncated() const { return truncated_; }
  std::size_t size() const { return changes_.size(); }
  const std::vector<AnyChange>& changes() const { return changes_; }
  const std::vector<DroppedChanges>& dropped() const { return dropped_; }
  std::vector<AnyChange> take() { return std::move(changes_); }

  // Hands the changes, the truncation mark and the dropped counts to `result`, after what it
  // already holds of each.
  void moveInto(CompareResult& result) {
    if (result.changes.empty()) {
      result.changes = std::move(changes_);
    } else {
      result.changes.insert(result.changes.end(), std::make_move_iterator(changes_.begin()),
                            std::make_move_iterator(changes_.end()));
    }
    changes_.clear();
    result.truncated = result.truncated || truncated_;
    result.dropped.insert(result.dropped.end(), dropped_.begin(), dropped_.end());
    dropped_.clear();
  }

 private:
  std::size_t limit_;
  bool truncated_ = false;
  std::vector<AnyChange> changes_;
  std::vector<DroppedChanges> dropped_;
};

// Cuts the changes of `result` to the first `limit`, counting those cut as dropped and marking
// the result truncated; returns whether anything was cut. The comparison service applies it to
// every result, so a comparator that kept too many is still bounded.
inline bool capChanges(CompareResult& result, std::size_t limit = kMaximumChangeCount) {
  if (result.changes.size() <= limit) return false;
  ChangeCollector rest(0);
  for (std::size_t i = limit; i < result.changes.size(); ++i) rest.append(std::move(result.changes[i]));
  result.changes.erase(result.changes.begin() + static_cast<std::ptrdiff_t>(limit), result.changes.end());
  result.changes.shrink_to_fit();
  rest.moveInto(result);
  return true;
}

}  // namespace drevalon

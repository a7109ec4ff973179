// ChangeListModel: the rows of the change list — the result's changes that pass the category
// filter and the search, in their order — with the set of expanded rows. Rows are identified by
// their offset in the result's list, so a row hidden by the filter keeps its expanded state.
//
// The search looks at a folded copy of each change's text. For very long lists that copy is made
// in slices (indexMore) from the event loop, so the window stays responsive; a search typed before
// it is complete is applied when the last slice is done.
//
// Choosing the rows of a very long list is sliced the same way: a pass that does not end within a
// few milliseconds goes on between events, the shown rows stay as they were until it is done, and
// a newer search or filter starts it over, so keys typed during a pass cost one pass in all.
//
//   ChangeListModel model(verdict.result.changes);
//   model.indexMore(model.changeCount());
//   model.setSearchText("page 3");
//   model.offsetAt(0);        // offset of the first shown change
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <QAbstractListModel>
#include <QTimer>

#include "core/change.h"
#include "ui/change_list_search.h"

namespace drevalon {

class ChangeListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { OffsetRole = Qt::UserRole + 1, ExpandedRole, HasDetailsRole };

  explicit ChangeListModel(std::vector<AnyChange> changes, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  std::size_t changeCount() const { return changes_.size(); }
  const AnyChange& change(std::size_t offset) const { return changes_[offset]; }
  // The offset (in the result's list) of a shown row.
  std::size_t offsetAt(int row) const { return filtered_[static_cast<std::size_t>(row)]; }
  const std::vector<std::uint32_t>& filtered() const { return filtered_; }

  const std::optional<ChangeCategory>& categoryFilter() const { return categoryFilter_; }
  void setCategoryFilter(std::optional<ChangeCategory> category);
  const std::string& searchText() const { return searchText_; }
  void setSearchText(const std::string& text);

  // Whether a change passes the filter and the search. Needs the search index for that change.
  bool matches(std::size_t offset) const;

  bool isExpanded(std::size_t offset) const { return expanded_.count(offset) != 0; }
  // Adds the offset to the expanded set, or removes it. A change without details never expands.
  void toggleExpanded(std::size_t offset);
  const std::unordered_set<std::size_t>& expanded() const { return expanded_; }

  // Folds the texts of up to `count` more changes; true when the index is complete.
  bool indexMore(std::size_t count);
  bool indexComplete() const { return indexed_ == changes_.size(); }
  // Whether the shown rows wait for the index (a search typed before it was complete).
  bool filterPending() const { return filterPending_; }
  // Whether a pass over the changes is under way between events.
  bool filtering() const { return filtering_; }

 signals:
  // The shown rows changed (filter, search, or the index completed under a pending search).
  void filteredChanged();
  void expansionChanged(std::size_t offset);

 private:
  void refilter();
  // Goes on with the running pass; hands its rows to the view when it is done.
  void filterMore();

  std::vector<AnyChange> changes_;
  std::vector<std::string> folded_;
  std::size_t indexed_ = 0;
  std::vector<std::uint32_t> filtered_;
  std::optional<ChangeCategory> categoryFilter_;
  std::string searchText_;
  std::string foldedSearch_;
  SearchFolding folding_;
  std::unordered_set<std::size_t> expanded_;
  bool filterPending_ = false;
  // The running pass: the rows found so far and the next change to look at.
  std::vector<std::uint32_t> pass_;
  std::size_t passNext_ = 0;
  bool filtering_ = false;
  QTimer passTimer_;
};

}  // namespace drevalon

#include "ui/change_list_model.h"

#include <algorithm>
#include <limits>

#include <QElapsedTimer>

#include "ui/app_language.h"

namespace drevalon {

namespace {

// Lists up to this long are always chosen in one go, so a search shows at once.
constexpr std::size_t kSlicedFilterAbove = 2000;
// Changes looked at between two looks at the clock.
constexpr std::size_t kFilterChunk = 1000;
// How long one slice of a pass may run before the event loop gets its turn.
constexpr qint64 kFilterSliceMs = 8;

}  // namespace

ChangeListModel::ChangeListModel(std::vector<AnyChange> changes, QObject* parent)
    : QAbstractListModel(parent), changes_(std::move(changes)), folding_(SearchFolding::forSystemLocale()) {
  // Offsets are kept in 32 bits to keep long lists small; a result never holds more changes than
  // the comparison cap, far below this.
  if (changes_.size() > std::numeric_limits<std::uint32_t>::max()) {
    changes_.erase(changes_.begin() + std::numeric_limits<std::uint32_t>::max(), changes_.end());
  }
  folded_.resize(changes_.size());
  filtered_.reserve(changes_.size());
  for (std::size_t i = 0; i < changes_.size(); ++i) filtered_.push_back(static_cast<std::uint32_t>(i));
  passTimer_.setInterval(0);
  connect(&passTimer_, &QTimer::timeout, this, &ChangeListModel::filterMore);
}

int ChangeListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(filtered_.size());
}

QVariant ChangeListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= filtered_.size()) return {};
  const std::size_t offset = offsetAt(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return engineText(changes_[offset].summary());
    case OffsetRole:
      return QVariant::fromValue<qulonglong>(offset);
    case ExpandedRole:
      return isExpanded(offset);
    case HasDetailsRole:
      return !changes_[offset].details().empty();
    default:
      return {};
  }
}

bool ChangeListModel::indexMore(std::size_t count) {
  const std::size_t end = std::min(changes_.size(), indexed_ + count);
  for (; indexed_ < end; ++indexed_) folded_[indexed_] = folding_.fold(searchedText(changes_[indexed_]));
  if (indexComplete() && filterPending_) refilter();
  return indexComplete();
}

bool ChangeListModel::matches(std::size_t offset) const {
  const AnyChange& change = changes_[offset];
  if (categoryFilter_ && change.category() != *categoryFilter_) return false;
  if (searchText_.empty()) return true;
  return folding_.contains(folded_[offset], foldedSearch_);
}

void ChangeListModel::setCategoryFilter(std::optional<ChangeCategory> category) {
  if (category == categoryFilter_) return;
  categoryFilter_ = category;
  refilter();
}

void ChangeListModel::setSearchText(const std::string& text) {
  if (text == searchText_) return;
  searchText_ = text;
  foldedSearch_ = folding_.fold(text);
  refilter();
}

void ChangeListModel::refilter() {
  if (!searchText_.empty() && !indexComplete()) {
    // Shown as soon as the index is complete; until then the rows stay as they were.
    filterPending_ = true;
    passTimer_.stop();
    filtering_ = false;
    return;
  }
  filterPending_ = false;
  // A pass under way was for an older search or filter: it starts over.
  pass_.clear();
  passNext_ = 0;
  filtering_ = true;
  filterMore();
}

void ChangeListModel::filterMore() {
  if (!filtering_) return;
  const bool sliced = changes_.size() > kSlicedFilterAbove;
  QElapsedTimer slice;
  slice.start();
  while (passNext_ < changes_.size()) {
    const std::size_t end = std::min(changes_.size(), passNext_ + kFilterChunk);
    for (; passNext_ < end; ++passNext_) {
      if (matches(passNext_)) pass_.push_back(static_cast<std::uint32_t>(passNext_));
    }
    if (sliced && passNext_ < changes_.size() && slice.elapsed() >= kFilterSliceMs) {
      if (!passTimer_.isActive()) passTimer_.start();
      return;
    }
  }
  passTimer_.stop();
  filtering_ = false;
  beginResetModel();
  filtered_.swap(pass_);
  endResetModel();
  pass_.clear();
  emit filteredChanged();
}

void ChangeListModel::toggleExpanded(std::size_t offset) {
  if (offset >= changes_.size()) return;
  if (!expanded_.erase(offset)) {
    if (changes_[offset].details().empty()) return;
    expanded_.insert(offset);
  }
  auto it = std::lower_bound(filtered_.begin(), filtered_.end(), static_cast<std::uint32_t>(offset));
  if (it != filtered_.end() && *it == offset) {
    QModelIndex index = this->index(static_cast<int>(it - filtered_.begin()));
    emit dataChanged(index, index, {ExpandedRole});
  }
  emit expansionChanged(offset);
}

}  // namespace drevalon

// ChangeListView: the "Details" section of the comparison screen — a category filter, a search
// field, the rows of the changes that pass both, and a count line. Each row (ChangeRow) shows the
// category symbol, the summary, a confidence badge unless the change is certain, and, for a change
// with old/new details, a chevron; clicking the row's header shows or hides its detail lines.
//
// Rows are painted by a delegate over ChangeListModel, so lists of a hundred thousand changes stay
// fluid; heights are remembered per change and width. Short lists take their full height and
// scroll with the screen; long ones get a scroll area of their own, as high as the screen's.
//
//   auto* list = new ChangeListView(verdict.result.changes);
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QListView>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QWidget>

#include "core/change.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace drevalon {

class ChangeListModel;

// What one row shows; detail lines are made only for an expanded row.
struct ChangeRow {
  struct DetailLine {
    QString name;
    std::optional<QString> old;
    std::optional<QString> new_;
    bool arrow = false;  // both texts present
  };

  QString symbol;
  const char* tint = "blue";
  QString summary;
  std::optional<Confidence> badge;  // possible and likely only
  bool hasDetails = false;
  bool chevronTurned = false;
  std::vector<DetailLine> details;

  static ChangeRow make(const AnyChange& change, bool isExpanded);
  // The symbol and colour name of a category.
  static const char* symbolOf(ChangeCategory category);
  static const char* tintOf(ChangeCategory category);
};

class ChangeRowDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  ChangeRowDelegate(ChangeListModel* model, QListView* view);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

  // The height of a row at `width`, remembered until the row's expansion or the width changes.
  int rowHeight(std::size_t offset, int width) const;
  // The width rows are laid out at: the view's viewport.
  int rowWidth() const;
  void forget(std::size_t offset);
  // What a click on the header of a row with details does.
  void setToggle(std::function<void(std::size_t)> toggle) { toggle_ = std::move(toggle); }
  // The rectangle of the header (the click target) within a row's rectangle.
  QRect headerRect(std::size_t offset, const QRect& rowRect) const;

 private:
  struct Geometry;
  Geometry layout(const ChangeRow& row, int width) const;

  ChangeListModel* model_;
  QListView* view_;
  std::function<void(std::size_t)> toggle_;
  mutable std::vector<std::uint16_t> heights_;
  mutable int heightsWidth_ = -1;
};

class ChangeListView : public QWidget {
  Q_OBJECT

 public:
  // A list longer than this gets its own scroll area.
  static constexpr int fullHeightRowLimit = 200;

  explicit ChangeListView(std::vector<AnyChange> changes, QWidget* parent = nullptr);

  ChangeListModel* model() const { return model_; }
  QListView* rows() const { return rows_; }
  // The category menu, the search field and the count line.
  QComboBox* filterMenu() const { return filter_; }
  QLineEdit* searchField() const { return search_; }
  QLabel* countLine() const { return count_; }

  // The height the rows may take when they scroll on their own (the visible height of the
  // screen's scroll area).
  void setScrollingHeight(int height);
  // Flips the expanded state of the change at `offset`.
  void toggleExpanded(std::size_t offset);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void updateCount();
  void updateHeight();

  ChangeListModel* model_;
  ChangeRowDelegate* delegate_;
  QComboBox* filter_;
  QLineEdit* search_;
  QListView* rows_;
  QLabel* count_;
  QTimer indexer_;
  int scrollingHeight_ = 420;
  int laidOutWidth_ = -1;
  bool heightPending_ = false;
};

}  // namespace drevalon

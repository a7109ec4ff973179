// ChangeListView: the "Details" section of the comparison screen — a category filter, a search
// field, the rows of the changes that pass both, and a count line. Each row (ChangeRow) shows the
// category symbol, the summary, a confidence badge unless the change is certain, and, for a change
// with old/new details, a chevron; clicking the row's header shows or hides its detail lines.
//
// Rows are painted by a delegate over ChangeListModel, so lists of a hundred thousand changes stay
// fluid; heights are remembered per change and width. Short lists take their full height and
// scroll with the screen; long ones get a scroll area of their own, as high as the screen's.
//
// ChangeRowsView paints only the rows in sight. A row's height depends on how its summary wraps,
// and measuring every row of a long list before showing any (as an item view's layout does) kept
// the list blank for seconds; so rows not yet measured count with the height of a one-line row,
// the rows in sight are measured as they are painted, and the rest are measured between events,
// the rows above the first one shown keeping it in place.
//
//   auto* list = new ChangeListView(verdict.result.changes);
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QAbstractScrollArea>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QWidget>

#include "core/change.h"
#include "ui/row_heights.h"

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
  ChangeRowDelegate(ChangeListModel* model, QAbstractScrollArea* view);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

  // The height of a row at `width`, remembered until the row's expansion or the width changes.
  int rowHeight(std::size_t offset, int width) const;
  // The remembered height of a row at `width`, or 0 when it has not been measured at that width.
  int knownHeight(std::size_t offset, int width) const;
  // The height of a collapsed row whose summary takes one line, at `width`.
  int oneLineHeight(int width) const;
  // The width rows are laid out at: the view's viewport.
  int rowWidth() const;
  void forget(std::size_t offset);
  // What a click on the header of a row with details does.
  void setToggle(std::function<void(std::size_t)> toggle) { toggle_ = std::move(toggle); }
  // Shows or hides the details of the change at `offset` as a click on its header does; false
  // for a change without details.
  bool toggle(std::size_t offset);
  // The rectangle of the header (the click target) within a row's rectangle.
  QRect headerRect(std::size_t offset, const QRect& rowRect) const;

 private:
  struct Geometry;
  Geometry layout(const ChangeRow& row, int width) const;

  ChangeListModel* model_;
  QAbstractScrollArea* view_;
  std::function<void(std::size_t)> toggle_;
  mutable std::vector<std::uint16_t> heights_;
  mutable int heightsWidth_ = -1;
};

// The rows of the change list in a scroll area of their own, painting only the rows in sight.
class ChangeRowsView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  ChangeRowsView(ChangeListModel* model, QWidget* parent);

  QAbstractItemModel* model() const;
  ChangeRowDelegate* delegate() const { return delegate_; }
  // Where a row is drawn, in the viewport's coordinates (measuring the row if needed).
  QRect visualRect(const QModelIndex& index) const;
  // The row at a point of the viewport, or -1.
  int rowAt(int y) const;
  // Measures the row again (its expansion changed) and moves the rows below it.
  void rowChanged(std::size_t offset);
  // Whether every shown row has been measured at the current width.
  bool allMeasured() const { return nextToMeasure_ >= heights_.size(); }
  // The row that the keyboard acts on (Up and Down move it, Space and Return expand it), or -1.
  int currentRow() const { return current_; }
  void setCurrentRow(int row);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void rebuild();
  int measuredHeight(std::size_t row) const;
  void measureMore();
  void updateRange() const;

  ChangeListModel* model_;
  ChangeRowDelegate* delegate_;
  mutable RowHeights heights_;  // measured, or one line for a row not measured yet
  int width_ = -1;
  int current_ = -1;
  std::size_t nextToMeasure_ = 0;
  QTimer measurer_;
};

class ChangeListView : public QWidget {
  Q_OBJECT

 public:
  // A list longer than this gets its own scroll area.
  static constexpr int fullHeightRowLimit = 200;

  explicit ChangeListView(std::vector<AnyChange> changes, QWidget* parent = nullptr);

  ChangeListModel* model() const { return model_; }
  ChangeRowsView* rows() const { return rows_; }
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
  ChangeRowsView* rows_;
  QLabel* count_;
  QTimer indexer_;
  int scrollingHeight_ = 420;
  int laidOutWidth_ = -1;
  bool heightPending_ = false;
};

}  // namespace drevalon

// ChangeListView: the "Details" section of the comparison screen — a category filter, a search
// field, the rows of the changes that pass both, and a count line. Each row (ChangeRow) shows the
// category symbol, the summary, a confidence badge unless the change is certain, and, for a change
// with old/new details, a chevron; clicking the row's header shows or hides its detail lines.
//
// Rows are painted by a delegate over ChangeListModel, so lists of a hundred thousand changes stay
// fluid; heights are remembered per change and width. The list has no scrolling of its own: it
// takes the full height of its rows and scrolls with the page it sits in (the screen's scroll
// area), so the page is one scrolling surface with one scroll bar whatever the number of changes.
//
// ChangeRowsView is one widget as tall as all its rows, and paints only the rows in sight (the
// part of it the page's viewport shows). A row's height depends on how its summary wraps, and
// measuring every row of a long list before showing any (as an item view's layout does) kept the
// list blank for seconds; so rows not yet measured count with the height of a one-line row, the
// rows in sight are measured as they are painted, and the rest are measured between events, the
// page moving with the rows above the first one in sight so that it stays where it is. When the
// width changes, the rows are measured at once until they fill the page (or all are): counted as
// one line each, a list taller than the page could seem shorter for a moment, and the page would
// drop its scroll bar and widen.
//
// A widget cannot be taller than Qt's size limit (about 16.7 million pixels, some 450 000 one-line
// rows). A list taller than that is drawn compressed: the widget keeps the limit's height and the
// rows in sight are chosen from the page's position in proportion, so scrolling the page moves
// through the rows faster than it moves the widget.
//
//   auto* list = new ChangeListView(verdict.result.changes);
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QPointer>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QWidget>

#include "core/change.h"
#include "ui/row_heights.h"

class QComboBox;
class QScrollArea;
class QScrollBar;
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
  ChangeRowDelegate(ChangeListModel* model, QWidget* view);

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
  // The width rows are laid out at: the view's.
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
  QWidget* view_;
  std::function<void(std::size_t)> toggle_;
  mutable std::vector<std::uint16_t> heights_;
  mutable int heightsWidth_ = -1;
};

// The rows of the change list: one widget as tall as all of them, painting only those in sight.
class ChangeRowsView : public QWidget {
  Q_OBJECT

 public:
  // The most a list's widget may be high: below Qt's limit, leaving room for the rest of the page.
  static constexpr int kHeightLimit = 16'000'000;

  ChangeRowsView(ChangeListModel* model, QWidget* parent);

  QAbstractItemModel* model() const;
  ChangeRowDelegate* delegate() const { return delegate_; }
  // Where a row is drawn, in the widget's coordinates (measuring the row if needed).
  QRect visualRect(const QModelIndex& index) const;
  // The row at a height of the widget, or -1.
  int rowAt(int y) const;
  // Measures the row again (its expansion changed) and moves the rows below it.
  void rowChanged(std::size_t offset);
  // Whether every shown row has been measured at the current width.
  bool allMeasured() const { return nextToMeasure_ >= heights_.size(); }
  // The row that the keyboard acts on (Up and Down move it, Space and Return expand it), or -1.
  int currentRow() const { return current_; }
  void setCurrentRow(int row);
  // The part of the widget that is in sight (in its coordinates), empty when none is.
  QRect shownRect() const;
  // How many rows the last paint drew.
  int lastPaintedRows() const { return lastPaintedRows_; }
  // The scroll area the list scrolls with, or null.
  QScrollArea* page() const;
  // Lowers the height limit (the compressed drawing of very long lists is tested with it).
  void setHeightLimit(int limit);

  // The current row as the cursor, so a scroll area that brings the focused widget into sight
  // brings that row rather than the middle of the list.
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  // A row kept in place while the heights above it change: its distance below the top of the
  // part in sight.
  struct Anchor {
    std::size_t row = 0;
    std::int64_t below = 0;
  };

  void rebuild();
  int measuredHeight(std::size_t row) const;
  void measureMore();
  // Measures the rows not measured yet for a few milliseconds; with `fillPage`, at least until the
  // measured ones are taller than the page. True when a height changed.
  bool measureSlice(bool fillPage);
  // Gives the widget the height of its rows; with an anchor, moves the page so that the anchor's
  // row stays where it was.
  void fitHeight(std::optional<Anchor> anchor = std::nullopt);
  std::optional<Anchor> anchor() const;
  void relayout();
  void watchPage();
  // The height the widget takes for its rows: their total (one line for none), at most the limit.
  int wantedHeight() const;
  bool compressed() const { return heights_.total() > heightLimit_; }
  // The rows' position (from the top of the first row) shown at the height `y` of the part in
  // sight; `y` itself unless the list is compressed.
  std::int64_t contentAt(int y) const;
  // The inverse: the top of the part in sight that shows the rows' position `content`.
  int topFor(std::int64_t content) const;
  // Where the rows' position 0 lies in the widget (0 unless the list is compressed).
  std::int64_t origin() const;
  // The visible height of the page's viewport, or the widget's own height without a page.
  int pageHeight() const;

  ChangeListModel* model_;
  ChangeRowDelegate* delegate_;
  mutable RowHeights heights_;  // measured, or one line for a row not measured yet
  int width_ = -1;
  int current_ = -1;
  int heightLimit_ = kHeightLimit;
  int lastPaintedRows_ = 0;
  std::size_t nextToMeasure_ = 0;
  bool fitPending_ = false;
  bool relayoutPending_ = false;
  QTimer measurer_;
  QPointer<QScrollBar> watchedBar_;
};

class ChangeListView : public QWidget {
  Q_OBJECT

 public:
  explicit ChangeListView(std::vector<AnyChange> changes, QWidget* parent = nullptr);

  ChangeListModel* model() const { return model_; }
  ChangeRowsView* rows() const { return rows_; }
  // The category menu, the search field and the count line.
  QComboBox* filterMenu() const { return filter_; }
  QLineEdit* searchField() const { return search_; }
  QLabel* countLine() const { return count_; }

  // Flips the expanded state of the change at `offset`.
  void toggleExpanded(std::size_t offset);

 private:
  void updateCount();

  ChangeListModel* model_;
  ChangeRowDelegate* delegate_;
  QComboBox* filter_;
  QLineEdit* search_;
  ChangeRowsView* rows_;
  QLabel* count_;
  QTimer indexer_;
};

}  // namespace drevalon

// PDFDiffView: the page operations of a PDF comparison as a grid of page tiles (unchanged, edited,
// moved, removed, added): the pages that changed first, then the unchanged ones, each group in the
// payload's order. Clicking a tile pushes its PageDetailView onto
// the sheet's navigation stack: the status, the old and new position of a page that moved, the
// page's synopsis and its text difference.
//
// From the keyboard the arrow keys move a focus ring between the tiles (Left and Right follow the
// reading direction), Page Up and Page Down move it a page, Home and End to the first and last
// tile, and Return or Space opens the focused tile.
//
// The grid paints only the tiles in view, so a document of ten thousand pages opens at once.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QAbstractScrollArea>
#include <QWidget>

#include "pdf/pdf_change.h"
#include "ui/diff/diff_style.h"

namespace drevalon {

using PageOp = PDFDiffPayload::PageOp;

struct PageStyle {
  const char* symbol;
  DiffStyle::Tint tint;
};

class PDFDiffView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  static constexpr int kMargin = 16;
  static constexpr int kSpacing = 12;
  static constexpr int kMinimumCellWidth = 120;

  explicit PDFDiffView(std::shared_ptr<const PDFDiffPayload> payload, QWidget* parent = nullptr);

  // newIndex, else oldIndex, else 0, plus 1.
  static std::int64_t pageNumber(const PageOp& operation);
  static QString statusLabel(const PageOp& operation);
  static PageStyle style(PageOp::Kind kind);
  // "was N, now M" when both positions are known and differ.
  static std::optional<QString> positionLine(const PageOp& operation);
  // How many cells fit in a row of `width` pixels (inside the margins).
  static int gridColumns(int width);

  int columns() const;
  // The payload operation shown by tile `tile`: the changed pages come before the unchanged ones.
  int operationIndex(int tile) const { return order_[static_cast<std::size_t>(tile)]; }
  // The tile of operation `index` in viewport coordinates (the tile itself, without its texts).
  QRect tileRect(int index) const;
  // The operation whose cell holds `point` (viewport coordinates).
  std::optional<int> operationAt(QPoint point) const;
  // Pushes the detail of operation `index` onto the enclosing navigation stack.
  void openDetail(int index);
  // The tile with the keyboard focus ring, -1 before the grid first had the focus.
  int currentIndex() const { return current_; }
  // Moves the focus ring to `index` and scrolls it into sight.
  void setCurrentIndex(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  struct Geometry {
    int columns = 1;
    double cellWidth = 0;
    double tileHeight = 0;
    double cellHeight = 0;
  };
  Geometry geometry() const;
  QRectF cellRect(int index, const Geometry& g) const;
  void updateScrollRange();

  const PageOp& operationAtTile(int tile) const;

  std::shared_ptr<const PDFDiffPayload> payload_;
  // Tile → payload operation.
  std::vector<int> order_;
  bool anySynopsis_ = false;
  int current_ = -1;
  // The detail was opened from the keyboard: the grid takes the focus back when it shows again.
  bool refocus_ = false;
};

// The detail page of one operation.
class PageDetailView : public QWidget {
  Q_OBJECT

 public:
  PageDetailView(std::shared_ptr<const PDFDiffPayload> payload, int index, QWidget* parent = nullptr);
  static QString title(const PageOp& operation);

 private:
  std::shared_ptr<const PDFDiffPayload> payload_;
};

}  // namespace drevalon

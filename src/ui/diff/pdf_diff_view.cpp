/*
 * Shows a PDF comparison's page operations as a grid of painted tiles in a scroll area, and builds
 * the detail page for one operation. The constructor fixes the tile order in order_, and
 * geometry() recomputes columns and cell sizes from the viewport width on every call, so painting,
 * hit testing, scrolling and key handling all use the same layout. Tiles are numbered in that
 * order; operationIndex and operationAtTile map a tile to its payload operation. current_ holds
 * the focused tile. openDetail pushes a PageDetailView onto the enclosing NavigationStack, and
 * refocus_ lets the grid take the focus back when it shows again after a keyboard open.
 */
#include "ui/diff/pdf_diff_view.h"

#include <algorithm>
#include <cmath>

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTextLayout>
#include <QVBoxLayout>

#include "ui/app_language.h"
#include "ui/diff/diff_widgets.h"
#include "ui/diff/text_diff_view.h"
#include "ui/navigation_stack.h"
#include "ui/text_fitting.h"
#include "ui/theme.h"

namespace drevalon {
namespace {

using Kind = PageOp::Kind;

QFont semibold(Theme::TextStyle style) {
  QFont font = Theme::font(style);
  font.setWeight(QFont::DemiBold);
  return font;
}

// The caption face pinned to 10 px, for the synopsis lines; geometry() reserves two of its lines
// in every cell when any page has a synopsis.
QFont caption2() {
  QFont font = Theme::font(Theme::TextStyle::caption);
  font.setPixelSize(10);
  return font;
}

// An empty result means the page has no synopsis; the grid and the detail page both use it to skip
// the synopsis text.
QString synopsisText(const PageOp& operation) {
  const std::optional<PDFPageSynopsis>& synopsis = operation.synopsis();
  if (!synopsis) return {};
  // The quoted opening keeps its own direction, and its "…" with it: English words quoted in an
  // Arabic sentence end in "…" on their right, and a Hebrew opening in an English sentence on its
  // left.
  PDFPageSynopsis shown = *synopsis;
  if (!shown.excerpt.empty()) shown.excerpt = isolated(shown.excerpt);
  return QString::fromStdString(shown.phrase());
}

// Up to two centred lines of `text` in `rect`, the second one elided at its end.
void drawTwoLines(QPainter& painter, const QString& text, const QRectF& rect, const QFont& font) {
  // The text is laid out at the rect's width, and secondStart records where the second line
  // begins; it stays -1 when everything fits on one line.
  QTextLayout layout(text, font);
  QTextOption option(Qt::AlignHCenter);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  const QFontMetricsF metrics(font);
  double y = 0;
  int lines = 0;
  int secondStart = -1;
  // At most two lines are created, so layout.draw below shows only those two, even when more text
  // would follow.
  while (lines < 2) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(rect.width());
    line.setPosition(QPointF(0, y));
    y += line.height();
    if (lines == 1) secondStart = line.textStart();
    ++lines;
  }
  layout.endLayout();
  // The bounds check keeps mid() off the end. The elided path is taken only when the text from the
  // second line's start is wider than one line, for example a synopsis that would need three
  // lines.
  if (secondStart >= 0 && secondStart < text.size() &&
      metrics.horizontalAdvance(text.mid(secondStart)) > rect.width()) {
    // The rest does not fit on the second line: draw the first line, then the elided rest, in the
    // paragraph's direction and inside the runs the line break cut through, so its "…" ends the
    // run it cuts.
    QTextLine first = layout.lineAt(0);
    first.draw(&painter, rect.topLeft());
    // Without a strong character, the text is treated as left to right.
    const Qt::LayoutDirection direction = strongDirection(text).value_or(Qt::LeftToRight);
    const QString rest = elidedLine(openEmbeddingsAt(text, secondStart) + text.mid(secondStart), font,
                                    rect.width(), direction);
    // The elided rest sits directly under the first line and is one font line tall.
    painter.drawText(QRectF(rect.left(), rect.top() + first.height(), rect.width(), metrics.height()),
                     Qt::AlignHCenter | Qt::AlignTop |
                         (direction == Qt::RightToLeft ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight),
                     rest);
    return;
  }
  layout.draw(&painter, rect.topLeft());
}

}  // namespace

PDFDiffView::PDFDiffView(std::shared_ptr<const PDFDiffPayload> payload, QWidget* parent)
    : QAbstractScrollArea(parent), payload_(std::move(payload)) {
  setObjectName(QStringLiteral("pdfDiffView"));
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  verticalScrollBar()->setSingleStep(24);
  viewport()->setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  // A single synopsis anywhere makes every cell reserve room for two phrase lines, so all cells
  // keep one height and the row arithmetic stays uniform.
  for (const PageOp& op : payload_->operations) {
    if (op.synopsis()) {
      anySynopsis_ = true;
      break;
    }
  }
  // A reader opens the grid to see what changed: those pages lead, the unchanged ones follow.
  const auto count = static_cast<int>(payload_->operations.size());
  order_.reserve(static_cast<std::size_t>(count));
  // Two passes over the payload: the first (changed = 1) takes every operation that is not
  // unchanged, the second takes the unchanged ones. Kinds [unchanged, modified, unchanged, added]
  // give order_ [1, 3, 0, 2]. Each index appears exactly once, so order_ has as many entries as
  // there are operations.
  for (int changed = 1; changed >= 0; --changed) {
    for (int index = 0; index < count; ++index) {
      const bool unchanged = payload_->operations[static_cast<std::size_t>(index)].kind == Kind::unchanged;
      if (unchanged != static_cast<bool>(changed)) order_.push_back(index);
    }
  }
}

// `tile` must lie in [0, operation count), because order_ is indexed without a check.
const PageOp& PDFDiffView::operationAtTile(int tile) const {
  return payload_->operations[static_cast<std::size_t>(operationIndex(tile))];
}

std::int64_t PDFDiffView::pageNumber(const PageOp& operation) {
  return operation.newIndex.value_or(operation.oldIndex.value_or(0)) + 1;
}

// A moved page names its new position, counted from 1.
QString PDFDiffView::statusLabel(const PageOp& operation) {
  switch (operation.kind) {
    case Kind::unchanged: return uiText(localizedResource("ui.pdfDiff.unchanged", "Unchanged"));
    case Kind::modified: return uiText(localizedResource("ui.pdfDiff.modified", "Edited"));
    case Kind::moved:
      return uiText(localizedResource("ui.pdfDiff.moved", "Moved to %lld", {operation.newIndex.value_or(0) + 1}));
    case Kind::removed: return uiText(localizedResource("ui.pdfDiff.removed", "Removed"));
    case Kind::added: return uiText(localizedResource("ui.pdfDiff.added", "Added"));
  }
  // Reached only for a kind value outside the listed enumerators.
  return {};
}

// The symbol names are passed to Theme::symbolPixmap when tiles and detail headers are drawn.
PageStyle PDFDiffView::style(Kind kind) {
  switch (kind) {
    case Kind::unchanged: return {"checkmark", DiffStyle::Tint::secondary};
    case Kind::modified: return {"pencil", DiffStyle::Tint::orange};
    case Kind::moved: return {"arrow.left.arrow.right", DiffStyle::Tint::purple};
    case Kind::removed: return {"minus.circle", DiffStyle::Tint::red};
    case Kind::added: return {"plus.circle", DiffStyle::Tint::green};
  }
  return {"checkmark", DiffStyle::Tint::secondary};
}

// For example, oldIndex 2 and newIndex 5 give "was 3, now 6".
std::optional<QString> PDFDiffView::positionLine(const PageOp& operation) {
  if (!operation.oldIndex || !operation.newIndex || *operation.oldIndex == *operation.newIndex) return std::nullopt;
  return uiText(localizedResource("ui.pdfDiff.wasNow", "was %lld, now %lld",
                                  {*operation.oldIndex + 1, *operation.newIndex + 1}));
}

// Each cell needs its minimum width plus one spacing, and the last cell needs no trailing spacing,
// hence the extra kSpacing. Width 500 gives 512 / 132 = 3 columns (3 × 120 + 2 × 12 = 384 fits,
// while 4 would need 516). The result is never below 1.
int PDFDiffView::gridColumns(int width) {
  return std::max(1, (width + kSpacing) / (kMinimumCellWidth + kSpacing));
}

PDFDiffView::Geometry PDFDiffView::geometry() const {
  Geometry g;
  // The usable width never drops below 1, so a viewport narrower than the margins still gets one
  // column.
  const int width = std::max(1, viewport()->width() - 2 * kMargin);
  g.columns = gridColumns(width);
  // The leftover width is shared evenly among the cells. A 532 px viewport gives width 500, 3
  // columns and cellWidth (500 − 24) / 3 ≈ 158.7, so tileHeight ≈ 206.1, a portrait tile.
  g.cellWidth = std::max(1.0, (width - kSpacing * (g.columns - 1.0)) / g.columns);
  g.tileHeight = g.cellWidth / 0.77;
  // The 8 px gaps and the text lines added here match the offsets paintEvent uses below the tile,
  // so the status and synopsis text stay inside the cell.
  g.cellHeight = g.tileHeight + 8 + QFontMetrics(Theme::font(Theme::TextStyle::caption)).height();
  if (anySynopsis_) g.cellHeight += 8 + 2 * QFontMetrics(caption2()).height();
  return g;
}

int PDFDiffView::columns() const { return geometry().columns; }

// Tiles run row by row. In a right-to-left layout the column is mirrored: with 3 columns, tile 3
// lands in column 2 and tile 4 stays in column 1. Subtracting the scroll value gives viewport
// coordinates.
QRectF PDFDiffView::cellRect(int index, const Geometry& g) const {
  const int row = index / g.columns;
  int column = index % g.columns;
  if (layoutDirection() == Qt::RightToLeft) column = g.columns - 1 - column;
  const double x = kMargin + column * (g.cellWidth + kSpacing);
  const double y = kMargin + row * (g.cellHeight + kSpacing) - verticalScrollBar()->value();
  return {x, y, g.cellWidth, g.cellHeight};
}

QRect PDFDiffView::tileRect(int index) const {
  const Geometry g = geometry();
  const QRectF cell = cellRect(index, g);
  return QRectF(cell.left(), cell.top(), cell.width(), g.tileHeight).toRect();
}

std::optional<int> PDFDiffView::operationAt(QPoint point) const {
  const Geometry g = geometry();
  // The point is converted to content coordinates measured from the top margin, so points in the
  // margin above the first row are rejected.
  const double contentY = point.y() + verticalScrollBar()->value() - kMargin;
  if (contentY < 0) return std::nullopt;
  const int row = static_cast<int>(contentY / (g.cellHeight + kSpacing));
  // A point in the spacing gap between two rows hits no cell.
  if (contentY - row * (g.cellHeight + kSpacing) > g.cellHeight) return std::nullopt;
  // The row's cells are tested one by one rather than computing a column from x, because mirroring
  // changes which column a given x belongs to. The result is a tile index, and a point in a
  // horizontal gap or past the last tile gives nothing.
  for (int column = 0; column < g.columns; ++column) {
    const int index = row * g.columns + column;
    if (index >= static_cast<int>(payload_->operations.size())) break;
    if (cellRect(index, g).contains(QPointF(point))) return index;
  }
  return std::nullopt;
}

void PDFDiffView::updateScrollRange() {
  const Geometry g = geometry();
  const auto count = static_cast<std::int64_t>(payload_->operations.size());
  // Rows are rounded up: 10 operations in 3 columns need 4 rows.
  const std::int64_t rows = (count + g.columns - 1) / g.columns;
  const double content = 2 * kMargin + (rows > 0 ? rows * g.cellHeight + (rows - 1) * kSpacing : 0);
  const double maximum = std::max(0.0, content - viewport()->height());
  verticalScrollBar()->setPageStep(viewport()->height());
  // The maximum is capped at 2e9 so it fits the scroll bar's int range, even for very many pages.
  verticalScrollBar()->setRange(0, static_cast<int>(std::min<double>(maximum, 2e9)));
}

void PDFDiffView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // The column count and cell sizes depend on the viewport size, so the scroll range is recomputed
  // on each resize.
  updateScrollRange();
}

// cellRect reads the scroll value directly, so scrolling only needs a repaint, not a pixel shift.
void PDFDiffView::scrollContentsBy(int, int) { viewport()->update(); }

void PDFDiffView::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  painter.setRenderHint(QPainter::Antialiasing);
  const Geometry g = geometry();
  const auto count = static_cast<int>(payload_->operations.size());
  // The exposed rect's top in content coordinates decides the first row painted, and the loop
  // stops at the first cell below the rect. The work done follows the tiles in view, not the page
  // count.
  const double top = verticalScrollBar()->value() + event->rect().top() - kMargin;
  const int firstRow = std::max(0, static_cast<int>(top / (g.cellHeight + kSpacing)));
  const QFont captionFont = Theme::font(Theme::TextStyle::caption);
  const QFont symbolFont = Theme::font(Theme::TextStyle::title2);
  const QFont numberFont = semibold(Theme::TextStyle::title3);
  const QFont phraseFont = caption2();
  const QPalette& palette = this->palette();
  for (int index = firstRow * g.columns; index < count; ++index) {
    const QRectF cell = cellRect(index, g);
    if (cell.top() > event->rect().bottom()) break;
    const PageOp& op = operationAtTile(index);
    const PageStyle s = style(op.kind);
    const QColor tint = DiffStyle::color(s.tint, palette);
    const QRectF tile(cell.left(), cell.top(), cell.width(), g.tileHeight);
    // The tile is filled with its tint at 10 % and outlined at 40 %. The outline is inset by half
    // a pixel so the 1 px stroke stays inside the tile.
    painter.fillPath(DiffStyle::roundedRect(tile, 8), DiffStyle::color(s.tint, palette, 0.1));
    painter.setPen(QPen(DiffStyle::color(s.tint, palette, 0.4), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(DiffStyle::roundedRect(tile.adjusted(0.5, 0.5, -0.5, -0.5), 7.5));

    const int symbolSize = QFontMetrics(symbolFont).height();
    const int numberHeight = QFontMetrics(numberFont).height();
    // The symbol, a 6 px gap and the page number form one block centred vertically in the tile.
    const double blockTop = tile.center().y() - (symbolSize + 6 + numberHeight) / 2.0;
    painter.drawPixmap(QPointF(tile.center().x() - symbolSize / 2.0, blockTop),
                       Theme::symbolPixmap(QString::fromLatin1(s.symbol), symbolSize, tint, devicePixelRatioF()));
    painter.setFont(numberFont);
    painter.setPen(tint);
    painter.drawText(QRectF(tile.left(), blockTop + symbolSize + 6, tile.width(), numberHeight), Qt::AlignCenter,
                     QString::number(pageNumber(op)));

    painter.setFont(captionFont);
    painter.setPen(DiffStyle::color(DiffStyle::Tint::secondary, palette));
    const double statusTop = tile.bottom() + 8;
    const int captionHeight = QFontMetrics(captionFont).height();
    painter.drawText(QRectF(cell.left(), statusTop, cell.width(), captionHeight), Qt::AlignHCenter | Qt::AlignTop,
                     elidedLine(statusLabel(op), captionFont, cell.width()));
    const QString phrase = synopsisText(op);
    if (!phrase.isEmpty()) {
      painter.setPen(DiffStyle::color(DiffStyle::Tint::tertiary, palette));
      drawTwoLines(painter, phrase,
                   QRectF(cell.left(), statusTop + captionHeight + 8, cell.width(), 2 * QFontMetrics(phraseFont).height()),
                   phraseFont);
    }
    // The ring is drawn 3 px outside the tile and only while the grid has the focus, which is why
    // focusInEvent and focusOutEvent repaint.
    if (index == current_ && hasFocus()) paintFocusRing(painter, tile.adjusted(-3, -3, 3, 3), palette, 10);
  }
}

void PDFDiffView::setCurrentIndex(int index) {
  const auto count = static_cast<int>(payload_->operations.size());
  // An empty grid keeps current_ at -1.
  if (count == 0) return;
  current_ = std::clamp(index, 0, count - 1);
  // The whole cell comes into sight with the margin around it, so the first and last rows
  // scroll all the way to the ends.
  const Geometry g = geometry();
  const QRectF cell = cellRect(current_, g);
  QScrollBar* bar = verticalScrollBar();
  const double top = cell.top() - kMargin;
  const double bottom = cell.bottom() + kMargin;
  // A cell above the view scrolls up by its overshoot, rounded down so no fraction of it stays
  // hidden.
  if (top < 0) {
    bar->setValue(bar->value() + static_cast<int>(std::floor(top)));
  } else if (bottom > viewport()->height()) {
    // A cell below the view scrolls down just enough to show its bottom, but never more than its
    // top offset, so a cell taller than the viewport shows its top. With a 400 px viewport and a
    // cell spanning 300 to 540, top is 284, bottom is 556, and the scroll is min(156, 284) = 156.
    bar->setValue(bar->value() + static_cast<int>(std::ceil(std::min(bottom - viewport()->height(), top))));
  }
  viewport()->update();
}

void PDFDiffView::keyPressEvent(QKeyEvent* event) {
  const auto count = static_cast<int>(payload_->operations.size());
  // Keys with Control, Alt or Meta go to the base class, so shortcuts are not taken by the grid.
  if (count == 0 || event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
    QAbstractScrollArea::keyPressEvent(event);
    return;
  }
  const Geometry g = geometry();
  // Before the grid has had the focus, current_ is -1, and navigation starts from tile 0.
  const int at = std::max(current_, 0);
  // Tiles run right to left in a mirrored layout, so Left goes on to the next one there.
  const int forward = layoutDirection() == Qt::RightToLeft ? -1 : 1;
  // The number of whole rows the viewport holds, at least 1, used as the step for Page Up and Page
  // Down.
  const int rowsPerPage =
      std::max(1, static_cast<int>((viewport()->height() - kMargin) / (g.cellHeight + kSpacing)));
  switch (event->key()) {
    case Qt::Key_Right: setCurrentIndex(at + forward); break;
    case Qt::Key_Left: setCurrentIndex(at - forward); break;
    case Qt::Key_Down:
      // Down and Up move only when a tile exists in the same column, so a short last row stops
      // Down instead of jumping.
      if (at + g.columns < count) setCurrentIndex(at + g.columns);
      break;
    case Qt::Key_Up:
      if (at - g.columns >= 0) setCurrentIndex(at - g.columns);
      break;
    case Qt::Key_PageDown: setCurrentIndex(std::min(count - 1, at + rowsPerPage * g.columns)); break;
    // at % columns is the same column in the first row, so Page Up never leaves the column. Page
    // Down clamps to the last tile, which may sit in another column.
    case Qt::Key_PageUp: setCurrentIndex(std::max(at % g.columns, at - rowsPerPage * g.columns)); break;
    case Qt::Key_Home: setCurrentIndex(0); break;
    case Qt::Key_End: setCurrentIndex(count - 1); break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      // Re-setting the current tile shows the ring and scrolls the tile into sight. refocus_ is
      // set before the detail opens, so showEvent returns the focus when the grid reappears.
      setCurrentIndex(at);
      refocus_ = true;
      openDetail(current_);
      break;
    default: QAbstractScrollArea::keyPressEvent(event); return;
  }
  event->accept();
}

void PDFDiffView::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  if (current_ < 0 && !payload_->operations.empty()) {
    // The first tile in sight, so the ring shows where the reader is.
    const Geometry g = geometry();
    // The row is rounded up, so a row partly scrolled off the top is skipped and the ring lands on
    // a row that is fully in view. At scroll values up to the margin this gives row 0.
    const double top = std::max(0, verticalScrollBar()->value() - kMargin);
    const int row = static_cast<int>(std::ceil(top / (g.cellHeight + kSpacing)));
    // The result is clamped to the last tile, because a short last row can leave row × columns
    // past the end.
    current_ = std::min(static_cast<int>(payload_->operations.size()) - 1, row * g.columns);
  }
  viewport()->update();
}

void PDFDiffView::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  viewport()->update();
}

void PDFDiffView::showEvent(QShowEvent* event) {
  QAbstractScrollArea::showEvent(event);
  // The flag is cleared before taking the focus, so only the first show after a keyboard open
  // takes it.
  if (refocus_) {
    refocus_ = false;
    setFocus(Qt::OtherFocusReason);
  }
}

void PDFDiffView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // A left click on a cell moves the ring there and opens that tile's detail; clicks elsewhere
    // go to the base class.
    if (std::optional<int> index = operationAt(event->position().toPoint())) {
      current_ = *index;
      openDetail(*index);
      return;
    }
  }
  QAbstractScrollArea::mouseReleaseEvent(event);
}

void PDFDiffView::openDetail(int index) {
  // `index` is a tile index. Out-of-range values, or a view outside any navigation stack, open
  // nothing.
  if (index < 0 || index >= static_cast<int>(payload_->operations.size())) return;
  NavigationStack* stack = NavigationStack::of(this);
  if (stack == nullptr) return;
  const PageOp& op = operationAtTile(index);
  // The detail receives the payload operation index, not the tile index.
  stack->push(new PageDetailView(payload_, operationIndex(index)), PageDetailView::title(op));
}

QString PageDetailView::title(const PageOp& operation) {
  return uiText(localizedResource("ui.pdfDiff.pageTitle", "Page %lld", {PDFDiffView::pageNumber(operation)}));
}

PageDetailView::PageDetailView(std::shared_ptr<const PDFDiffPayload> payload, int index, QWidget* parent)
    : QWidget(parent), payload_(std::move(payload)) {
  setObjectName(QStringLiteral("pageDetailView"));
  // `index` indexes the payload's operations directly, with no bounds check.
  const PageOp& op = payload_->operations[static_cast<std::size_t>(index)];
  const PageStyle s = PDFDiffView::style(op.kind);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* header = new QWidget(this);
  auto* headerColumn = new QVBoxLayout(header);
  headerColumn->setContentsMargins(16, 16, 16, 16);
  headerColumn->setSpacing(6);
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  auto* symbol = new QLabel(header);
  symbol->setObjectName(QStringLiteral("kindSymbol"));
  // The symbol and tint names are also stored as properties on the label, next to the drawn
  // pixmap.
  symbol->setProperty("symbol", QString::fromLatin1(s.symbol));
  symbol->setProperty("tint", QString::fromLatin1(DiffStyle::name(s.tint)));
  symbol->setPixmap(Theme::symbolPixmap(QString::fromLatin1(s.symbol), 16, DiffStyle::color(s.tint, palette()),
                                        devicePixelRatioF()));
  row->addWidget(symbol);
  auto* status = new QLabel(PDFDiffView::statusLabel(op), header);
  status->setObjectName(QStringLiteral("status"));
  status->setTextFormat(Qt::PlainText);
  status->setFont(Theme::font(Theme::TextStyle::headline));
  QPalette tinted = status->palette();
  tinted.setColor(QPalette::WindowText, DiffStyle::color(s.tint, palette()));
  status->setPalette(tinted);
  row->addWidget(status);
  row->addStretch(1);
  // The position line appears only when both the old and new positions are known and differ.
  if (std::optional<QString> position = PDFDiffView::positionLine(op)) {
    auto* line = new QLabel(*position, header);
    line->setObjectName(QStringLiteral("position"));
    line->setTextFormat(Qt::PlainText);
    line->setFont(Theme::font(Theme::TextStyle::caption));
    QPalette secondary = line->palette();
    secondary.setColor(QPalette::WindowText, DiffStyle::color(DiffStyle::Tint::secondary, palette()));
    line->setPalette(secondary);
    row->addWidget(line);
  }
  headerColumn->addLayout(row);
  const QString phrase = synopsisText(op);
  if (!phrase.isEmpty()) {
    auto* text = new QLabel(phrase, header);
    text->setObjectName(QStringLiteral("synopsis"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setFont(Theme::font(Theme::TextStyle::callout));
    QPalette secondary = text->palette();
    secondary.setColor(QPalette::WindowText, DiffStyle::color(DiffStyle::Tint::secondary, palette()));
    text->setPalette(secondary);
    headerColumn->addWidget(text);
  }
  column->addWidget(header);
  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Plain);
  divider->setForegroundRole(QPalette::Mid);
  column->addWidget(divider);
  if (op.textPayload) {
    // The page's text difference shares the payload that holds it.
    std::shared_ptr<const TextDiffPayload> text(payload_, &*op.textPayload);
    column->addWidget(new TextDiffView(std::move(text), this), 1);
  } else {
    // Without a text payload, a centred note takes the stretch that the text difference would
    // otherwise fill.
    auto* note = new QLabel(uiText(localizedResource("ui.pdfDiff.noText", "This page has no text that can be extracted.")),
                            this);
    note->setObjectName(QStringLiteral("noText"));
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignCenter);
    note->setContentsMargins(24, 24, 24, 24);
    note->setFont(Theme::font(Theme::TextStyle::callout));
    QPalette secondary = note->palette();
    secondary.setColor(QPalette::WindowText, DiffStyle::color(DiffStyle::Tint::secondary, palette()));
    note->setPalette(secondary);
    column->addWidget(note, 1);
  }
}

}  // namespace drevalon

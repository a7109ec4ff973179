/*
 * Shows two structured documents as one merged tree of rows whose expansion can be toggled. The
 * view builds a StructuredTreePresenter on a worker thread while a spinner shows, then showTree
 * wraps it in a StructuredTreeModel and a TreeList scroll area. The model turns each presenter
 * toggle into row insertion or removal signals, and TreeList repaints and rescales its scroll
 * range from them. TreeList paints only the rows in sight, through TreeRowDelegate. Painting, hit
 * testing and chevronRect all rely on the same fixed row height and on chevronBox, so changing one
 * means changing them together.
 */
#include "ui/diff/structured_tree_diff_view.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QFontDatabase>
#include <QAbstractScrollArea>
#include <QPaintEvent>
#include <QScrollBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QThreadPool>
#include <QVBoxLayout>

#include "ui/diff/diff_style.h"
#include "ui/diff/diff_widgets.h"
#include "ui/phase_screens.h"
#include "ui/theme.h"

namespace drevalon {
namespace {

using NodeStatus = StructuredTreePresenter::Status;

// Serves both as the horizontal inset of a row's tinted band and as the list viewport's top and
// bottom margin.
constexpr int kMargin = 16;
constexpr int kChevronWidth = 14;
constexpr int kGap = 6;

QFont treeFont() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPixelSize(12);
  return font;
}

// The chevron's rectangle of a row laid out left to right.
QRect chevronBox(const QRect& row, std::uint32_t depth) {
  // Laid out left to right: the chevron starts after the margin and the presenter's indent for the
  // depth. Callers mirror the result with QStyle::visualRect for a right-to-left layout.
  return {row.left() + kMargin + StructuredTreePresenter::indent(depth), row.top(), kChevronWidth, row.height()};
}

class TreeRowDelegate : public QStyledItemDelegate {
 public:
  TreeRowDelegate(StructuredTreeModel* model, QObject* parent)
      : QStyledItemDelegate(parent), model_(model), font_(treeFont()) {}

  // The width is nominal. The height must match TreeList's rowHeight_, because TreeList does its
  // row arithmetic with that value and never asks for this hint.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    // One line, 1 pixel above and below, and the 2 pixels between rows.
    return {200, QFontMetrics(font_).height() + 2 + 2};
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const StructuredTreePresenter& tree = model_->presenter();
    const StructuredTreePresenter::Node& node = tree.nodeAt(index.row());
    const QPalette& palette = option.palette;
    const bool rtl = option.direction == Qt::RightToLeft;
    const QRect full = option.rect;
    // The painted row leaves the last 2 pixels of the slot as the gap between rows; a 20 pixel
    // slot gives an 18 pixel row.
    const QRect row(full.left(), full.top(), full.width(), full.height() - 2);
    // Mirrors a rectangle laid out left to right within the full slot, so all the geometry below
    // can be computed as if the layout were left to right.
    auto visual = [&](const QRect& r) { return QStyle::visualRect(option.direction, full, r); };
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    // The tint band is the row inset by kMargin on each side. Unchanged rows keep the viewport's
    // base colour.
    const QRect band(row.left() + kMargin, row.top(), row.width() - 2 * kMargin, row.height());
    switch (node.status) {
      case NodeStatus::added: painter->fillRect(band, DiffStyle::color(DiffStyle::Tint::green, palette, 0.1)); break;
      case NodeStatus::removed: painter->fillRect(band, DiffStyle::color(DiffStyle::Tint::red, palette, 0.1)); break;
      case NodeStatus::changed: painter->fillRect(band, DiffStyle::color(DiffStyle::Tint::orange, palette, 0.1)); break;
      case NodeStatus::unchanged: break;
    }

    const QRect chevron = chevronBox(row, node.depth);
    if (node.container) {
      const int size = 10;
      const QString symbol = node.expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right");
      const QRect target = visual(QRect(chevron.left() + (kChevronWidth - size) / 2,
                                        chevron.top() + (chevron.height() - size) / 2, size, size));
      QPixmap pixmap = Theme::symbolPixmap(symbol, size, DiffStyle::color(DiffStyle::Tint::primary, palette),
                                           painter->device()->devicePixelRatioF());
      // A collapsed chevron points along the reading direction, so it is flipped in a mirrored
      // layout; the downward chevron needs no flip.
      if (rtl && !node.expanded) pixmap = pixmap.transformed(QTransform().scale(-1, 1));
      painter->drawPixmap(target, pixmap);
    }

    painter->setFont(font_);
    const QFontMetrics metrics(font_);
    // The whole width of a text, rounded up, so that a text that fits is never elided.
    const QFontMetricsF exact(font_);
    // Rounded up plus one pixel, so elidedText, measured with the integer metrics, never cuts a
    // text that really fits.
    auto naturalWidth = [&](const QString& text) { return static_cast<int>(std::ceil(exact.horizontalAdvance(text))) + 1; };
    int x = chevron.right() + 1 + kGap;
    // Texts stop 4 pixels short of the band's right edge.
    const int right = band.right() - 4;
    const Qt::Alignment align = Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft);
    // Draws at the running x and advances x by the width taken plus kGap, returning that width. A
    // zero or negative room draws nothing and leaves x where it was.
    auto drawText = [&](const QString& text, const QColor& color, int maxWidth, bool strike) {
      if (maxWidth <= 0) return 0;
      const QString shown = metrics.elidedText(text, Qt::ElideMiddle, maxWidth);
      const int width = std::min(maxWidth, naturalWidth(shown));
      QFont font = font_;
      font.setStrikeOut(strike);
      painter->setFont(font);
      painter->setPen(color);
      painter->drawText(visual(QRect(x, row.top(), width + 1, row.height())), align, shown);
      x += width + kGap;
      return width;
    };

    const QString label = tree.label(node);
    const QColor labelColor =
        DiffStyle::color(node.status == NodeStatus::removed ? DiffStyle::Tint::secondary : DiffStyle::Tint::primary, palette);
    if (node.container) {
      drawText(label, labelColor, right - x, false);
    } else {
      const StructuredTreePresenter::ValuePart part = tree.valuePart(node);
      const int available = right - x;
      // A leaf's label takes its natural width, but at most a third of the room, so the value
      // keeps the rest; with 300 pixels available, the label gets at most 100.
      const int labelWidth = std::min(naturalWidth(label), available / 3);
      drawText(label, labelColor, labelWidth, false);
      const QColor green = DiffStyle::color(DiffStyle::Tint::green, palette);
      const QColor red = DiffStyle::color(DiffStyle::Tint::red, palette);
      switch (part.status) {
        case NodeStatus::added: drawText(part.newPreview, green, right - x, false); break;
        case NodeStatus::removed: drawText(part.oldPreview, red, right - x, false); break;
        case NodeStatus::unchanged:
          drawText(part.newPreview, DiffStyle::color(DiffStyle::Tint::secondary, palette), right - x, false);
          break;
        case NodeStatus::changed: {
          const int arrow = 10;
          // The room for both values, after the arrow and its two gaps. The old value takes at
          // most half of it, and the new value gets whatever remains after the old one is drawn.
          const int rest = right - x - arrow - 2 * kGap;
          const int oldWidth = std::min(naturalWidth(part.oldPreview), rest / 2);
          drawText(part.oldPreview, red, oldWidth, true);
          QPixmap pixmap = Theme::symbolPixmap(QStringLiteral("arrow.right"), arrow,
                                               DiffStyle::color(DiffStyle::Tint::tertiary, palette),
                                               painter->device()->devicePixelRatioF());
          // The arrow points from the old value to the new one, so it is flipped when the values
          // run right to left.
          if (rtl) pixmap = pixmap.transformed(QTransform().scale(-1, 1));
          painter->drawPixmap(visual(QRect(x, row.top() + (row.height() - arrow) / 2, arrow, arrow)), pixmap);
          x += arrow + kGap;
          drawText(part.newPreview, green, right - x, false);
          break;
        }
      }
    }
    painter->restore();
  }

  // Only a left-button press inside a container's chevron, widened by 3 pixels on each side,
  // toggles the row. Returning true tells the caller the press was used.
  bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
    if (event->type() != QEvent::MouseButtonPress) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    const StructuredTreePresenter::Node& node = model_->presenter().nodeAt(index.row());
    if (!node.container) return false;
    // The same left-to-right box used for painting, mirrored the same way, so the hit area matches
    // what is drawn.
    const QRect chevron = QStyle::visualRect(option.direction, option.rect, chevronBox(option.rect, node.depth));
    if (!chevron.adjusted(-3, 0, 3, 0).contains(mouse->position().toPoint())) return false;
    model_->toggle(index.row());
    return true;
  }

 private:
  StructuredTreeModel* model_;
  QFont font_;
};

// The rows, one line each, with room above and below them. Only the rows in sight are asked
// for and painted, so the size of the tree costs nothing here.
//
// From the keyboard a focus ring marks the current row: Up and Down move it, Page Up, Page Down,
// Home and End move it a page or to either end, Right expands the row's container and Left
// collapses it (the other way round in a mirrored layout), and Space or Return toggles it.
class TreeList : public QAbstractScrollArea {
 public:
  // The delegate is parented to the list and freed with it.
  TreeList(StructuredTreeModel* model, QWidget* parent)
      : QAbstractScrollArea(parent), model_(model), delegate_(new TreeRowDelegate(model, this)) {
    setFont(treeFont());
    // Must equal TreeRowDelegate::sizeHint's height, or the painted rows and the scroll arithmetic
    // would drift apart.
    rowHeight_ = QFontMetrics(treeFont()).height() + 2 + 2;  // one line, 1 pixel above and below, 2 between rows
    setViewportMargins(0, kMargin, 0, kMargin);
    setFrameShape(QFrame::NoFrame);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    verticalScrollBar()->setSingleStep(rowHeight_);
    setFocusPolicy(Qt::StrongFocus);
    // Runs after every structural change of the model. It keeps current_ inside the rows, or at -1
    // when none are left, then resizes the scroll range and repaints.
    auto changed = [this] {
      // A collapse by the mouse may take away the rows below the current one.
      if (current_ >= model_->rowCount()) current_ = model_->rowCount() - 1;
      updateRange();
      viewport()->update();
    };
    connect(model, &QAbstractItemModel::rowsInserted, this, changed);
    connect(model, &QAbstractItemModel::rowsRemoved, this, changed);
    connect(model, &QAbstractItemModel::modelReset, this, changed);
    // A dataChanged signal changes no row count, so a repaint is enough.
    connect(model, &QAbstractItemModel::dataChanged, viewport(), qOverload<>(&QWidget::update));
    updateRange();
  }

  // Viewport coordinates: with 18 pixel rows scrolled by 100, row 10 starts at y = 180 - 100 = 80.
  QRect rowRect(int row) const {
    return {0, row * rowHeight_ - verticalScrollBar()->value(), viewport()->width(), rowHeight_};
  }

  int currentRow() const { return current_; }

  // Scrolls only as far as needed to bring the clamped row fully into sight. An empty tree leaves
  // current_ unchanged.
  void setCurrentRow(int row) {
    const int rows = model_->rowCount();
    if (rows == 0) return;
    current_ = std::clamp(row, 0, rows - 1);
    const QRect rect = rowRect(current_);
    QScrollBar* bar = verticalScrollBar();
    if (rect.top() < 0) {
      bar->setValue(bar->value() + rect.top());
    } else if (rect.bottom() >= viewport()->height()) {
      bar->setValue(bar->value() + rect.bottom() + 1 - viewport()->height());
    }
    viewport()->update();
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QAbstractScrollArea::resizeEvent(event);
    updateRange();
  }

  void paintEvent(QPaintEvent* event) override {
    QPainter painter(viewport());
    const int rows = model_->rowCount();
    if (rows == 0) return;
    const int top = verticalScrollBar()->value();
    // Only the rows the damaged area touches are painted: scrolled by 100 with 18 pixel rows, an
    // area from 0 to 300 paints rows 5 to 22.
    const int first = std::max(0, (top + event->rect().top()) / rowHeight_);
    const int last = std::min(rows - 1, (top + event->rect().bottom()) / rowHeight_);
    QStyleOptionViewItem option;
    option.initFrom(viewport());
    option.font = font();
    for (int row = first; row <= last; ++row) {
      option.rect = rowRect(row);
      delegate_->paint(&painter, option, model_->index(row));
      if (row == current_ && hasFocus()) {
        // The ring is drawn only while the list has the focus, and focusOutEvent repaints so that
        // it disappears.
        paintFocusRing(painter, QRectF(option.rect).adjusted(kMargin - 3, -1, 3 - kMargin, -1), palette(), 4);
      }
    }
  }

  void keyPressEvent(QKeyEvent* event) override {
    const int rows = model_->rowCount();
    // Modified keys, and any key when there are no rows, go to the scroll area's own handling.
    if (rows == 0 || event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
      QAbstractScrollArea::keyPressEvent(event);
      return;
    }
    // Before any row is current, keys act on row 0.
    const int at = std::max(current_, 0);
    // A page is one row less than the viewport holds, and at least one; a 300 pixel viewport with
    // 18 pixel rows pages by 15.
    const int page = std::max(1, viewport()->height() / rowHeight_ - 1);
    // The chevron of a closed container points along the reading direction; that key opens it.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const int opens = rtl ? Qt::Key_Left : Qt::Key_Right;
    const int closes = rtl ? Qt::Key_Right : Qt::Key_Left;
    const int key = event->key();
    const StructuredTreePresenter::Node& node = model_->presenter().nodeAt(at);
    if (key == opens || key == closes) {
      setCurrentRow(at);
      // The key toggles only a container in the opposite state: the opening key acts on a
      // collapsed one, the closing key on an expanded one. Either key first makes the row current
      // and scrolls it into sight.
      if (node.container && node.expanded == (key == closes)) model_->toggle(at);
      event->accept();
      return;
    }
    switch (key) {
      // Down with no current row selects row 0 rather than row 1.
      case Qt::Key_Down: setCurrentRow(current_ < 0 ? 0 : at + 1); break;
      case Qt::Key_Up: setCurrentRow(at - 1); break;
      case Qt::Key_PageDown: setCurrentRow(at + page); break;
      case Qt::Key_PageUp: setCurrentRow(at - page); break;
      case Qt::Key_Home: setCurrentRow(0); break;
      case Qt::Key_End: setCurrentRow(rows - 1); break;
      case Qt::Key_Space:
      case Qt::Key_Return:
      case Qt::Key_Enter:
        setCurrentRow(at);
        model_->toggle(at);
        break;
      default: QAbstractScrollArea::keyPressEvent(event); return;
    }
    event->accept();
  }

  void focusInEvent(QFocusEvent* event) override {
    QAbstractScrollArea::focusInEvent(event);
    if (current_ < 0 && model_->rowCount() > 0) {
      // The first row in sight, so the ring shows where the reader is.
      current_ = std::min(model_->rowCount() - 1, (verticalScrollBar()->value() + rowHeight_ - 1) / rowHeight_);
    }
    viewport()->update();
  }

  void focusOutEvent(QFocusEvent* event) override {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
  }

  void mousePressEvent(QMouseEvent* event) override {
    const int y = event->position().toPoint().y();
    // A press below the last row or above the rows is ignored.
    const int row = y < 0 ? -1 : (verticalScrollBar()->value() + y) / rowHeight_;
    if (row < 0 || row >= model_->rowCount()) return;
    QStyleOptionViewItem option;
    option.initFrom(viewport());
    option.rect = rowRect(row);
    // The delegate decides whether the press hit a chevron. A press elsewhere does not change the
    // current row.
    delegate_->editorEvent(event, model_, option, model_->index(row));
  }

 private:
  // Called on construction, on resize and on every structural change. The range is the total row
  // height minus the viewport, clamped to an int: 1000 rows of 18 pixels in a 300 pixel viewport
  // give 0 to 17700.
  void updateRange() {
    const long long height = static_cast<long long>(model_->rowCount()) * rowHeight_;
    const int viewportHeight = viewport()->height();
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewportHeight);
    bar->setRange(0, static_cast<int>(std::clamp<long long>(height - viewportHeight, 0, std::numeric_limits<int>::max())));
  }

  StructuredTreeModel* model_;
  TreeRowDelegate* delegate_;
  // Set in the constructor. The start value of 1 keeps every division by it defined.
  int rowHeight_ = 1;
  // -1 means no row has been current yet.
  int current_ = -1;
};

}  // namespace

StructuredTreeModel::StructuredTreeModel(std::unique_ptr<StructuredTreePresenter> presenter, QObject* parent)
    : QAbstractListModel(parent), presenter_(std::move(presenter)) {}

StructuredTreeModel::~StructuredTreeModel() = default;

// The counts are asked for before the presenter toggles, because they depend on the node's current
// state. Views see the old row count at begin and the new one at end. The final dataChanged
// repaints the row's chevron.
void StructuredTreeModel::toggle(int row) {
  if (row < 0 || row >= presenter_->rowCount()) return;
  const StructuredTreePresenter::Node& node = presenter_->nodeAt(row);
  if (!node.container) return;
  if (node.expanded) {
    const int count = presenter_->collapseCount(row);
    // The rows removed are the ones right below the node: row 4 with 3 visible descendants removes
    // rows 5 to 7.
    if (count > 0) beginRemoveRows({}, row + 1, row + count);
    presenter_->toggle(row);
    if (count > 0) endRemoveRows();
  } else {
    const int count = presenter_->expansionCount(row);
    if (count > 0) beginInsertRows({}, row + 1, row + count);
    presenter_->toggle(row);
    if (count > 0) endInsertRows();
  }
  const QModelIndex at = index(row);
  emit dataChanged(at, at);
}

int StructuredTreeModel::rowCount(const QModelIndex& parent) const {
  // A flat list: only the invisible root has rows.
  return parent.isValid() ? 0 : presenter_->rowCount();
}

QVariant StructuredTreeModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  if (role == Qt::DisplayRole) return presenter_->label(presenter_->nodeAt(index.row()));
  return {};
}

// The stack's first page is the spinner, shown until showTree adds the rows.
StructuredTreeDiffView::StructuredTreeDiffView(std::shared_ptr<const StructuredDiffPayload> payload,
                                               std::vector<AnyChange> changes, QWidget* parent)
    : QWidget(parent), payload_(std::move(payload)), changes_(std::move(changes)) {
  setObjectName(QStringLiteral("structuredTreeDiffView"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  stack_ = new QStackedWidget(this);
  layout->addWidget(stack_);
  auto* waiting = new QWidget(stack_);
  auto* waitingLayout = new QVBoxLayout(waiting);
  auto* spinner = new CircularProgress(waiting);
  spinner->setObjectName(QStringLiteral("treeSpinner"));
  waitingLayout->addWidget(spinner, 0, Qt::AlignCenter);
  stack_->addWidget(waiting);

  QPointer<StructuredTreeDiffView> guard(this);
  // The worker holds its own reference to the payload and the cancel flag, so both outlive the
  // view if it is destroyed while the rows are being counted.
  std::shared_ptr<const StructuredDiffPayload> held = payload_;
  std::shared_ptr<const std::atomic<bool>> cancel = cancel_;
  QThreadPool::globalInstance()->start([guard, held, cancel]() {
    // The presenter travels in a shared holder through the queued call and is moved out on the
    // main thread. If the view is gone by then, the presenter is freed with the last holder.
    auto presenter = std::make_shared<std::unique_ptr<StructuredTreePresenter>>(
        std::make_unique<StructuredTreePresenter>(held->old(), held->new_(), cancel.get()));
    // A view closed while the rows were counted wants nothing more.
    if ((*presenter)->cancelled()) return;
    QObject* app = QCoreApplication::instance();
    if (app == nullptr) return;
    QMetaObject::invokeMethod(
        app, [guard, presenter]() {
          // The guard is checked on the main thread, where the view could have been destroyed
          // after the worker posted.
          if (guard) guard->showTree(std::move(*presenter));
        },
        Qt::QueuedConnection);
  });
}

// Raises the flag the presenter polls while it counts rows, so a worker still running gives up
// instead of finishing a tree nobody will show.
StructuredTreeDiffView::~StructuredTreeDiffView() { cancel_->store(true, std::memory_order_relaxed); }

void StructuredTreeDiffView::showTree(std::unique_ptr<StructuredTreePresenter> presenter) {
  model_ = new StructuredTreeModel(std::move(presenter), this);
  auto* list = new TreeList(model_, stack_);
  list_ = list;
  list_->setObjectName(QStringLiteral("treeRows"));
  stack_->addWidget(list_);
  // Focus given to the view, also while the rows were being counted, is the rows' focus, so it
  // comes with a current row and its ring.
  const bool hadFocus = hasFocus() || isAncestorOf(QApplication::focusWidget());
  setFocusProxy(list_);
  stack_->setCurrentWidget(list_);
  if (hadFocus) list_->setFocus(Qt::OtherFocusReason);
  emit treeReady();
}

int StructuredTreeDiffView::currentRow() const {
  // The cast holds because showTree only ever assigns a TreeList to list_.
  return list_ == nullptr ? -1 : static_cast<TreeList*>(list_)->currentRow();
}

// In the list viewport's coordinates, mirrored for the view's layout direction; empty before the
// tree is shown.
QRect StructuredTreeDiffView::chevronRect(int row) const {
  if (list_ == nullptr) return {};
  const QRect rect = static_cast<TreeList*>(list_)->rowRect(row);
  return QStyle::visualRect(layoutDirection(), rect,
                            chevronBox(rect, model_->presenter().nodeAt(row).depth));
}

}  // namespace drevalon

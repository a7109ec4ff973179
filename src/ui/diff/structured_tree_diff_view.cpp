#include "ui/diff/structured_tree_diff_view.h"

#include <cmath>

#include <QCoreApplication>
#include <QFontDatabase>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QThreadPool>
#include <QVBoxLayout>

#include "ui/diff/diff_style.h"
#include "ui/phase_screens.h"
#include "ui/theme.h"

namespace drevalon {
namespace {

using Status = StructuredTreePresenter::Status;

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
  return {row.left() + kMargin + StructuredTreePresenter::indent(depth), row.top(), kChevronWidth, row.height()};
}

// A list with room above and below its rows.
class TreeList : public QListView {
 public:
  using QListView::QListView;
  void setVerticalMargins(int margin) { setViewportMargins(0, margin, 0, margin); }
};

class TreeRowDelegate : public QStyledItemDelegate {
 public:
  TreeRowDelegate(StructuredTreeModel* model, QObject* parent)
      : QStyledItemDelegate(parent), model_(model), font_(treeFont()) {}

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
    const QRect row(full.left(), full.top(), full.width(), full.height() - 2);
    auto visual = [&](const QRect& r) { return QStyle::visualRect(option.direction, full, r); };
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    const QRect band(row.left() + kMargin, row.top(), row.width() - 2 * kMargin, row.height());
    switch (node.status) {
      case Status::added: painter->fillRect(band, DiffStyle::color(DiffStyle::Tint::green, palette, 0.1)); break;
      case Status::removed: painter->fillRect(band, DiffStyle::color(DiffStyle::Tint::red, palette, 0.1)); break;
      case Status::changed: painter->fillRect(band, DiffStyle::color(DiffStyle::Tint::orange, palette, 0.1)); break;
      case Status::unchanged: break;
    }

    const QRect chevron = chevronBox(row, node.depth);
    if (node.container) {
      const int size = 10;
      const QString symbol = node.expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right");
      const QRect target = visual(QRect(chevron.left() + (kChevronWidth - size) / 2,
                                        chevron.top() + (chevron.height() - size) / 2, size, size));
      QPixmap pixmap = Theme::symbolPixmap(symbol, size, DiffStyle::color(DiffStyle::Tint::primary, palette),
                                           painter->device()->devicePixelRatioF());
      if (rtl && !node.expanded) pixmap = pixmap.transformed(QTransform().scale(-1, 1));
      painter->drawPixmap(target, pixmap);
    }

    painter->setFont(font_);
    const QFontMetrics metrics(font_);
    // The whole width of a text, rounded up, so that a text that fits is never elided.
    const QFontMetricsF exact(font_);
    auto naturalWidth = [&](const QString& text) { return static_cast<int>(std::ceil(exact.horizontalAdvance(text))) + 1; };
    int x = chevron.right() + 1 + kGap;
    const int right = band.right() - 4;
    const Qt::Alignment align = Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft);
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
        DiffStyle::color(node.status == Status::removed ? DiffStyle::Tint::secondary : DiffStyle::Tint::primary, palette);
    if (node.container) {
      drawText(label, labelColor, right - x, false);
    } else {
      const StructuredTreePresenter::ValuePart part = tree.valuePart(node);
      const int available = right - x;
      const int labelWidth = std::min(naturalWidth(label), available / 3);
      drawText(label, labelColor, labelWidth, false);
      const QColor green = DiffStyle::color(DiffStyle::Tint::green, palette);
      const QColor red = DiffStyle::color(DiffStyle::Tint::red, palette);
      switch (part.status) {
        case Status::added: drawText(part.newPreview, green, right - x, false); break;
        case Status::removed: drawText(part.oldPreview, red, right - x, false); break;
        case Status::unchanged:
          drawText(part.newPreview, DiffStyle::color(DiffStyle::Tint::secondary, palette), right - x, false);
          break;
        case Status::changed: {
          const int arrow = 10;
          const int rest = right - x - arrow - 2 * kGap;
          const int oldWidth = std::min(naturalWidth(part.oldPreview), rest / 2);
          drawText(part.oldPreview, red, oldWidth, true);
          QPixmap pixmap = Theme::symbolPixmap(QStringLiteral("arrow.right"), arrow,
                                               DiffStyle::color(DiffStyle::Tint::tertiary, palette),
                                               painter->device()->devicePixelRatioF());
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

  bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
    if (event->type() != QEvent::MouseButtonPress) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    const StructuredTreePresenter::Node& node = model_->presenter().nodeAt(index.row());
    if (!node.container) return false;
    const QRect chevron = QStyle::visualRect(option.direction, option.rect, chevronBox(option.rect, node.depth));
    if (!chevron.adjusted(-3, 0, 3, 0).contains(mouse->position().toPoint())) return false;
    model_->toggle(index.row());
    return true;
  }

 private:
  StructuredTreeModel* model_;
  QFont font_;
};

}  // namespace

StructuredTreeModel::StructuredTreeModel(std::unique_ptr<StructuredTreePresenter> presenter, QObject* parent)
    : QAbstractListModel(parent), presenter_(std::move(presenter)) {}

StructuredTreeModel::~StructuredTreeModel() = default;

void StructuredTreeModel::toggle(int row) {
  if (row < 0 || row >= presenter_->rowCount()) return;
  const StructuredTreePresenter::Node& node = presenter_->nodeAt(row);
  if (!node.container) return;
  if (node.expanded) {
    const int count = presenter_->collapseCount(row);
    if (count > 0) beginRemoveRows({}, row + 1, row + count);
    presenter_->toggle(row);
    if (count > 0) endRemoveRows();
  } else {
    const std::vector<std::uint32_t> rows = presenter_->expansionRows(row);
    const int count = static_cast<int>(rows.size());
    if (count > 0) beginInsertRows({}, row + 1, row + count);
    presenter_->applyExpansion(row, rows);
    if (count > 0) endInsertRows();
  }
  const QModelIndex at = index(row);
  emit dataChanged(at, at);
}

int StructuredTreeModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : presenter_->rowCount();
}

QVariant StructuredTreeModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  if (role == Qt::DisplayRole) return presenter_->label(presenter_->nodeAt(index.row()));
  return {};
}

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
  std::shared_ptr<const StructuredDiffPayload> held = payload_;
  QThreadPool::globalInstance()->start([guard, held]() {
    auto presenter = std::make_shared<std::unique_ptr<StructuredTreePresenter>>(
        std::make_unique<StructuredTreePresenter>(held->old(), held->new_()));
    QObject* app = QCoreApplication::instance();
    if (app == nullptr) return;
    QMetaObject::invokeMethod(
        app, [guard, presenter]() {
          if (guard) guard->showTree(std::move(*presenter));
        },
        Qt::QueuedConnection);
  });
}

void StructuredTreeDiffView::showTree(std::unique_ptr<StructuredTreePresenter> presenter) {
  auto* list = new TreeList(stack_);
  list->setVerticalMargins(kMargin);
  list_ = list;
  list_->setObjectName(QStringLiteral("treeRows"));
  list_->setFont(treeFont());
  model_ = new StructuredTreeModel(std::move(presenter), list_);
  list_->setUniformItemSizes(true);
  list_->setModel(model_);
  list_->setItemDelegate(new TreeRowDelegate(model_, list_));
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  stack_->addWidget(list_);
  stack_->setCurrentWidget(list_);
  emit treeReady();
}

QRect StructuredTreeDiffView::chevronRect(int row) const {
  if (list_ == nullptr) return {};
  const QRect rect = list_->visualRect(model_->index(row));
  return QStyle::visualRect(layoutDirection(), rect,
                            chevronBox(rect, model_->presenter().nodeAt(row).depth));
}

}  // namespace drevalon

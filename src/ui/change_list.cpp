#include "ui/change_list.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include <QComboBox>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextLayout>
#include <QVBoxLayout>

#include "ui/app_language.h"
#include "ui/change_list_model.h"
#include "ui/confidence_badge.h"
#include "ui/system_colors.h"
#include "ui/theme.h"

namespace drevalon {

namespace {

constexpr int kPadH = 12;
constexpr int kPadV = 8;
constexpr int kSymbolWidth = 18;
constexpr int kHeaderSpacing = 8;
constexpr int kSpacerMin = 8;
constexpr int kChevronSize = 10;
constexpr int kRowSpacing = 6;
constexpr int kDetailIndent = 26;
constexpr int kDetailSpacing = 6;
constexpr int kIndexSlice = 100;

QFont summaryFont() { return Theme::font(Theme::TextStyle::body); }

QFont detailFont() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPixelSize(12);
  return font;
}

// Lays the text out in lines of at most `width` pixels, breaking inside long words when needed.
int layoutText(QTextLayout& layout, int width) {
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  // Each text runs in its own direction (a right-to-left summary starts at the right edge).
  const bool rightToLeft = layout.text().isRightToLeft();
  option.setTextDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
  option.setAlignment(rightToLeft ? Qt::AlignRight : Qt::AlignLeft);
  layout.setTextOption(option);
  layout.setCacheEnabled(true);
  qreal y = 0;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(std::max(1, width));
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  layout.endLayout();
  return static_cast<int>(std::ceil(y));
}

// Text shown in one line of a row: line breaks and tabs become blanks.
QString oneLine(QString text) {
  for (QChar& c : text) {
    if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t') || c == QChar::LineSeparator ||
        c == QChar::ParagraphSeparator) {
      c = QLatin1Char(' ');
    }
  }
  return text;
}

class RoundedBackground : public QWidget {
 public:
  explicit RoundedBackground(QWidget* parent) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 10, 10);
    // The quaternary style (the text colour at 18 %) at 30 %.
    painter.fillPath(path, withOpacity(Theme::color(Theme::Role::primary, palette()), 0.18 * 0.3));
  }
};

}  // namespace

// --- ChangeRow ---------------------------------------------------------------------------------

const char* ChangeRow::symbolOf(ChangeCategory category) {
  switch (category) {
    case ChangeCategory::content: return "doc.text";
    case ChangeCategory::structure: return "square.grid.2x2";
    case ChangeCategory::metadata: return "tag";
    case ChangeCategory::cosmetic: return "paintbrush";
  }
  return "doc.text";
}

const char* ChangeRow::tintOf(ChangeCategory category) {
  switch (category) {
    case ChangeCategory::content: return "blue";
    case ChangeCategory::structure: return "purple";
    case ChangeCategory::metadata: return "teal";
    case ChangeCategory::cosmetic: return "gray";
  }
  return "blue";
}

ChangeRow ChangeRow::make(const AnyChange& change, bool isExpanded) {
  ChangeRow row;
  row.symbol = QString::fromLatin1(symbolOf(change.category()));
  row.tint = tintOf(change.category());
  // A summary that quotes several lines reads as one text: a line feed would be drawn as nothing.
  row.summary = oneLine(engineText(change.summary()));
  if (change.confidence() != Confidence::certain) row.badge = change.confidence();
  std::vector<ChangeDetail> details = change.details();
  row.hasDetails = !details.empty();
  row.chevronTurned = row.hasDetails && isExpanded;
  if (row.chevronTurned) {
    for (const ChangeDetail& detail : details) {
      DetailLine line;
      line.name = QString::fromStdString(detail.name);
      if (detail.old) line.old = QString::fromStdString(*detail.old);
      if (detail.new_) line.new_ = QString::fromStdString(*detail.new_);
      line.arrow = detail.old && detail.new_;
      row.details.push_back(std::move(line));
    }
  }
  return row;
}

// --- ChangeRowDelegate -------------------------------------------------------------------------

struct ChangeRowDelegate::Geometry {
  int height = 0;
  int headerHeight = 0;
  int summaryWidth = 0;
  int summaryHeight = 0;
  QString badgeText;
  QSize badgeSize;
  int lineHeight = 0;
};

ChangeRowDelegate::ChangeRowDelegate(ChangeListModel* model, QAbstractScrollArea* view)
    : QStyledItemDelegate(view), model_(model), view_(view) {}

int ChangeRowDelegate::rowWidth() const {
  int width = view_->viewport()->width();
  return width > 0 ? width : 600;
}

ChangeRowDelegate::Geometry ChangeRowDelegate::layout(const ChangeRow& row, int width) const {
  Geometry g;
  int trailing = kSpacerMin;
  if (row.badge) {
    g.badgeText = uiText(label(*row.badge));
    g.badgeSize = ConfidenceBadge::size(g.badgeText);
    trailing += g.badgeSize.width() + kHeaderSpacing;
  }
  if (row.hasDetails) trailing += kChevronSize + kHeaderSpacing;
  g.summaryWidth = std::max(40, width - 2 * kPadH - kSymbolWidth - kHeaderSpacing - trailing);
  QTextLayout text(row.summary, summaryFont());
  g.summaryHeight = layoutText(text, g.summaryWidth);
  g.headerHeight = std::max({g.summaryHeight, kSymbolWidth, g.badgeSize.height()});
  g.height = kPadV + g.headerHeight;
  if (!row.details.empty()) {
    g.lineHeight = QFontMetrics(detailFont()).height();
    g.height += static_cast<int>(row.details.size()) * (g.lineHeight + kDetailSpacing);
  }
  g.height += kPadV + 1;  // the divider under every row
  return g;
}

int ChangeRowDelegate::rowHeight(std::size_t offset, int width) const {
  if (width != heightsWidth_) {
    heights_.assign(model_->changeCount(), 0);
    heightsWidth_ = width;
  }
  if (offset >= heights_.size()) return 0;
  if (heights_[offset] == 0) {
    ChangeRow row = ChangeRow::make(model_->change(offset), model_->isExpanded(offset));
    int height = layout(row, width).height;
    heights_[offset] = static_cast<std::uint16_t>(std::clamp(height, 1, int{std::numeric_limits<std::uint16_t>::max()}));
  }
  return heights_[offset];
}

int ChangeRowDelegate::knownHeight(std::size_t offset, int width) const {
  if (width != heightsWidth_ || offset >= heights_.size()) return 0;
  return heights_[offset];
}

int ChangeRowDelegate::oneLineHeight(int width) const {
  ChangeRow row;
  row.summary = QStringLiteral("M");
  return layout(row, width).height;
}

void ChangeRowDelegate::forget(std::size_t offset) {
  if (offset < heights_.size()) heights_[offset] = 0;
}

QSize ChangeRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
  const int width = rowWidth();
  return QSize(width, rowHeight(model_->offsetAt(index.row()), width));
}

QRect ChangeRowDelegate::headerRect(std::size_t offset, const QRect& rowRect) const {
  ChangeRow row = ChangeRow::make(model_->change(offset), false);
  Geometry g = layout(row, rowRect.width());
  return QRect(rowRect.left(), rowRect.top(), rowRect.width(), kPadV + g.headerHeight + kPadV / 2);
}

void ChangeRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const std::size_t offset = model_->offsetAt(index.row());
  const ChangeRow row = ChangeRow::make(model_->change(offset), model_->isExpanded(offset));
  const QRect rect = option.rect;
  const Geometry g = layout(row, rect.width());
  const QPalette& palette = option.palette;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setClipRect(rect);

  const int top = rect.top() + kPadV;
  int x = rect.left() + kPadH;
  // Laid out left to right, then mirrored for a right-to-left window.
  const bool rtl = option.direction == Qt::RightToLeft;
  auto mx = [&](qreal left, qreal width) { return rtl ? rect.left() + rect.right() + 1 - left - width : left; };
  // Category symbol, centred in its frame on the first line of the summary.
  const int firstLine = QFontMetrics(summaryFont()).height();
  const int symbolSize = 14;
  painter->drawPixmap(QPointF(mx(x + (kSymbolWidth - symbolSize) / 2, symbolSize), top + (firstLine - symbolSize) / 2),
                      Theme::symbolPixmap(row.symbol, symbolSize, systemColor(row.tint, palette),
                                          painter->device()->devicePixelRatioF()));
  x += kSymbolWidth + kHeaderSpacing;

  QTextLayout text(row.summary, summaryFont());
  layoutText(text, g.summaryWidth);
  painter->setPen(palette.color(QPalette::WindowText));
  text.draw(painter, QPointF(mx(x, g.summaryWidth), top));

  int trailingX = rect.right() - kPadH;
  if (row.hasDetails) {
    trailingX -= kChevronSize;
    QPixmap chevron = Theme::symbolPixmap(QStringLiteral("chevron.down"), kChevronSize,
                                          Theme::color(Theme::Role::secondary, palette),
                                          painter->device()->devicePixelRatioF());
    QPointF centre(mx(trailingX, kChevronSize) + kChevronSize / 2.0, top + firstLine / 2.0);
    painter->save();
    painter->translate(centre);
    if (row.chevronTurned) painter->rotate(180);
    painter->drawPixmap(QPointF(-kChevronSize / 2.0, -kChevronSize / 2.0), chevron);
    painter->restore();
    trailingX -= kHeaderSpacing;
  }
  if (row.badge) {
    trailingX -= g.badgeSize.width();
    ConfidenceBadge::paint(*painter, QPointF(mx(trailingX, g.badgeSize.width()), top + (firstLine - g.badgeSize.height()) / 2.0), g.badgeText,
                           *row.badge, palette);
  }

  if (!row.details.empty()) {
    const QFont font = detailFont();
    const QFontMetrics metrics(font);
    painter->setFont(font);
    int y = top + g.headerHeight + kDetailSpacing;
    const int left = rect.left() + kPadH + kDetailIndent;
    const int available = std::max(40, rect.right() - kPadH - left);
    for (const ChangeRow::DetailLine& line : row.details) {
      const QString name = oneLine(line.name);
      const QString old = line.old ? oneLine(*line.old) : QString();
      const QString now = line.new_ ? oneLine(*line.new_) : QString();
      const int arrowWidth = line.arrow ? 10 + 2 * kDetailSpacing : 0;
      // The name keeps its width up to a third of the line; the values share what is left. Widths
      // are fractional: rounded down, the last letter of a name that fits would be elided.
      auto fullWidth = [](const QFont& f, const QString& text) {
        return static_cast<int>(std::ceil(QFontMetricsF(f).horizontalAdvance(text)));
      };
      const int nameWidth = std::min(fullWidth(font, name), available / 3);
      int rest = std::max(0, available - nameWidth - kDetailSpacing - arrowWidth);
      const int values = (line.old ? 1 : 0) + (line.new_ ? 1 : 0);
      const int valueWidth = values ? rest / values : 0;
      int lx = left;
      auto drawPart = [&](const QString& part, int width, const QColor& color, bool strike) {
        QFont partFont = font;
        partFont.setStrikeOut(strike);
        painter->setFont(partFont);
        painter->setPen(color);
        QString shown = fullWidth(partFont, part) <= width ? part : QFontMetrics(partFont).elidedText(part, Qt::ElideRight, width);
        painter->setLayoutDirection(shown.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
        painter->drawText(QRectF(mx(lx, width), y, width, g.lineHeight),
                          (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute | Qt::AlignVCenter | Qt::TextSingleLine,
                          shown);
        lx += std::min(width, fullWidth(partFont, shown)) + kDetailSpacing;
      };
      drawPart(name, nameWidth, Theme::color(Theme::Role::secondary, palette), false);
      if (line.old) drawPart(old, valueWidth, systemColor("red", palette), true);
      if (line.arrow) {
        QPixmap arrow = Theme::symbolPixmap(QStringLiteral("arrow.right"), 10,
                                            Theme::color(Theme::Role::tertiary, palette),
                                            painter->device()->devicePixelRatioF());
        // From the old text to the new one, in reading order.
        if (rtl) arrow = arrow.transformed(QTransform().scale(-1, 1));
        painter->drawPixmap(QPointF(mx(lx, 10), y + (g.lineHeight - 10) / 2), arrow);
        lx += 10 + kDetailSpacing;
      }
      if (line.new_) drawPart(now, valueWidth, systemColor("green", palette), false);
      y += g.lineHeight + kDetailSpacing;
    }
  }

  // Divider.
  QColor divider = Theme::color(Theme::Role::primary, palette);
  divider.setAlphaF(0.12f);
  painter->setPen(QPen(divider, 1));
  painter->drawLine(QPointF(rect.left() + kPadH, rect.bottom() + 0.5), QPointF(rect.right() - kPadH, rect.bottom() + 0.5));
  painter->restore();
}

bool ChangeRowDelegate::toggle(std::size_t offset) {
  if (offset >= model_->changeCount() || model_->change(offset).details().empty()) return false;
  if (toggle_) toggle_(offset);
  return true;
}

bool ChangeRowDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) {
  if (event->type() != QEvent::MouseButtonRelease) return false;
  auto* mouse = static_cast<QMouseEvent*>(event);
  if (mouse->button() != Qt::LeftButton) return false;
  const std::size_t offset = model_->offsetAt(index.row());
  if (!headerRect(offset, option.rect).contains(mouse->position().toPoint())) return false;
  toggle(offset);  // a change without details: the tap does nothing
  return true;
}

// --- ChangeRowsView ----------------------------------------------------------------------------

namespace {
constexpr int kMeasureSliceMs = 8;
}

ChangeRowsView::ChangeRowsView(ChangeListModel* model, QWidget* parent)
    : QAbstractScrollArea(parent), model_(model), delegate_(new ChangeRowDelegate(model, this)) {
  setFrameShape(QFrame::NoFrame);
  // Tab reaches the rows; the current row shows a focus ring while the list has the focus.
  setFocusPolicy(Qt::StrongFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setAutoFillBackground(false);
  setAutoFillBackground(false);
  QPalette transparent = palette();
  transparent.setColor(QPalette::Base, Qt::transparent);
  setPalette(transparent);
  measurer_.setInterval(0);
  connect(&measurer_, &QTimer::timeout, this, &ChangeRowsView::measureMore);
  connect(model_, &QAbstractItemModel::modelReset, this, [this] {
    current_ = model_->rowCount() > 0 ? std::min(current_, model_->rowCount() - 1) : -1;
    rebuild();
    verticalScrollBar()->setValue(0);
    viewport()->update();
  });
  connect(model_, &QAbstractItemModel::dataChanged, viewport(), qOverload<>(&QWidget::update));
  rebuild();
}

QAbstractItemModel* ChangeRowsView::model() const { return model_; }

void ChangeRowsView::rebuild() {
  width_ = delegate_->rowWidth();
  const std::size_t count = static_cast<std::size_t>(std::max(0, model_->rowCount()));
  const int estimate = delegate_->oneLineHeight(width_);
  std::vector<std::int64_t> heights(count);
  for (std::size_t row = 0; row < count; ++row) {
    const int known = delegate_->knownHeight(model_->offsetAt(static_cast<int>(row)), width_);
    heights[row] = known > 0 ? known : estimate;
  }
  heights_.reset(std::move(heights));
  verticalScrollBar()->setSingleStep(std::max(1, estimate));
  nextToMeasure_ = 0;
  if (count > 0) {
    measurer_.start();
  } else {
    measurer_.stop();
  }
  updateRange();
}

int ChangeRowsView::measuredHeight(std::size_t row) const {
  const int height = delegate_->rowHeight(model_->offsetAt(static_cast<int>(row)), width_);
  heights_.set(row, height);
  return height;
}

void ChangeRowsView::updateRange() const {
  QScrollBar* bar = verticalScrollBar();
  const int visible = viewport()->height();
  bar->setPageStep(std::max(1, visible));
  bar->setRange(0, static_cast<int>(std::clamp<std::int64_t>(heights_.total() - visible, 0, std::numeric_limits<int>::max())));
}

void ChangeRowsView::measureMore() {
  const std::size_t count = heights_.size();
  if (nextToMeasure_ >= count) {
    measurer_.stop();
    return;
  }
  // The first row in sight stays where it is while the rows above it get their real heights.
  const std::int64_t value = verticalScrollBar()->value();
  const std::size_t anchor = heights_.rowAt(value);
  const std::int64_t into = value - heights_.offset(anchor);
  QElapsedTimer slice;
  slice.start();
  while (nextToMeasure_ < count) {
    measuredHeight(nextToMeasure_++);
    if ((nextToMeasure_ & 31) == 0 && slice.elapsed() >= kMeasureSliceMs) break;
  }
  updateRange();
  const std::int64_t anchored = heights_.offset(anchor) + into;
  if (anchored != value) verticalScrollBar()->setValue(static_cast<int>(std::min<std::int64_t>(anchored, std::numeric_limits<int>::max())));
  if (nextToMeasure_ >= count) measurer_.stop();
}

QRect ChangeRowsView::visualRect(const QModelIndex& index) const {
  if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= heights_.size()) return {};
  const auto row = static_cast<std::size_t>(index.row());
  const int height = measuredHeight(row);
  const std::int64_t top = heights_.offset(row) - verticalScrollBar()->value();
  updateRange();
  return {0, static_cast<int>(std::clamp<std::int64_t>(top, std::numeric_limits<int>::min() / 2, std::numeric_limits<int>::max() / 2)),
          viewport()->width(), height};
}

int ChangeRowsView::rowAt(int y) const {
  const std::int64_t at = static_cast<std::int64_t>(verticalScrollBar()->value()) + y;
  if (heights_.size() == 0 || at < 0 || at >= heights_.total()) return -1;
  return static_cast<int>(heights_.rowAt(at));
}

void ChangeRowsView::rowChanged(std::size_t offset) {
  const std::vector<std::uint32_t>& filtered = model_->filtered();
  const auto found = std::lower_bound(filtered.begin(), filtered.end(), offset);
  if (found == filtered.end() || *found != offset) return;
  const auto row = static_cast<std::size_t>(found - filtered.begin());
  if (row < heights_.size()) measuredHeight(row);
  updateRange();
  viewport()->update();
}

void ChangeRowsView::paintEvent(QPaintEvent* event) {
  if (heights_.size() == 0) return;
  if (delegate_->rowWidth() != width_) rebuild();
  QPainter painter(viewport());
  QStyleOptionViewItem option;
  option.initFrom(viewport());
  const std::int64_t value = verticalScrollBar()->value();
  const QRect area = event->rect();
  std::size_t row = heights_.rowAt(value + area.top());
  std::int64_t top = heights_.offset(row) - value;
  const std::int64_t before = heights_.total();
  for (; row < heights_.size() && top <= area.bottom(); ++row) {
    const int height = measuredHeight(row);
    option.rect = QRect(0, static_cast<int>(top), viewport()->width(), height);
    delegate_->paint(&painter, option, model_->index(static_cast<int>(row)));
    if (hasFocus() && static_cast<int>(row) == current_) {
      painter.save();
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(QPen(Theme::color(Theme::Role::accent, palette()), 2));
      painter.setBrush(Qt::NoBrush);
      painter.drawRoundedRect(QRectF(option.rect).adjusted(2, 2, -2, -2), 6, 6);
      painter.restore();
    }
    top += height;
  }
  if (heights_.total() != before) updateRange();
}

void ChangeRowsView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  if (delegate_->rowWidth() == width_) {
    updateRange();
    return;
  }
  // Heights change with the width: the first row in sight stays first.
  const std::size_t anchor = heights_.rowAt(verticalScrollBar()->value());
  rebuild();
  if (heights_.size() > 0) verticalScrollBar()->setValue(static_cast<int>(std::min<std::int64_t>(heights_.offset(anchor), std::numeric_limits<int>::max())));
}

void ChangeRowsView::mouseReleaseEvent(QMouseEvent* event) {
  const int row = rowAt(event->position().toPoint().y());
  if (row < 0) return;
  QStyleOptionViewItem option;
  option.initFrom(viewport());
  const QModelIndex index = model_->index(row);
  option.rect = visualRect(index);
  delegate_->editorEvent(event, model_, option, index);
}

void ChangeRowsView::scrollContentsBy(int, int) { viewport()->update(); }

void ChangeRowsView::setCurrentRow(int row) {
  const int count = model_->rowCount();
  if (count == 0) {
    current_ = -1;
    return;
  }
  current_ = std::clamp(row, 0, count - 1);
  const QRect shown = visualRect(model_->index(current_));
  // In sight within the list's own scrolling...
  if (shown.top() < 0) {
    verticalScrollBar()->setValue(verticalScrollBar()->value() + shown.top());
  } else if (shown.bottom() >= viewport()->height()) {
    verticalScrollBar()->setValue(verticalScrollBar()->value() + shown.bottom() - viewport()->height() + 1);
  }
  // ...and within the page's.
  for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
    if (auto* page = qobject_cast<QScrollArea*>(up)) {
      if (page->widget()) {
        const QRect now = visualRect(model_->index(current_));
        const QPoint centre = viewport()->mapTo(page->widget(), now.center());
        page->ensureVisible(centre.x(), centre.y(), 0, now.height() / 2 + 12);
      }
      break;
    }
  }
  viewport()->update();
}

void ChangeRowsView::keyPressEvent(QKeyEvent* event) {
  const int count = model_->rowCount();
  if (count == 0) {
    QAbstractScrollArea::keyPressEvent(event);
    return;
  }
  const int row = std::max(current_, 0);
  // About as many rows as a screenful holds, counted from the height of a one-line row.
  const int page = std::max(1, window()->height() / std::max(1, delegate_->oneLineHeight(width_)) - 2);
  switch (event->key()) {
    case Qt::Key_Up: setCurrentRow(row - 1); break;
    case Qt::Key_Down: setCurrentRow(current_ < 0 ? 0 : row + 1); break;
    case Qt::Key_PageUp: setCurrentRow(row - page); break;
    case Qt::Key_PageDown: setCurrentRow(row + page); break;
    case Qt::Key_Home: setCurrentRow(0); break;
    case Qt::Key_End: setCurrentRow(count - 1); break;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      setCurrentRow(row);
      delegate_->toggle(model_->offsetAt(current_));
      setCurrentRow(current_);
      break;
    default:
      QAbstractScrollArea::keyPressEvent(event);
      return;
  }
  event->accept();
}

void ChangeRowsView::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  if (current_ < 0 && model_->rowCount() > 0) {
    // The first row in sight, so the focus ring shows where the reader is.
    const int first = rowAt(std::max(0, visibleRegion().boundingRect().top() - viewport()->y()));
    setCurrentRow(first < 0 ? 0 : first);
  } else {
    setCurrentRow(current_);
  }
}

void ChangeRowsView::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  viewport()->update();
}

// --- ChangeListView ----------------------------------------------------------------------------

ChangeListView::ChangeListView(std::vector<AnyChange> changes, QWidget* parent)
    : QWidget(parent), model_(new ChangeListModel(std::move(changes), this)) {
  setObjectName(QStringLiteral("changeList"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);

  auto* heading = new QHBoxLayout;
  auto* title = new QLabel(uiText(localizedResource("ui.details.title", "Details")), this);
  title->setObjectName(QStringLiteral("changeListTitle"));
  title->setFont(Theme::font(Theme::TextStyle::headline));
  heading->addWidget(title);
  heading->addStretch(1);
  filter_ = new QComboBox(this);
  filter_->setObjectName(QStringLiteral("changeFilter"));
  const QString filterLabel = uiText(localizedResource("ui.details.filter", "Filter"));
  auto* filterCaption = new QLabel(filterLabel, this);
  filterCaption->setObjectName(QStringLiteral("changeFilterLabel"));
  filterCaption->setTextFormat(Qt::PlainText);
  filterCaption->setBuddy(filter_);
  heading->addWidget(filterCaption);
  filter_->setAccessibleName(filterLabel);
  filter_->setToolTip(filterLabel.toHtmlEscaped());
  filter_->addItem(uiText(localizedResource("ui.details.all", "All")));
  for (ChangeCategory category : kAllChangeCategories) {
    filter_->addItem(uiText(label(category)), QString::fromLatin1(rawValue(category)));
  }
  filter_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  heading->addWidget(filter_);
  layout->addLayout(heading);

  search_ = new QLineEdit(this);
  search_->setObjectName(QStringLiteral("changeSearch"));
  const QString searchLabel = uiText(localizedResource("ui.details.search", "Search changes"));
  search_->setPlaceholderText(searchLabel);
  search_->setAccessibleName(searchLabel);
  layout->addWidget(search_);

  auto* background = new RoundedBackground(this);
  auto* backgroundLayout = new QVBoxLayout(background);
  backgroundLayout->setContentsMargins(0, 0, 0, 0);
  rows_ = new ChangeRowsView(model_, background);
  rows_->setObjectName(QStringLiteral("changeRows"));
  delegate_ = rows_->delegate();
  delegate_->setToggle([this](std::size_t offset) { toggleExpanded(offset); });
  backgroundLayout->addWidget(rows_);
  // Row heights depend on the width; the list's own height follows when the width changes.
  rows_->viewport()->installEventFilter(this);
  layout->addWidget(background);

  count_ = new QLabel(this);
  count_->setObjectName(QStringLiteral("changeCount"));
  count_->setTextFormat(Qt::PlainText);
  count_->setFont(Theme::font(Theme::TextStyle::caption));
  QPalette countPalette = count_->palette();
  countPalette.setColor(QPalette::WindowText, Theme::color(Theme::Role::tertiary, palette()));
  count_->setPalette(countPalette);
  count_->setProperty("tint", QStringLiteral("tertiary"));
  layout->addWidget(count_);

  connect(filter_, &QComboBox::currentIndexChanged, this, [this](int entry) {
    std::optional<ChangeCategory> category;
    if (entry > 0) category = changeCategoryFromRawValue(filter_->itemData(entry).toString().toStdString());
    model_->setCategoryFilter(category);
  });
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) { model_->setSearchText(text.toStdString()); });
  connect(model_, &ChangeListModel::filteredChanged, this, [this] {
    updateCount();
    updateHeight();
  });

  // The search index of a long list is made in slices between events.
  if (model_->changeCount() <= 2000) {
    model_->indexMore(model_->changeCount());
  } else {
    // Slices of a few milliseconds each, started once the window had a chance to paint.
    indexer_.setInterval(0);
    connect(&indexer_, &QTimer::timeout, this, [this] {
      QElapsedTimer slice;
      slice.start();
      while (!model_->indexMore(kIndexSlice)) {
        if (slice.elapsed() >= 8) return;
      }
      indexer_.stop();
    });
    QTimer::singleShot(50, &indexer_, qOverload<>(&QTimer::start));
  }
  updateCount();
  updateHeight();
}

void ChangeListView::toggleExpanded(std::size_t offset) {
  model_->toggleExpanded(offset);
  delegate_->forget(offset);
  rows_->rowChanged(offset);
  updateHeight();
}

void ChangeListView::updateCount() {
  count_->setText(uiText(localizedResource("ui.details.count", "%lld of %lld change(s)",
                                           {static_cast<std::int64_t>(model_->filtered().size()),
                                            static_cast<std::int64_t>(model_->changeCount())})));
}

void ChangeListView::setScrollingHeight(int height) {
  height = std::max(240, height);
  if (height == scrollingHeight_) return;
  scrollingHeight_ = height;
  updateHeight();
}

void ChangeListView::updateHeight() {
  const int shown = model_->rowCount();
  laidOutWidth_ = rows_->viewport()->width();
  if (shown <= fullHeightRowLimit) {
    rows_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const int width = delegate_->rowWidth();
    int total = 0;
    for (int row = 0; row < shown; ++row) total += delegate_->rowHeight(model_->offsetAt(row), width);
    // An empty result keeps the list's background shape, one row high.
    rows_->setFixedHeight(shown == 0 ? delegate_->oneLineHeight(width) : std::max(total, 0));
  } else {
    rows_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    rows_->setFixedHeight(scrollingHeight_);
  }
}

bool ChangeListView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == rows_->viewport() && event->type() == QEvent::Resize && rows_->viewport()->width() != laidOutWidth_ &&
      !heightPending_) {
    heightPending_ = true;
    QTimer::singleShot(0, this, [this] {
      heightPending_ = false;
      updateHeight();
    });
  }
  return QWidget::eventFilter(watched, event);
}

void ChangeListView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  updateHeight();
}

}  // namespace drevalon

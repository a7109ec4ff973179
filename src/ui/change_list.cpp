#include "ui/change_list.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include <QComboBox>
#include <QCoreApplication>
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
  const bool rightToLeft = sentenceDirection(layout.text()) == Qt::RightToLeft;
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

ChangeRowDelegate::ChangeRowDelegate(ChangeListModel* model, QWidget* view)
    : QStyledItemDelegate(view), model_(model), view_(view) {}

int ChangeRowDelegate::rowWidth() const {
  int width = view_->width();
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
// Room kept between the current row and the edge of the page when the keyboard brings it in sight.
constexpr int kCurrentRowMargin = 12;

// The quaternary style (the text colour at 18 %) at 30 %, behind the rows, with rounded corners
// where the list's own edges are. Only the part within `area` (give or take the radius) is drawn:
// the widget of a long list is millions of pixels high.
void paintBackground(QPainter& painter, const QRect& bounds, const QRect& area, const QPalette& palette) {
  constexpr int kRadius = 10;
  const int top = std::max(bounds.top(), area.top() - 2 * kRadius);
  const int bottom = std::min(bounds.bottom(), area.bottom() + 2 * kRadius);
  if (bottom < top) return;
  QPainterPath path;
  path.addRoundedRect(QRectF(bounds.left(), top, bounds.width(), bottom - top + 1), kRadius, kRadius);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setClipRect(area);
  painter.fillPath(path, withOpacity(Theme::color(Theme::Role::primary, palette), 0.18 * 0.3));
  painter.restore();
}
}  // namespace

ChangeRowsView::ChangeRowsView(ChangeListModel* model, QWidget* parent)
    : QWidget(parent), model_(model), delegate_(new ChangeRowDelegate(model, this)) {
  // Tab reaches the rows; the current row shows a focus ring while the list has the focus.
  setFocusPolicy(Qt::StrongFocus);
  setAutoFillBackground(false);
  measurer_.setInterval(0);
  connect(&measurer_, &QTimer::timeout, this, &ChangeRowsView::measureMore);
  connect(model_, &QAbstractItemModel::modelReset, this, [this] {
    current_ = model_->rowCount() > 0 ? std::min(current_, model_->rowCount() - 1) : -1;
    rebuild();
    fitHeight();
    update();
  });
  connect(model_, &QAbstractItemModel::dataChanged, this, qOverload<>(&QWidget::update));
  rebuild();
  fitHeight();
}

QAbstractItemModel* ChangeRowsView::model() const { return model_; }

void ChangeRowsView::setHeightLimit(int limit) {
  heightLimit_ = std::clamp(limit, 1, kHeightLimit);
  fitHeight();
  update();
}

QScrollArea* ChangeRowsView::page() const {
  for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
    if (auto* area = qobject_cast<QScrollArea*>(up)) return area->widget() && area->widget()->isAncestorOf(this) ? area : nullptr;
  }
  return nullptr;
}

int ChangeRowsView::pageHeight() const {
  QScrollArea* area = page();
  return area ? area->viewport()->height() : height();
}

void ChangeRowsView::watchPage() {
  QScrollArea* area = page();
  QScrollBar* bar = area ? area->verticalScrollBar() : nullptr;
  if (bar == watchedBar_) return;
  if (watchedBar_) disconnect(watchedBar_, nullptr, this, nullptr);
  watchedBar_ = bar;
  // A compressed list shows other rows at each position of the page, so it is drawn afresh
  // rather than moved; an uncompressed one moves with the page and draws only what comes in.
  if (bar) {
    connect(bar, &QScrollBar::valueChanged, this, [this] {
      if (compressed()) update(shownRect());
    });
  }
}

void ChangeRowsView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  watchPage();
}

QRect ChangeRowsView::shownRect() const { return visibleRegion().boundingRect(); }

int ChangeRowsView::wantedHeight() const {
  // An empty result keeps the list's background shape, one row high.
  if (heights_.size() == 0) return delegate_->oneLineHeight(width_);
  return static_cast<int>(std::clamp<std::int64_t>(heights_.total(), 1, heightLimit_));
}

std::int64_t ChangeRowsView::contentAt(int y) const {
  const std::int64_t total = heights_.total();
  const std::int64_t height = wantedHeight();
  if (total <= height) return y;
  // Proportional down to where the last screenful begins, then one to one, so the last row ends
  // at the bottom of the widget.
  const std::int64_t knee = std::max<std::int64_t>(0, height - pageHeight());
  if (y >= knee) return y + (total - height);
  return static_cast<std::int64_t>(static_cast<long double>(y) * static_cast<long double>(total - height + knee) /
                                   static_cast<long double>(knee));
}

int ChangeRowsView::topFor(std::int64_t content) const {
  const std::int64_t total = heights_.total();
  const std::int64_t height = wantedHeight();
  content = std::max<std::int64_t>(0, content);
  if (total <= height) return static_cast<int>(std::min<std::int64_t>(content, height));
  const std::int64_t knee = std::max<std::int64_t>(0, height - pageHeight());
  const std::int64_t kneeContent = total - height + knee;
  if (content >= kneeContent) return static_cast<int>(std::min(content - (total - height), height));
  return static_cast<int>(static_cast<long double>(content) * static_cast<long double>(knee) /
                          static_cast<long double>(kneeContent));
}

std::int64_t ChangeRowsView::origin() const {
  if (!compressed()) return 0;
  const int top = shownRect().isEmpty() ? 0 : shownRect().top();
  return top - contentAt(top);
}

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
  nextToMeasure_ = 0;
  if (count > 0) {
    measurer_.start();
  } else {
    measurer_.stop();
  }
}

int ChangeRowsView::measuredHeight(std::size_t row) const {
  const int height = delegate_->rowHeight(model_->offsetAt(static_cast<int>(row)), width_);
  heights_.set(row, height);
  return height;
}

std::optional<ChangeRowsView::Anchor> ChangeRowsView::anchor() const {
  const QRect shown = shownRect();
  if (shown.isEmpty() || heights_.size() == 0 || !page()) return std::nullopt;
  const std::int64_t content = contentAt(shown.top());
  Anchor anchor;
  anchor.row = heights_.rowAt(content);
  anchor.below = heights_.offset(anchor.row) - content;
  return anchor;
}

void ChangeRowsView::fitHeight(std::optional<Anchor> anchor) {
  const int wanted = wantedHeight();
  if (minimumHeight() != wanted || maximumHeight() != wanted) setFixedHeight(wanted);
  QScrollArea* area = page();
  if (!anchor || !area || !isVisible()) return;
  // The page takes the new height now rather than from the event loop, so its range already holds
  // the rows when its position moves with them (a frame in between would show them jump).
  for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
    if (up->layout()) up->layout()->activate();
    if (up == area->widget()) break;
  }
  QEvent request(QEvent::LayoutRequest);
  QCoreApplication::sendEvent(area, &request);
  const QRect shown = shownRect();
  if (shown.isEmpty() || anchor->row >= heights_.size()) return;
  const int top = topFor(heights_.offset(anchor->row) - anchor->below);
  QScrollBar* bar = area->verticalScrollBar();
  if (top != shown.top()) bar->setValue(bar->value() + top - shown.top());
}

bool ChangeRowsView::measureSlice(bool fillPage) {
  const std::size_t count = heights_.size();
  const std::int64_t before = heights_.total();
  QElapsedTimer slice;
  slice.start();
  while (nextToMeasure_ < count) {
    measuredHeight(nextToMeasure_++);
    if ((nextToMeasure_ & 31) == 0 && slice.elapsed() >= kMeasureSliceMs &&
        (!fillPage || heights_.offset(nextToMeasure_) > pageHeight())) {
      break;
    }
  }
  if (nextToMeasure_ >= count) measurer_.stop();
  return heights_.total() != before;
}

void ChangeRowsView::measureMore() {
  if (nextToMeasure_ >= heights_.size()) {
    measurer_.stop();
    return;
  }
  // The first row in sight stays where it is while the rows above it get their real heights.
  const std::optional<Anchor> kept = anchor();
  if (measureSlice(false)) {
    fitHeight(kept);
    if (compressed()) update(shownRect());
  }
}

QRect ChangeRowsView::visualRect(const QModelIndex& index) const {
  if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= heights_.size()) return {};
  const auto row = static_cast<std::size_t>(index.row());
  const int height = measuredHeight(row);
  const std::int64_t top = heights_.offset(row) + origin();
  return {0, static_cast<int>(std::clamp<std::int64_t>(top, std::numeric_limits<int>::min() / 2, std::numeric_limits<int>::max() / 2)),
          width(), height};
}

int ChangeRowsView::rowAt(int y) const {
  const std::int64_t at = static_cast<std::int64_t>(y) - origin();
  if (heights_.size() == 0 || at < 0 || at >= heights_.total()) return -1;
  return static_cast<int>(heights_.rowAt(at));
}

void ChangeRowsView::rowChanged(std::size_t offset) {
  const std::vector<std::uint32_t>& filtered = model_->filtered();
  const auto found = std::lower_bound(filtered.begin(), filtered.end(), offset);
  if (found == filtered.end() || *found != offset) return;
  const auto row = static_cast<std::size_t>(found - filtered.begin());
  if (row < heights_.size()) measuredHeight(row);
  // Only the rows below move; the page's range follows the new height.
  fitHeight();
  update();
}

void ChangeRowsView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const QRect area = event->rect();
  paintBackground(painter, rect(), area, palette());
  lastPaintedRows_ = 0;
  if (heights_.size() == 0) return;
  QStyleOptionViewItem option;
  option.initFrom(this);
  const std::int64_t shift = origin();
  const std::int64_t before = heights_.total();
  std::size_t row = heights_.rowAt(std::max<std::int64_t>(0, area.top() - shift));
  std::int64_t top = heights_.offset(row) + shift;
  for (; row < heights_.size() && top <= area.bottom(); ++row) {
    const int height = measuredHeight(row);
    option.rect = QRect(0, static_cast<int>(top), width(), height);
    delegate_->paint(&painter, option, model_->index(static_cast<int>(row)));
    ++lastPaintedRows_;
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
  if (heights_.total() != before) {
    // Rows measured as they came in moved the rows below them: what was in sight but not painted
    // now is drawn again, and the widget takes its new height once the paint is over.
    const QRect shown = shownRect();
    if (!area.contains(shown)) update(shown);
    if (!fitPending_) {
      fitPending_ = true;
      QMetaObject::invokeMethod(this, [this] {
        fitPending_ = false;
        fitHeight();
      }, Qt::QueuedConnection);
    }
  }
}

void ChangeRowsView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (delegate_->rowWidth() == width_ || relayoutPending_) return;
  // Heights change with the width. The page is being laid out right now, so the rows are laid
  // out again (and the page moved to keep the first row in sight) once that is over.
  relayoutPending_ = true;
  QMetaObject::invokeMethod(this, &ChangeRowsView::relayout, Qt::QueuedConnection);
}

void ChangeRowsView::relayout() {
  relayoutPending_ = false;
  if (delegate_->rowWidth() == width_) return;
  const std::optional<Anchor> kept = anchor();
  rebuild();
  // The rows are measured at their new width before the list takes its height. Counted as one
  // line each they would make it shorter for a while: a page that then no longer needs its scroll
  // bar drops it and widens, the rows are laid out again at that width and, measured, need the
  // bar again, and so on without end, the list cut short (an opened row cut off) all the while.
  // Measured until they fill the page, the list is tall enough to keep the page's bar whatever
  // the rows below them measure.
  measureSlice(true);
  fitHeight(kept);
  update();
}

void ChangeRowsView::mouseReleaseEvent(QMouseEvent* event) {
  const int row = rowAt(event->position().toPoint().y());
  if (row < 0) return;
  // The clicked row becomes the current one where it is: the page does not move under the mouse.
  current_ = row;
  update(shownRect());
  QStyleOptionViewItem option;
  option.initFrom(this);
  const QModelIndex index = model_->index(row);
  option.rect = visualRect(index);
  delegate_->editorEvent(event, model_, option, index);
}

QVariant ChangeRowsView::inputMethodQuery(Qt::InputMethodQuery query) const {
  if (query == Qt::ImCursorRectangle && current_ >= 0 && current_ < model_->rowCount()) {
    return visualRect(model_->index(current_));
  }
  return QWidget::inputMethodQuery(query);
}

void ChangeRowsView::setCurrentRow(int row) {
  const int count = model_->rowCount();
  if (count == 0) {
    current_ = -1;
    return;
  }
  current_ = std::clamp(row, 0, count - 1);
  // The page scrolls to keep the current row in sight.
  if (QScrollArea* area = page(); area && isVisible()) {
    const auto current = static_cast<std::size_t>(current_);
    const int height = measuredHeight(current);
    if (!compressed()) {
      const QRect now = visualRect(model_->index(current_));
      const QPoint centre = mapTo(area->widget(), now.center());
      area->ensureVisible(centre.x(), centre.y(), 0, now.height() / 2 + kCurrentRowMargin);
    } else {
      // The row's place on the page depends on the page's position: choose the position that
      // shows the row just inside the edge it is beyond.
      const QRect shown = shownRect();
      const int listTop = mapTo(area->widget(), QPoint(0, 0)).y();
      const std::int64_t rowTop = heights_.offset(current);
      const std::int64_t contentTop = contentAt(shown.isEmpty() ? 0 : shown.top());
      const int visible = area->viewport()->height();
      std::optional<std::int64_t> wanted;
      if (rowTop < contentTop + kCurrentRowMargin) {
        wanted = rowTop - kCurrentRowMargin;
      } else if (rowTop + height > contentTop + shown.height() - kCurrentRowMargin) {
        wanted = rowTop + height + kCurrentRowMargin - visible;
      }
      if (wanted) area->verticalScrollBar()->setValue(listTop + topFor(*wanted));
    }
  }
  update(shownRect());
}

void ChangeRowsView::keyPressEvent(QKeyEvent* event) {
  const int count = model_->rowCount();
  if (count == 0) {
    QWidget::keyPressEvent(event);
    return;
  }
  const int row = std::max(current_, 0);
  // About as many rows as a screenful of the page holds, counted from the height of a one-line row.
  const int page = std::max(1, pageHeight() / std::max(1, delegate_->oneLineHeight(width_)) - 1);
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
      QWidget::keyPressEvent(event);
      return;
  }
  event->accept();
}

void ChangeRowsView::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  if (event->reason() == Qt::MouseFocusReason) {
    // A click gives the focus on the press; moving the page then would put another row under the
    // release. The clicked row becomes the current one.
    update(shownRect());
    return;
  }
  if (current_ < 0 && model_->rowCount() > 0) {
    // The first row in sight, so the focus ring shows where the reader is.
    const QRect shown = shownRect();
    const int first = shown.isEmpty() ? -1 : rowAt(shown.top());
    setCurrentRow(first < 0 ? 0 : first);
  } else {
    setCurrentRow(current_);
  }
}

void ChangeRowsView::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update(shownRect());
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

  rows_ = new ChangeRowsView(model_, this);
  rows_->setObjectName(QStringLiteral("changeRows"));
  delegate_ = rows_->delegate();
  delegate_->setToggle([this](std::size_t offset) { toggleExpanded(offset); });
  layout->addWidget(rows_);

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
  connect(model_, &ChangeListModel::filteredChanged, this, &ChangeListView::updateCount);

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
}

void ChangeListView::toggleExpanded(std::size_t offset) {
  model_->toggleExpanded(offset);
  delegate_->forget(offset);
  rows_->rowChanged(offset);
}

void ChangeListView::updateCount() {
  count_->setText(uiText(localizedResource("ui.details.count", "%lld of %lld change(s)",
                                           {static_cast<std::int64_t>(model_->filtered().size()),
                                            static_cast<std::int64_t>(model_->changeCount())})));
}

}  // namespace drevalon

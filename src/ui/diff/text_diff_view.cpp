#include "ui/diff/text_diff_view.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include <QEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QStringList>
#include <QTextLayout>

#include "ui/diff/diff_style.h"
#include "ui/diff/diff_widgets.h"
#include "ui/text_fitting.h"

namespace drevalon {
namespace {

QString qstring(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Layouts kept around; the rows in view and a screenful or two on either side.
constexpr std::size_t kLayoutCacheSize = 600;

}  // namespace

TextDiffRow TextDiffRow::of(const TextDiffPayload::Block& block) {
  TextDiffRow row;
  if (const auto* unchanged = std::get_if<TextDiffPayload::Unchanged>(&block)) {
    row.kind = Kind::unchanged;
    row.text = qstring(unchanged->text);
  } else if (const auto* removed = std::get_if<TextDiffPayload::Removed>(&block)) {
    row.kind = Kind::removed;
    row.text = qstring(removed->text);
  } else if (const auto* added = std::get_if<TextDiffPayload::Added>(&block)) {
    row.kind = Kind::added;
    row.text = qstring(added->text);
  } else if (const auto* modified = std::get_if<TextDiffPayload::Modified>(&block)) {
    row.kind = Kind::modified;
    if (modified->wordOps.empty()) {
      // The word level was skipped for this paragraph: show its new wording, without highlights,
      // rather than an empty box.
      row.text = qstring(modified->new_);
    } else {
      for (const WordOp& op : modified->wordOps) {
        const QString piece = qstring(op.text);
        if (op.kind != WordOp::Kind::equal && !piece.isEmpty()) {
          row.runs.push_back({static_cast<int>(row.text.size()), static_cast<int>(piece.size()), op.kind});
        }
        row.text += piece;
      }
    }
  }
  return row;
}

Qt::LayoutDirection TextDiffView::paragraphDirection(const QString& text, Qt::LayoutDirection window) {
  return strongDirection(text).value_or(window == Qt::RightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
}

TextDiffView::TextDiffView(std::shared_ptr<const TextDiffPayload> payload, QWidget* parent)
    : QAbstractScrollArea(parent), payload_(std::move(payload)) {
  setObjectName(QStringLiteral("textDiffView"));
  setFrameShape(QFrame::NoFrame);
  // The scroll bar stays, so the text's width never flips with it and every row is not
  // estimated again.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setAutoFillBackground(false);
  verticalScrollBar()->setSingleStep(24);
  addPageKeysAndFocusRing(this);
  // Rows are estimated once the view has its width (see resizeEvent).
  heights_.reset(std::vector<std::int64_t>(payload_ ? payload_->blocks.size() : 0, 0));
  measured_.assign(heights_.size(), false);
}

TextDiffView::~TextDiffView() = default;

int TextDiffView::columnWidth() const { return std::max(40, viewport()->width() - 2 * kMargin); }

void TextDiffView::estimateAll() {
  const std::size_t n = payload_ ? payload_->blocks.size() : 0;
  const int width = columnWidth();
  const QFontMetrics metrics(font());
  const double charWidth = std::max(1.0, metrics.averageCharWidth() * 1.0);
  const int lineHeight = metrics.lineSpacing();
  std::vector<std::int64_t> heights(n);
  for (std::size_t i = 0; i < n; ++i) {
    const TextDiffPayload::Block& block = payload_->blocks[i];
    std::size_t length = 0;
    bool boxed = true;
    if (const auto* u = std::get_if<TextDiffPayload::Unchanged>(&block)) {
      length = u->text.size();
      boxed = false;
    } else if (const auto* r = std::get_if<TextDiffPayload::Removed>(&block)) {
      length = r->text.size();
    } else if (const auto* a = std::get_if<TextDiffPayload::Added>(&block)) {
      length = a->text.size();
    } else if (const auto* m = std::get_if<TextDiffPayload::Modified>(&block)) {
      length = std::max(m->old.size(), m->new_.size());
    }
    const int textWidth = boxed ? width - 2 * kBoxPadding : width;
    const double perLine = std::max(1.0, textWidth / charWidth);
    const std::int64_t lines = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(length / perLine)));
    heights[i] = lines * lineHeight + (boxed ? 2 * kBoxPadding : 0) + kSpacing;
  }
  heights_.reset(std::move(heights));
  measured_.assign(n, false);
  layouts_.clear();
  layoutWidth_ = width;
  updateScrollRange();
}

const TextDiffView::LaidOutRow& TextDiffView::layout(int row) {
  auto found = layouts_.find(row);
  if (found != layouts_.end()) return found->second;
  if (layouts_.size() >= kLayoutCacheSize) layouts_.clear();
  TextDiffRow content = TextDiffRow::of(payload_->blocks[static_cast<std::size_t>(row)]);
  // Each line of a paragraph runs in its own direction, that of its first letter, set apart by an
  // embedding, and starts at its own leading edge: English on the left and Arabic on the right, in
  // a window of either direction. A line of digits and signs only follows the paragraph, and a
  // paragraph of them the window. The paragraph's own line ends are kept as line separators: a
  // text layout draws a line feed as nothing, which glued the last word of each line to the first
  // of the next.
  const QStringList lines = content.text.split(QLatin1Char('\n'));
  const Qt::LayoutDirection paragraph = paragraphDirection(content.text, layoutDirection());
  std::vector<Qt::LayoutDirection> directions;
  directions.reserve(static_cast<std::size_t>(lines.size()));
  QString shown;
  shown.reserve(content.text.size() + 2 * lines.size());
  for (const QString& line : lines) {
    directions.push_back(strongDirection(line).value_or(paragraph));
    if (!shown.isEmpty()) shown += QChar::LineSeparator;
    shown += QChar(directions.back() == Qt::RightToLeft ? 0x202B : 0x202A);
    shown += line;
    shown += QChar(0x202C);
  }
  // The marks move the text on: two code units per line before, one before the first letter of
  // its own line. The changed runs are moved with it.
  std::vector<int> lineStarts;  // in the paragraph's own text
  lineStarts.reserve(static_cast<std::size_t>(lines.size()));
  for (int at = 0, i = 0; i < static_cast<int>(lines.size()); ++i) {
    lineStarts.push_back(at);
    at += static_cast<int>(lines[i].size()) + 1;
  }
  auto shownAt = [&lineStarts](int at) {
    const auto line = std::upper_bound(lineStarts.begin(), lineStarts.end(), at) - lineStarts.begin() - 1;
    return at + 2 * static_cast<int>(std::max<std::ptrdiff_t>(0, line)) + 1;
  };
  for (TextDiffRow::Run& run : content.runs) {
    const int end = shownAt(run.start + run.length);
    run.start = shownAt(run.start);
    run.length = end - run.start;
  }
  auto layout = std::make_unique<QTextLayout>(shown, font());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  option.setTextDirection(paragraph);
  // Every line is placed at its own leading edge below (see the end of the layout).
  option.setAlignment(Qt::AlignAbsolute | Qt::AlignLeft);
  layout->setTextOption(option);
  layout->setCacheEnabled(true);
  QList<QTextLayout::FormatRange> formats;
  const QPalette& palette = this->palette();
  if (content.kind == TextDiffRow::Kind::unchanged || content.kind == TextDiffRow::Kind::removed) {
    QTextLayout::FormatRange whole;
    whole.start = 0;
    whole.length = static_cast<int>(shown.size());
    if (content.kind == TextDiffRow::Kind::unchanged) {
      whole.format.setForeground(DiffStyle::color(DiffStyle::Tint::secondary, palette));
    } else {
      whole.format.setFontStrikeOut(true);
    }
    formats.append(whole);
  }
  for (const TextDiffRow::Run& run : content.runs) {
    QTextLayout::FormatRange range;
    range.start = run.start;
    range.length = run.length;
    if (run.kind == WordOp::Kind::insert) {
      range.format.setBackground(DiffStyle::color(DiffStyle::Tint::green, palette, 0.3));
    } else {
      range.format.setBackground(DiffStyle::color(DiffStyle::Tint::red, palette, 0.25));
      range.format.setFontStrikeOut(true);
    }
    formats.append(range);
  }
  layout->setFormats(formats);
  const int width = columnWidth() - (content.boxed() ? 2 * kBoxPadding : 0);
  // The start of each source line in the shown text, to find the direction of a laid-out line.
  std::vector<int> starts(lineStarts.size());
  for (std::size_t i = 0; i < lineStarts.size(); ++i) starts[i] = lineStarts[i] + 2 * static_cast<int>(i);
  layout->beginLayout();
  double y = 0;
  while (true) {
    QTextLine line = layout->createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    const auto source = static_cast<std::size_t>(
        std::upper_bound(starts.begin(), starts.end(), line.textStart()) - starts.begin() - 1);
    const bool right = directions[std::min(source, directions.size() - 1)] == Qt::RightToLeft;
    line.setPosition(QPointF(right ? std::max(0.0, width - line.naturalTextWidth()) : 0, y));
    y += line.height();
  }
  layout->endLayout();
  return layouts_.emplace(row, LaidOutRow{std::move(layout), content.kind, content.runs}).first->second;
}

void TextDiffView::paintNarrowRuns(QPainter& painter, const LaidOutRow& row, QPointF origin) const {
  // Drawn under the text, which then draws its own highlight on top: only the part that widens a
  // narrow run shows.
  for (const TextDiffRow::Run& run : row.runs) {
    const QTextLine line = row.text->lineForTextPosition(run.start);
    if (!line.isValid() || row.text->lineForTextPosition(run.start + run.length).lineNumber() != line.lineNumber()) {
      continue;
    }
    const double from = line.cursorToX(run.start);
    const double to = line.cursorToX(run.start + run.length);
    if (std::abs(to - from) >= kMinimumRunWidth) continue;
    const double middle = (from + to) / 2;
    const QColor color = run.kind == WordOp::Kind::insert ? DiffStyle::color(DiffStyle::Tint::green, palette(), 0.3)
                                                           : DiffStyle::color(DiffStyle::Tint::red, palette(), 0.25);
    painter.fillRect(QRectF(origin.x() + middle - kMinimumRunWidth / 2.0, origin.y() + line.y(), kMinimumRunWidth,
                            line.height()),
                     color);
  }
}

void TextDiffView::measure(int row) {
  if (measured_[static_cast<std::size_t>(row)]) return;
  const LaidOutRow& laidOut = layout(row);
  const bool boxed = laidOut.kind != TextDiffRow::Kind::unchanged;
  const int textHeight = std::max<int>(QFontMetrics(font()).height(),
                                       static_cast<int>(std::ceil(laidOut.text->boundingRect().height())));
  heights_.set(static_cast<std::size_t>(row), textHeight + (boxed ? 2 * kBoxPadding : 0) + kSpacing);
  measured_[static_cast<std::size_t>(row)] = true;
}

void TextDiffView::updateScrollRange() {
  // The content: the margins, the rows, and no spacing after the last one.
  const std::int64_t content =
      2 * kMargin + (heights_.size() > 0 ? heights_.total() - kSpacing : 0);
  const std::int64_t maximum = std::max<std::int64_t>(0, content - viewport()->height());
  QScrollBar* bar = verticalScrollBar();
  bar->setPageStep(std::max(1, viewport()->height()));
  bar->setRange(0, static_cast<int>(std::min<std::int64_t>(maximum, INT_MAX)));
}

std::int64_t TextDiffView::contentOffset() const { return verticalScrollBar()->value(); }

QRect TextDiffView::rowRect(int row) {
  measure(row);
  const std::int64_t top = kMargin + heights_.offset(static_cast<std::size_t>(row)) - contentOffset();
  const int height = static_cast<int>(heights_.height(static_cast<std::size_t>(row)) - kSpacing);
  return {kMargin, static_cast<int>(top), columnWidth(), height};
}

void TextDiffView::scrollToRow(int row) {
  if (row < 0 || row >= rowCount()) return;
  measure(row);
  updateScrollRange();
  verticalScrollBar()->setValue(
      static_cast<int>(std::min<std::int64_t>(kMargin + heights_.offset(static_cast<std::size_t>(row)), INT_MAX)));
}

void TextDiffView::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  painter.setRenderHint(QPainter::Antialiasing);
  const QRect exposed = event->rect();
  if (heights_.size() == 0) return;
  const std::int64_t offset = contentOffset();
  const std::int64_t top = std::max<std::int64_t>(0, offset + exposed.top() - kMargin);
  std::size_t row = heights_.rowAt(top);
  const std::int64_t bottom = offset + exposed.bottom();
  bool changed = false;
  while (row < heights_.size()) {
    const std::int64_t rowTop = kMargin + heights_.offset(row);
    if (rowTop > bottom) break;
    if (!measured_[row]) {
      measure(static_cast<int>(row));
      changed = true;
    }
    const LaidOutRow& laidOut = layout(static_cast<int>(row));
    QTextLayout* text = laidOut.text.get();
    const bool boxed = laidOut.kind != TextDiffRow::Kind::unchanged;
    const int height = static_cast<int>(heights_.height(row) - kSpacing);
    const QRectF box(kMargin, static_cast<double>(rowTop - offset), columnWidth(), height);
    if (boxed) {
      DiffStyle::Tint tint = DiffStyle::Tint::orange;
      double opacity = 0.1;
      switch (laidOut.kind) {
        case TextDiffRow::Kind::removed: tint = DiffStyle::Tint::red; opacity = 0.12; break;
        case TextDiffRow::Kind::added: tint = DiffStyle::Tint::green; opacity = 0.12; break;
        default: break;
      }
      painter.fillPath(DiffStyle::roundedRect(box, 8), DiffStyle::color(tint, palette(), opacity));
      const QPointF origin = box.topLeft() + QPointF(kBoxPadding, kBoxPadding);
      paintNarrowRuns(painter, laidOut, origin);
      text->draw(&painter, origin);
    } else {
      text->draw(&painter, box.topLeft());
    }
    ++row;
  }
  if (changed) updateScrollRange();
}

void TextDiffView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  if (columnWidth() != layoutWidth_) {
    // Keep the row at the top where it is while the rows are measured again for the new width.
    // Before the first estimate every row is 0 high, so there is no row to keep: the view opens
    // at the top. At the top it stays at the top.
    std::size_t anchor = 0;
    if (layoutWidth_ >= 0 && heights_.size() > 0 && contentOffset() > 0) {
      anchor = heights_.rowAt(std::max<std::int64_t>(0, contentOffset() - kMargin));
    }
    estimateAll();
    if (anchor > 0) {
      scrollToRow(static_cast<int>(anchor));
    } else {
      verticalScrollBar()->setValue(0);
    }
  } else {
    updateScrollRange();
  }
}

void TextDiffView::scrollContentsBy(int, int) { viewport()->update(); }

void TextDiffView::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange ||
      event->type() == QEvent::LayoutDirectionChange) {
    estimateAll();
    viewport()->update();
  }
}

}  // namespace drevalon

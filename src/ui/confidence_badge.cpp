#include "ui/confidence_badge.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include "ui/app_language.h"
#include "ui/system_colors.h"
#include "ui/theme.h"

namespace drevalon {

namespace {
constexpr int kBadgePadH = 7;
constexpr int kBadgePadV = 2;
}  // namespace

ConfidenceBadge::ConfidenceBadge(Confidence confidence, QWidget* parent)
    : QWidget(parent), confidence_(confidence), text_(uiText(label(confidence))) {
  setObjectName(QStringLiteral("confidenceBadge"));
  setProperty("tint", QString::fromLatin1(colorName(confidence)));
  setProperty("fillOpacity", fillOpacity);
  setAccessibleName(text_);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

const char* ConfidenceBadge::colorName(Confidence confidence) {
  switch (confidence) {
    case Confidence::possible: return "gray";
    case Confidence::likely: return "orange";
    case Confidence::certain: return "green";
  }
  return "gray";
}

QFont ConfidenceBadge::font() {
  QFont font = Theme::font(Theme::TextStyle::caption);
  font.setWeight(QFont::Medium);
  return font;
}

QSize ConfidenceBadge::size(const QString& text) {
  QFontMetrics metrics(font());
  return QSize(metrics.horizontalAdvance(text) + 2 * kBadgePadH, metrics.height() + 2 * kBadgePadV);
}

QSize ConfidenceBadge::sizeHint() const { return size(text_); }

void ConfidenceBadge::paint(QPainter& painter, QPointF at, const QString& text, Confidence confidence,
                            const QPalette& palette) {
  const QSize box = size(text);
  const QRectF rect(at, QSizeF(box));
  const QColor color = systemColor(colorName(confidence), palette);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath capsule;
  capsule.addRoundedRect(rect, rect.height() / 2, rect.height() / 2);
  const QColor tint = withOpacity(color, fillOpacity);
  painter.fillPath(capsule, tint);
  painter.setFont(font());
  // The word is the badge's colour, made as dark (or, in a dark theme, as light) as it takes to be
  // read on the tinted capsule. Its letters are small and thin, so smoothing paints even their
  // cores a little paler than the pen: the pen aims above the 4.5:1 the eye needs.
  painter.setPen(Theme::readableOn(color, Theme::paintedOver(tint, palette.color(QPalette::Window)), 6.0));
  painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, text);
  painter.restore();
}

void ConfidenceBadge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QSize box = size(text_);
  paint(painter, QPointF(0, (height() - box.height()) / 2.0), text_, confidence_, palette());
}

}  // namespace drevalon

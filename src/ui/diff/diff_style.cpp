/*
 * Turns each tint into a colour: the four hierarchical tints are the palette's window text with a
 * fixed alpha, and the four change tints are fixed RGB values. Either alpha is then multiplied by
 * the caller's opacity. The other helpers are stateless geometry and text functions that the
 * difference views share.
 */
#include "ui/diff/diff_style.h"

#include <algorithm>

namespace drevalon {

QColor DiffStyle::color(Tint tint, const QPalette& palette, double opacity) {
  QColor base;
  double alpha = 1.0;
  switch (tint) {
    case Tint::primary: base = palette.color(QPalette::WindowText); break;
    case Tint::secondary: base = palette.color(QPalette::WindowText); alpha = 0.55; break;
    case Tint::tertiary: base = palette.color(QPalette::WindowText); alpha = 0.30; break;
    case Tint::quaternary: base = palette.color(QPalette::WindowText); alpha = 0.18; break;
    case Tint::red: base = QColor(0xd7, 0x3a, 0x31); break;
    case Tint::green: base = QColor(0x2a, 0x9d, 0x4a); break;
    case Tint::orange: base = QColor(0xe0, 0x82, 0x0c); break;
    case Tint::purple: base = QColor(0x94, 0x4d, 0xcc); break;
  }
  // Example: secondary at opacity 0.4 gets alpha 0.55 × 0.4 = 0.22. The clamp keeps an opacity
  // above 1 from pushing any tint past solid.
  base.setAlphaF(static_cast<float>(std::clamp(alpha * opacity, 0.0, 1.0)));
  return base;
}

const char* DiffStyle::name(Tint tint) {
  switch (tint) {
    case Tint::primary: return "primary";
    case Tint::secondary: return "secondary";
    case Tint::tertiary: return "tertiary";
    case Tint::quaternary: return "quaternary";
    case Tint::red: return "red";
    case Tint::green: return "green";
    case Tint::orange: return "orange";
    case Tint::purple: return "purple";
  }
  return "primary";
}

QPainterPath DiffStyle::roundedRect(const QRectF& rect, double radius) {
  QPainterPath path;
  path.addRoundedRect(rect, radius, radius);
  return path;
}

QSizeF DiffStyle::fitted(QSizeF content, QSizeF bounds) {
  if (content.width() <= 0 || content.height() <= 0 || bounds.width() <= 0 || bounds.height() <= 0) return {};
  // The smaller of the two ratios keeps both sides inside bounds. Content of 400×200 in bounds of
  // 100×100 gives min(0.25, 0.5) = 0.25, so 100×50. Small content is scaled up the same way.
  const double scale = std::min(bounds.width() / content.width(), bounds.height() / content.height());
  return {content.width() * scale, content.height() * scale};
}

QRectF DiffStyle::fittedRect(QSizeF content, const QRectF& bounds) {
  const QSizeF size = fitted(content, bounds.size());
  return {bounds.x() + (bounds.width() - size.width()) / 2, bounds.y() + (bounds.height() - size.height()) / 2,
          size.width(), size.height()};
}

QString DiffStyle::sizeText(long long width, long long height) {
  return QStringLiteral("%1 \u00D7 %2").arg(width).arg(height);
}

}  // namespace drevalon

// The change colours of the difference views and a few drawing helpers they share.
//
// Additions are green, removals red, edits orange, moves and renames purple, unchanged rows grey
// (the secondary style). A widget that shows a tint carries its name in the "tint" property, so
// tests check the role, not the pixels.
//
//   painter.fillPath(path, DiffStyle::color(DiffStyle::Tint::green, palette(), 0.12));
#pragma once

#include <QColor>
#include <QPalette>
#include <QPainterPath>
#include <QRectF>
#include <QString>

class QPainter;

namespace drevalon {

struct DiffStyle {
  enum class Tint { primary, secondary, tertiary, quaternary, red, green, orange, purple };

  // The colour of a tint in `palette`, at `opacity` (1 = solid). The hierarchical styles are the
  // window text at 55 %, 30 % and 18 %, times `opacity`.
  static QColor color(Tint tint, const QPalette& palette, double opacity = 1.0);
  static const char* name(Tint tint);

  // A rounded rectangle with the given corner radius.
  static QPainterPath roundedRect(const QRectF& rect, double radius);

  // The size that fits `content` into `bounds` keeping its aspect ratio (empty for an empty
  // content or bounds).
  static QSizeF fitted(QSizeF content, QSizeF bounds);
  // That size, centred in `bounds`.
  static QRectF fittedRect(QSizeF content, const QRectF& bounds);

  // "W × H" with the multiplication sign U+00D7.
  static QString sizeText(long long width, long long height);

  DiffStyle() = delete;
};

}  // namespace drevalon

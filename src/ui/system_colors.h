// The named colours of the interface (green, orange, red, blue, purple, teal, gray, yellow) in a
// light and a dark variant, chosen by the palette's window colour. Widgets that use one carry its
// name in the dynamic property "tint", so tests check the name rather than pixels.
//
//   QColor green = systemColor("green", widget->palette());
#pragma once

#include <QColor>
#include <QPalette>

namespace drevalon {

// The named colour for `palette` (dark variant when the window colour is dark). An unknown name
// gives the palette's text colour.
QColor systemColor(const char* name, const QPalette& palette);
// `color` with its alpha multiplied by `opacity`.
QColor withOpacity(QColor color, double opacity);

}  // namespace drevalon

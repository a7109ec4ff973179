/*
 * Maps a colour name to a fixed light or dark RGB from a table, choosing the variant by the
 * palette's window colour, and scales a colour's alpha; unknown names fall back to the palette's
 * text colour.
 */
#include "ui/system_colors.h"

#include <cstring>

namespace drevalon {

namespace {

struct NamedColor {
  const char* name;
  QRgb light;
  QRgb dark;
};

constexpr NamedColor kColors[] = {
    {"red", qRgb(0xd7, 0x3a, 0x31), qRgb(0xff, 0x5f, 0x57)},
    {"orange", qRgb(0xd9, 0x7a, 0x00), qRgb(0xff, 0x9f, 0x0a)},
    {"yellow", qRgb(0xc9, 0x9a, 0x00), qRgb(0xff, 0xd6, 0x0a)},
    {"green", qRgb(0x2e, 0x9d, 0x44), qRgb(0x32, 0xd7, 0x4b)},
    {"teal", qRgb(0x1f, 0x8f, 0xa3), qRgb(0x5a, 0xc8, 0xd8)},
    {"blue", qRgb(0x1f, 0x6f, 0xd6), qRgb(0x3b, 0x8e, 0xff)},
    {"purple", qRgb(0x8e, 0x44, 0xc4), qRgb(0xbf, 0x5a, 0xf2)},
    {"gray", qRgb(0x7c, 0x7c, 0x82), qRgb(0x98, 0x98, 0x9d)},
};

}  // namespace

QColor systemColor(const char* name, const QPalette& palette) {
  // A window colour with lightness under 0.5 counts as dark; lightness 0.2, for example, picks
  // each entry's dark value.
  const bool dark = palette.color(QPalette::Window).lightnessF() < 0.5;
  for (const NamedColor& entry : kColors) {
    if (std::strcmp(entry.name, name) == 0) return QColor(dark ? entry.dark : entry.light);
  }
  return palette.color(QPalette::WindowText);
}

QColor withOpacity(QColor color, double opacity) {
  color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
  return color;
}

}  // namespace drevalon

#include "ui/theme.h"

#include <cmath>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QSvgRenderer>

namespace drevalon {

QFont Theme::font(TextStyle style) {
  QFont font = QApplication::font();
  int pixels = 13;
  bool bold = false;
  switch (style) {
    case TextStyle::largeTitle: pixels = 26; break;
    case TextStyle::title: pixels = 22; break;
    case TextStyle::title2: pixels = 17; break;
    case TextStyle::title3: pixels = 15; break;
    case TextStyle::headline: pixels = 13; bold = true; break;
    case TextStyle::body: pixels = 13; break;
    case TextStyle::callout: pixels = 12; break;
    case TextStyle::caption: pixels = 10; break;
  }
  font.setPixelSize(pixels);
  if (bold) font.setWeight(QFont::DemiBold);
  return font;
}

QColor Theme::color(Role role, const QPalette& palette) {
  QColor text = palette.color(QPalette::WindowText);
  switch (role) {
    case Role::primary:
      return text;
    case Role::secondary:
      text.setAlphaF(0.55f);
      return text;
    case Role::tertiary:
      text.setAlphaF(0.30f);
      return text;
    case Role::accent:
      return palette.color(QPalette::Highlight);
    case Role::red:
      return QColor(0xd7, 0x3a, 0x31);
  }
  return text;
}

const char* Theme::roleName(Role role) {
  switch (role) {
    case Role::primary: return "primary";
    case Role::secondary: return "secondary";
    case Role::tertiary: return "tertiary";
    case Role::accent: return "accent";
    case Role::red: return "red";
  }
  return "primary";
}

namespace {

QString symbolPath(const QString& symbol) { return QStringLiteral(":/symbols/%1.svg").arg(symbol); }

}  // namespace

bool Theme::hasSymbol(const QString& symbol) { return QFile::exists(symbolPath(symbol)); }

QPixmap Theme::symbolPixmap(const QString& symbol, int size, const QColor& color, qreal devicePixelRatio) {
  const int device = qMax(1, qRound(size * devicePixelRatio));
  QPixmap pixmap(device, device);
  pixmap.fill(Qt::transparent);
  QSvgRenderer renderer(symbolPath(symbol));
  if (renderer.isValid()) {
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, device, device));
    // The drawings are black; the colour replaces them where they are drawn.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRect(0, 0, device, device), color);
  }
  pixmap.setDevicePixelRatio(devicePixelRatio);
  return pixmap;
}

QIcon Theme::symbolIcon(const QString& symbol, const QColor& color) {
  QIcon icon;
  for (int size : {16, 24, 32, 48}) icon.addPixmap(symbolPixmap(symbol, size, color));
  return icon;
}

namespace {

double luminance(const QColor& color) {
  auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  const QColor rgb = color.toRgb();
  return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

}  // namespace

double Theme::contrast(const QColor& a, const QColor& b) {
  double la = luminance(a);
  double lb = luminance(b);
  if (la < lb) std::swap(la, lb);
  return (la + 0.05) / (lb + 0.05);
}

QColor Theme::prominentFill(const QPalette& palette) {
  QColor fill = palette.color(QPalette::Highlight);
  const QColor text = palette.color(QPalette::HighlightedText);
  const bool lightText = luminance(text) > luminance(fill);
  for (int step = 0; step < 40 && contrast(fill, text) < 4.5; ++step) {
    // Lightness moves in small steps, so the hue stays the accent's.
    float h = 0, s = 0, l = 0, alpha = 1;
    fill.getHslF(&h, &s, &l, &alpha);
    l = lightText ? std::max(0.0f, l - 0.025f) : std::min(1.0f, l + 0.025f);
    fill = QColor::fromHslF(h < 0 ? 0 : h, s, l, alpha);
  }
  return fill;
}

void Theme::makeProminent(QWidget* button) {
  QPalette palette = button->palette();
  // Prominent while it can act; a disabled button looks like any disabled button.
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    QPalette groupPalette = palette;
    groupPalette.setCurrentColorGroup(group);
    palette.setColor(group, QPalette::Button, prominentFill(groupPalette));
    palette.setColor(group, QPalette::ButtonText, groupPalette.color(QPalette::HighlightedText));
  }
  button->setPalette(palette);
  button->setProperty("prominent", true);
}

bool Theme::isDirectional(const QString& symbol) {
  // Symbols that point along the reading direction: a right-to-left window shows them mirrored.
  return symbol == QLatin1String("arrow.right") || symbol == QLatin1String("chevron.right") ||
         symbol == QLatin1String("arrow.uturn.backward");
}

void Theme::setSymbol(QWidget* widget, const QString& symbol, int size, Role role) {
  widget->setProperty("symbol", symbol);
  widget->setProperty("tint", QString::fromLatin1(roleName(role)));
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    QPixmap pixmap = symbolPixmap(symbol, size, color(role, label->palette()), label->devicePixelRatioF());
    label->setPixmap(isDirectional(symbol) && label->isRightToLeft() ? pixmap.transformed(QTransform().scale(-1, 1)) : pixmap);
    label->setFixedSize(size, size);
  }
}

}  // namespace drevalon

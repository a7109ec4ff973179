#include "ui/theme.h"

#include <cmath>

#include <QApplication>
#include <QCoreApplication>
#include <QPointer>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStyleOption>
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

namespace {

// Paints the bevel of prominent buttons: a flat fill in the button colour, no gradient, so the
// text keeps the contrast its colours were chosen for; focus is a ring in the text colour inset in
// the fill, so it reads against the fill as well as the text does, and the fill's edge against
// the window stays as it is. A disabled button is left to the application's style.
class ProminentStyle : public QProxyStyle {
 public:
  ProminentStyle() { setObjectName(QStringLiteral("prominentStyle")); }

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    if (element == CE_PushButtonBevel && paintsFlat(option, widget)) {
      const QColor text = option->palette.color(QPalette::ButtonText);
      QColor fill = option->palette.color(QPalette::Button);
      // Hovered and pressed move the fill away from the text, so they only gain contrast.
      if (option->state & (State_Sunken | State_On)) {
        fill = awayFrom(fill, text, 118);
      } else if (option->state & State_MouseOver) {
        fill = awayFrom(fill, text, 108);
      }
      painter->save();
      painter->setRenderHint(QPainter::Antialiasing);
      const QRectF box = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
      QPainterPath shape;
      shape.addRoundedRect(box, 5, 5);
      painter->fillPath(shape, fill);
      if (option->state & State_HasFocus) {
        painter->setPen(QPen(text, 2.0));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(box.adjusted(2.5, 2.5, -2.5, -2.5), 3, 3);
      }
      painter->restore();
      return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
  }

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    // The ring is drawn with the bevel; the base style's own focus frame would be in the accent.
    if (element == PE_FrameFocusRect && paintsFlat(option, widget)) return;
    QProxyStyle::drawPrimitive(element, option, painter, widget);
  }

 private:
  static QColor awayFrom(const QColor& fill, const QColor& text, int factor) {
    const QColor darker = fill.darker(factor);
    return Theme::contrast(darker, text) > Theme::contrast(fill, text) ? darker : fill.lighter(factor);
  }

  static bool paintsFlat(const QStyleOption* option, const QWidget* widget) {
    return widget != nullptr && widget->property("prominent").toBool() && (option->state & State_Enabled);
  }
};

QStyle* prominentStyle() {
  // One for the application, made on first use so it wraps the style then in force.
  static QPointer<ProminentStyle> style;
  if (style.isNull()) {
    style = new ProminentStyle;
    style->setParent(QCoreApplication::instance());
  }
  return style.data();
}

}  // namespace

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
  button->setStyle(prominentStyle());
}

QColor Theme::paintedOver(const QColor& top, const QColor& base) {
  const QColor over = top.toRgb();
  const QColor under = base.toRgb();
  const float a = over.alphaF();
  return QColor::fromRgbF(over.redF() * a + under.redF() * (1 - a), over.greenF() * a + under.greenF() * (1 - a),
                          over.blueF() * a + under.blueF() * (1 - a));
}

QColor Theme::readableOn(const QColor& text, const QColor& background, double ratio) {
  const QColor base = background.toRgb();
  QColor painted = paintedOver(text, base);
  const bool darker = luminance(painted) <= luminance(base) && luminance(base) > 0.18;
  for (int step = 0; step < 60 && contrast(painted, base) < ratio; ++step) {
    float h = 0, s = 0, l = 0, alpha = 1;
    painted.getHslF(&h, &s, &l, &alpha);
    l = darker ? std::max(0.0f, l - 0.02f) : std::min(1.0f, l + 0.02f);
    painted = QColor::fromHslF(h < 0 ? 0 : h, s, l);
  }
  return painted;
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

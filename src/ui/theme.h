// The look shared by every screen: text styles in pixel sizes, colour roles and the bundled
// symbol icons.
//
// Symbols are our own SVG drawings, named by their symbol names ("doc.text", "folder"), drawn in a
// colour role. Widgets that show a symbol or a colour role carry it in the dynamic properties
// "symbol" and "tint", so tests can check the role without reading pixels.
//
//   label->setPixmap(Theme::symbolPixmap("folder", 34, Theme::color(Theme::Role::primary, label->palette())));
//   label->setFont(Theme::font(Theme::TextStyle::headline));
#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPalette>
#include <QPixmap>
#include <QString>

class QWidget;

namespace drevalon {

struct Theme {
  enum class TextStyle { largeTitle, title, title2, title3, headline, body, callout, caption };
  enum class Role { primary, secondary, tertiary, accent, red };

  // The font of a text style, based on the application font, sized in pixels.
  static QFont font(TextStyle style);
  // The colour of a role in `palette`: primary is the window text, secondary and tertiary are it
  // at 55 % and 30 %, accent is the highlight.
  static QColor color(Role role, const QPalette& palette);
  static const char* roleName(Role role);

  // The bundled symbol drawn at `size` pixels (logical) in `color`. An unknown name gives an empty
  // pixmap of that size.
  static QPixmap symbolPixmap(const QString& symbol, int size, const QColor& color, qreal devicePixelRatio = 1.0);
  static QIcon symbolIcon(const QString& symbol, const QColor& color);
  // True when the symbol is bundled.
  static bool hasSymbol(const QString& symbol);

  // Shows `symbol` in `role` on a label-like widget: sets the pixmap (for QLabel) and the
  // "symbol" and "tint" properties.
  static void setSymbol(QWidget* label, const QString& symbol, int size, Role role);
  // Whether a symbol points along the reading direction (mirrored in a right-to-left window).
  static bool isDirectional(const QString& symbol);

  // The contrast ratio of two opaque colours (1 to 21), by relative luminance.
  static double contrast(const QColor& a, const QColor& b);
  // The accent fill of a prominent button: the highlight colour, darkened (or, under dark text,
  // lightened) until the button's text on it reaches a contrast of at least 4.5:1.
  static QColor prominentFill(const QPalette& palette);
  // Gives `button` the prominent look: accent fill, highlighted text, while it is enabled. The
  // fill is painted flat, exactly the colour measured above (a gradient would lighten it), and
  // keyboard focus shows as a ring in the text colour inside the fill.
  static void makeProminent(QWidget* button);
  // `text` (which may be translucent) as painted on the opaque `background`, its lightness moved
  // away from the background's until the two reach a contrast of at least `ratio`.
  static QColor readableOn(const QColor& text, const QColor& background, double ratio = 4.5);
  // The opaque colour that `top` (which may be translucent) paints over the opaque `base`.
  static QColor paintedOver(const QColor& top, const QColor& base);

  Theme() = delete;
};

}  // namespace drevalon

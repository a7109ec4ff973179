// The animated pictures of the intro pages, drawn with plain shapes.
//
// Each picture is a pure function of (page kind, width, height, time): `introDisplayList` returns
// the shapes to draw in order, each filled or stroked in a colour role at an opacity, and
// `paintDisplayList` draws such a list with QPainter. `IntroIllustration` is the widget that shows
// one picture and redraws it every 16 ms while it is visible.
//
//   DisplayList list = introDisplayList(IntroPageKind::verdict, 380, 170, 12.3);
//   paintDisplayList(painter, list, widget->palette());
//   auto* picture = new IntroIllustration(IntroPageKind::drop);
//
// Time t is in seconds since 1 January 2001; a cycle of period P uses the phase fmod(t, P) / P.
// Lengths are in points; dash patterns and dash phases are in points too (the painter adapter
// converts them to Qt's units of pen widths).
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QPainter>
#include <QPalette>
#include <QPointF>
#include <QRectF>
#include <QTimer>
#include <QWidget>

namespace drevalon {

// The pages of the intro, by raw value.
enum class IntroPageKind { drop = 0, verdict = 1, details = 2, finder = 3, commandLine = 4 };

// The kind with this raw value; none outside 0 to 4.
std::optional<IntroPageKind> introPageKind(int rawValue);

namespace intro {

// Colour roles: primary, secondary and accent follow the palette; the others are fixed colours.
enum class ColorRole { primary, secondary, accent, red, yellow, green, blue, white };

const char* colorRoleName(ColorRole role);
QColor colorOf(ColorRole role, const QPalette& palette);

struct Stroke {
  double width = 1;
  Qt::PenCapStyle cap = Qt::FlatCap;
  Qt::PenJoinStyle join = Qt::MiterJoin;
  double miterLimit = 10;
  std::vector<double> dashes;  // on, off, ... in points; empty for a solid line
  double dashPhase = 0;        // in points

  bool operator==(const Stroke&) const = default;
};

struct Shape {
  enum class Kind { roundedRect, ellipse, rect, lines };
  Kind kind = Kind::rect;
  QRectF rect;                                   // roundedRect, ellipse, rect
  double radius = 0;                             // roundedRect
  std::vector<std::vector<QPointF>> polylines;   // lines: open polylines of one path

  static Shape roundedRect(QRectF rect, double radius) { return {Kind::roundedRect, rect, radius, {}}; }
  static Shape ellipse(QRectF rect) { return {Kind::ellipse, rect, 0, {}}; }
  static Shape plainRect(QRectF rect) { return {Kind::rect, rect, 0, {}}; }
  static Shape lines(std::vector<std::vector<QPointF>> polylines) { return {Kind::lines, {}, 0, std::move(polylines)}; }
};

struct DrawCommand {
  enum class Op { fill, stroke, setLayerOpacity };
  Op op = Op::fill;
  Shape shape;
  ColorRole color = ColorRole::primary;
  double opacity = 1;     // of the colour; for setLayerOpacity, the opacity of what follows
  Stroke stroke;          // stroke only
  // A sign that reads the same in every direction (a tick), drawn about this x: a mirror moves it
  // to the mirrored place without turning it round.
  std::optional<double> uprightAbout;
};

using DisplayList = std::vector<DrawCommand>;

// The part of an open polyline from `from` to `to`, as fractions (0 to 1) of its whole length.
std::vector<QPointF> trimPolyline(const std::vector<QPointF>& points, double from, double to);

// The phase of time t in a cycle of `period` seconds: fmod(t, period) / period.
double cyclePhase(double t, double period);

// The Qt pen of a stroke in `color`: dashes and dash phase in units of the pen width.
QPen qtPen(const Stroke& stroke, const QColor& color);

}  // namespace intro

namespace intro {
// The list drawn in a mirror about the vertical middle of a canvas `w` points wide; upright signs
// move to their mirrored places unturned.
DisplayList mirrored(DisplayList list, double w);
// Whether the picture of `kind` follows the reading direction. The terminal does not: a command
// line is typed left to right in every language.
bool followsReadingDirection(IntroPageKind kind);
}  // namespace intro

// The picture of `kind` on a canvas of w × h points at time t. In a right-to-left window the
// pictures that show an order (Before then After, a list and its menu, a card's badge then its
// lines) are mirrored; they hold no text, only bars that stand for it.
intro::DisplayList introDisplayList(IntroPageKind kind, double w, double h, double t,
                                    Qt::LayoutDirection direction = Qt::LeftToRight);

// Draws a display list with antialiasing; leaves the painter as it found it.
void paintDisplayList(QPainter& painter, const intro::DisplayList& list, const QPalette& palette);

// Seconds since 1 January 2001 from the system clock.
double introClockNow();

class IntroIllustration : public QWidget {
  Q_OBJECT

 public:
  using Clock = std::function<double()>;

  explicit IntroIllustration(IntroPageKind kind, QWidget* parent = nullptr, Clock clock = introClockNow);

  IntroPageKind kind() const { return kind_; }
  // The frame timer runs only while the picture is visible.
  bool isAnimating() const { return timer_.isActive(); }

  static constexpr int frameIntervalMs = 16;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  IntroPageKind kind_;
  Clock clock_;
  QTimer timer_;
};

}  // namespace drevalon

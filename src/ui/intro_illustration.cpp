/*
 * Draws the intro pages' animated pictures as data first. For a page kind, a size and a time in
 * seconds, a draw function fills a Builder with a DisplayList of fill, stroke and layer-opacity
 * commands over shapes and colour roles. paintDisplayList then replays that list on a QPainter.
 * Right-to-left layouts get the left-to-right list mirrored, except on the command-line page.
 * IntroIllustration repaints from a timer that runs only while it is shown, taking the time from
 * its clock or from introClockNow.
 */
#include "ui/intro_illustration.h"

#include <algorithm>
#include <cmath>

#include <QDateTime>
#include <QPaintEvent>
#include <QPainterPath>

#include "ui/theme.h"

namespace drevalon {

// Only 0 to 4 map to page kinds, the five introDisplayList handles; anything else gives none.
std::optional<IntroPageKind> introPageKind(int rawValue) {
  if (rawValue < 0 || rawValue > 4) return std::nullopt;
  return static_cast<IntroPageKind>(rawValue);
}

namespace intro {

// The final return covers a value outside the enum, which the switch does not name.
const char* colorRoleName(ColorRole role) {
  switch (role) {
    case ColorRole::primary: return "primary";
    case ColorRole::secondary: return "secondary";
    case ColorRole::accent: return "accent";
    case ColorRole::red: return "red";
    case ColorRole::yellow: return "yellow";
    case ColorRole::green: return "green";
    case ColorRole::blue: return "blue";
    case ColorRole::white: return "white";
  }
  return "primary";
}

// The first three roles follow the palette through Theme; the rest are fixed colours that stay the
// same in any palette. An unnamed value falls back to the window text colour.
QColor colorOf(ColorRole role, const QPalette& palette) {
  switch (role) {
    case ColorRole::primary: return Theme::color(Theme::Role::primary, palette);
    case ColorRole::secondary: return Theme::color(Theme::Role::secondary, palette);
    case ColorRole::accent: return Theme::color(Theme::Role::accent, palette);
    case ColorRole::red: return QColor(0xE5, 0x48, 0x3F);
    case ColorRole::yellow: return QColor(0xF0, 0xB9, 0x2C);
    case ColorRole::green: return QColor(0x3A, 0xB0, 0x55);
    case ColorRole::blue: return QColor(0x2F, 0x7B, 0xEA);
    case ColorRole::white: return QColor(Qt::white);
  }
  return palette.color(QPalette::WindowText);
}

// Returns the stretch of the polyline between two fractions of its total length. For points (0,0),
// (10,0), (10,10) the total is 20, so 0 to 0.75 means 0 to 15 along it. The first segment adds
// (0,0) and (10,0), and the second adds the point halfway along it, (10,5), then stops.
std::vector<QPointF> trimPolyline(const std::vector<QPointF>& points, double from, double to) {
  from = std::clamp(from, 0.0, 1.0);
  to = std::clamp(to, 0.0, 1.0);
  // Fewer than two points, or an empty or reversed range after clamping, gives no line.
  if (points.size() < 2 || to <= from) return {};
  double total = 0;
  for (std::size_t i = 1; i < points.size(); ++i) total += QLineF(points[i - 1], points[i]).length();
  // All points in one place give zero length; returning here avoids dividing by it.
  if (total <= 0) return {};
  const double start = from * total;
  const double end = to * total;
  std::vector<QPointF> result;
  double walked = 0;
  for (std::size_t i = 1; i < points.size(); ++i) {
    const QPointF a = points[i - 1];
    const QPointF b = points[i];
    const double length = QLineF(a, b).length();
    const double segmentStart = walked;
    const double segmentEnd = walked + length;
    walked = segmentEnd;
    // Zero-length segments are skipped so at() never divides by zero, as are segments wholly
    // before the start or after the end.
    if (length <= 0 || segmentEnd < start || segmentStart > end) continue;
    auto at = [&](double distance) { return a + (b - a) * ((distance - segmentStart) / length); };
    // The start point is added only once, on the first overlapping segment; later segments add
    // only their end.
    if (result.empty()) result.push_back(at(std::max(start, segmentStart)));
    result.push_back(at(std::min(end, segmentEnd)));
    if (segmentEnd >= end) break;
  }
  if (result.size() < 2) return {};
  return result;
}

// The fraction of the current period: t = 9 with period 4 gives 0.25. For negative t, fmod is
// negative, so the phase is too.
double cyclePhase(double t, double period) { return std::fmod(t, period) / period; }

QPen qtPen(const Stroke& stroke, const QColor& color) {
  QPen pen(QBrush(color), stroke.width, Qt::SolidLine, stroke.cap, stroke.join);
  pen.setMiterLimit(stroke.miterLimit);
  // Dashes are applied only for a positive width, because each length is divided by it.
  if (!stroke.dashes.empty() && stroke.width > 0) {
    // Qt measures dash patterns and their offset in pen widths.
    QList<qreal> pattern;
    for (double dash : stroke.dashes) pattern << dash / stroke.width;
    // Qt expects dash and gap pairs, so an odd list repeats its last entry. With width 2, {7, 5}
    // becomes {3.5, 2.5} and {7} becomes {3.5, 3.5}.
    if (pattern.size() % 2 == 1) pattern << pattern.back();
    pen.setDashPattern(pattern);
    pen.setDashOffset(stroke.dashPhase / stroke.width);
  }
  return pen;
}

namespace {

Stroke plainStroke(double width) {
  Stroke stroke;
  stroke.width = width;
  return stroke;
}

Stroke roundStroke(double width) {
  Stroke stroke;
  stroke.width = width;
  stroke.cap = Qt::RoundCap;
  stroke.join = Qt::RoundJoin;
  return stroke;
}

Stroke dashedStroke(double width, std::vector<double> dashes, double phase) {
  Stroke stroke;
  stroke.width = width;
  stroke.dashes = std::move(dashes);
  stroke.dashPhase = phase;
  return stroke;
}

// Collects commands in drawing order. strokeUpright tags the last stroke with a centre, so
// mirroring moves that stroke instead of flipping it.
class Builder {
 public:
  void fill(Shape shape, ColorRole color, double opacity = 1) {
    // The fields follow DrawCommand's order: op, shape, colour, opacity, stroke, upright centre.
    list.push_back({DrawCommand::Op::fill, std::move(shape), color, opacity, {}, std::nullopt});
  }
  void stroke(Shape shape, ColorRole color, double opacity, Stroke stroke) {
    list.push_back({DrawCommand::Op::stroke, std::move(shape), color, opacity, std::move(stroke), std::nullopt});
  }
  void strokeUpright(Shape shape, ColorRole color, double opacity, Stroke stroke, double centreX) {
    this->stroke(std::move(shape), color, opacity, std::move(stroke));
    list.back().uprightAbout = centreX;
  }
  // Only the opacity of this command is used; paintDisplayList ignores its shape and colour.
  void layerOpacity(double opacity) {
    list.push_back({DrawCommand::Op::setLayerOpacity, {}, ColorRole::primary, opacity, {}, std::nullopt});
  }

  DisplayList list;
};

// Runs a 4-second cycle. p reaches 1 at 35% of the cycle, and e is a cubic ease-out of p, so the
// documents land after 1.4 seconds and rest until the cycle restarts. At t = 0.7, f = 0.175, p =
// 0.5 and e = 0.875.
void drawDrop(Builder& b, double w, double h, double t) {
  const double f = cyclePhase(t, 4);
  const double p = std::min(f / 0.35, 1.0);
  const double e = 1 - std::pow(1 - p, 3);
  const QRectF wells[2] = {QRectF(0.08 * w, 0.3 * h, 0.32 * w, 0.62 * h), QRectF(0.6 * w, 0.3 * h, 0.32 * w, 0.62 * h)};
  for (const QRectF& well : wells) {
    // The dash phase grows with t, so the dashes march along the outline at 14 units a second.
    b.stroke(Shape::roundedRect(well, 14), ColorRole::secondary, 0.5, dashedStroke(2, {7, 5}, 14 * t));
  }
  const double cy = 0.61 * h;
  Stroke arrow = plainStroke(2);
  arrow.cap = Qt::RoundCap;
  b.stroke(Shape::lines({{QPointF(0.45 * w, cy), QPointF(0.55 * w, cy)},
                         {QPointF(0.52 * w, cy - 7), QPointF(0.55 * w, cy), QPointF(0.52 * w, cy + 7)}}),
           ColorRole::secondary, 1, arrow);
  const ColorRole colors[2] = {ColorRole::blue, ColorRole::green};
  for (int side = 0; side < 2; ++side) {
    const QRectF& well = wells[side];
    const double docWidth = 0.56 * well.width();
    const double docHeight = 0.6 * well.height();
    // The documents start whole, at the top of the picture: starting above it, they were cut by
    // its edge for most of the fall.
    const double y0 = std::min(2.0, well.center().y() - docHeight / 2);
    // The rest position centres the document in its well; because y0 is at most that value, the
    // fall never runs upward.
    const double y1 = well.center().y() - docHeight / 2;
    const QRectF doc(well.center().x() - docWidth / 2, y0 + e * (y1 - y0), docWidth, docHeight);
    b.fill(Shape::roundedRect(doc, 8), colors[side], 0.18);
    b.stroke(Shape::roundedRect(doc, 8), colors[side], 1, plainStroke(2));
    for (int i = 0; i < 3; ++i) {
      // Each of the three bars is 8 units shorter than the one above.
      const QRectF bar(doc.left() + 8, doc.top() + 10 + 12 * i, docWidth - 16 - 8 * i, 5);
      b.fill(Shape::roundedRect(bar, 2.5), colors[side], 0.45);
    }
  }
}

// Runs a 3-second cycle. The tick draws in over the first 40% of it, since 2.5·f reaches 1 at f =
// 0.4.
void drawVerdict(Builder& b, double w, double h, double t) {
  const double f = cyclePhase(t, 3);
  const QRectF card(0.14 * w, 0.18 * h, 0.72 * w, 0.62 * h);
  b.fill(Shape::roundedRect(card, 16), ColorRole::secondary, 0.10);
  b.stroke(Shape::roundedRect(card, 16), ColorRole::secondary, 0.35, plainStroke(1.5));
  const double cx = card.left() + 36;
  const double cy = card.top() + 34;
  const QRectF badge(cx - 16, cy - 16, 32, 32);
  b.fill(Shape::ellipse(badge), ColorRole::green, 0.20);
  b.stroke(Shape::ellipse(badge), ColorRole::green, 1, plainStroke(2));
  std::vector<QPointF> tick =
      trimPolyline({QPointF(cx - 7, cy + 1), QPointF(cx - 2, cy + 6), QPointF(cx + 8, cy - 5)}, 0, std::min(2.5 * f, 1.0));
  // Stroked upright about cx, so in a mirrored picture the tick moves with its badge but keeps its
  // direction.
  if (!tick.empty()) b.strokeUpright(Shape::lines({tick}), ColorRole::green, 1, roundStroke(3), cx);
  struct Bar {
    double widthFactor, top, height, start;
  };
  // Each bar starts growing at its start fraction and takes a sixth of the cycle, 0.5 s, to reach
  // full width. At f = 0.4, the bar starting at 0.35 has r = 0.3.
  static constexpr Bar bars[] = {{0.48, 24, 10, 0.15}, {0.55, 62, 7, 0.35}, {0.42, 80, 7, 0.5}, {0.5, 98, 7, 0.65}};
  // On a short card the lines close up so the last keeps 14 points from the card's lower edge.
  const double spread = std::min(1.0, (card.height() - 14 - 7) / 98.0);
  for (const Bar& bar : bars) {
    double r = (f - bar.start) * 6;
    if (r <= 0) continue;
    r = std::min(r, 1.0);
    const QRectF rect(cx + 28, card.top() + bar.top * spread, r * bar.widthFactor * (card.width() - 90), bar.height);
    // Only the first bar, at top 24, counts as the headline.
    const bool headline = bar.top < 40;
    b.fill(Shape::roundedRect(rect, bar.height / 2), headline ? ColorRole::primary : ColorRole::secondary,
           headline ? 0.60 : 0.40);
  }
}

// s swings between 0 and 1 with the sine, one full pulse about every 4.5 seconds.
void drawDetails(Builder& b, double w, double h, double t) {
  const double s = (std::sin(1.4 * t) + 1) / 2;
  const QRectF panels[2] = {QRectF(0.1 * w, 0.14 * h, 0.36 * w, 0.72 * h), QRectF(0.54 * w, 0.14 * h, 0.36 * w, 0.72 * h)};
  for (const QRectF& panel : panels) {
    b.fill(Shape::roundedRect(panel, 12), ColorRole::secondary, 0.08);
    b.stroke(Shape::roundedRect(panel, 12), ColorRole::secondary, 0.30, plainStroke(1.5));
  }
  const ColorRole colors[2] = {ColorRole::red, ColorRole::green};
  // Rows 2 and 5 are drawn as changed on both sides.
  auto changed = [](int row) { return row == 2 || row == 5; };
  // On short panels the rows close up so the seventh stays 14 points inside the panel.
  const double pitch = std::min(18.0, (panels[0].height() - 14 - 14 - 7) / 6);
  for (int i = 0; i < 7; ++i) {
    for (int side = 0; side < 2; ++side) {
      const QRectF& panel = panels[side];
      // (13·i) % 26 is 0 on even rows and 13 on odd rows, so the bars alternate between two
      // widths.
      const QRectF bar(panel.left() + 12, panel.top() + 14 + pitch * i, panel.width() - 24 - ((13 * i) % 26), 7);
      if (changed(i)) {
        // The halo behind a changed row pulses between 0.35 and 0.70 opacity.
        b.fill(Shape::roundedRect(bar.adjusted(-5, -4, 5, 4), 6), colors[side], 0.35 + 0.35 * s);
        b.fill(Shape::roundedRect(bar, 3.5), colors[side], 0.85);
      } else {
        b.fill(Shape::roundedRect(bar, 3.5), ColorRole::secondary, 0.40);
      }
    }
  }
  for (int k : {2, 5}) {
    // 17.5 is the 14 top inset plus half the 7-high bar, so each connector meets the centre of a
    // changed row.
    const double y = panels[0].top() + 17.5 + pitch * k;
    b.stroke(Shape::lines({{QPointF(panels[0].right() + 4, y), QPointF(panels[1].left() - 4, y)}}), ColorRole::secondary,
             0.25 + 0.3 * s, dashedStroke(1.5, {3, 3}, 10 * t));
  }
}

// Draws a file window: a title strip with three round buttons, five list rows with the second and
// third selected, and a menu that fades in over it.
void drawFinder(Builder& b, double w, double h, double t) {
  const QRectF window(0.06 * w, 0.1 * h, 0.56 * w, 0.8 * h);
  b.fill(Shape::roundedRect(window, 12), ColorRole::secondary, 0.10);
  b.stroke(Shape::roundedRect(window, 12), ColorRole::secondary, 0.35, plainStroke(1.5));
  b.stroke(Shape::lines({{QPointF(window.left(), window.top() + 22), QPointF(window.right(), window.top() + 22)}}),
           ColorRole::secondary, 0.30, plainStroke(1));
  const ColorRole buttons[3] = {ColorRole::red, ColorRole::yellow, ColorRole::green};
  for (int i = 0; i < 3; ++i) {
    b.fill(Shape::ellipse(QRectF(window.left() + 10 + 12 * i, window.top() + 7, 8, 8)), buttons[i], 0.80);
  }
  // In a short window the rows close up so the fifth keeps clear of the rounded corners.
  const double pitch = std::min(22.0, (window.height() - 32 - 18 - 8) / 4);
  for (int i = 0; i < 5; ++i) {
    const bool selected = i == 1 || i == 2;
    const QRectF row(window.left() + 8, window.top() + 32 + pitch * i, window.width() - 16, 18);
    if (selected) b.fill(Shape::roundedRect(row, 5), ColorRole::accent, 0.30);
    const QRectF icon(row.left() + 6, row.top() + 3, 9, 12);
    if (selected) {
      b.fill(Shape::roundedRect(icon, 2), ColorRole::accent, 1);
    } else {
      b.fill(Shape::roundedRect(icon, 2), ColorRole::secondary, 0.55);
    }
    // Name widths vary by row: i = 0 gives 0.30, i = 1 gives 0.47 and i = 2 gives 0.34 of the row
    // width.
    const double factor = ((17 * i) % 30) / 100.0 + 0.3;
    const QRectF name(icon.right() + 7, row.center().y() - 3, factor * row.width(), 6);
    b.fill(Shape::roundedRect(name, 3), selected ? ColorRole::primary : ColorRole::secondary, selected ? 0.65 : 0.45);
  }
  const double f = cyclePhase(t, 4);
  // In the 4-second cycle, a ramps from 0 to 1 between f = 0.2 and 0.4, from 0.8 s to 1.6 s, while
  // the menu rises by up to 10 units.
  const double a = std::clamp((f - 0.2) * 5, 0.0, 1.0);
  if (a > 0) {
    // Everything up to the matching layerOpacity(1) is drawn with the menu's fade.
    b.layerOpacity(a);
    const QRectF menu(window.right() - 24, window.top() + 46 + 10 * (1 - a), 0.4 * w, 74);
    b.fill(Shape::roundedRect(menu, 9), ColorRole::primary, 0.10);
    b.fill(Shape::roundedRect(menu, 9), ColorRole::secondary, 0.16);
    b.stroke(Shape::roundedRect(menu, 9), ColorRole::secondary, 0.40, plainStroke(1));
    const QRectF item(menu.left() + 5, menu.top() + 8, menu.width() - 10, 20);
    // The highlighted item pulses between 0.55 and 0.90 opacity.
    b.fill(Shape::roundedRect(item, 5), ColorRole::accent, 0.55 + 0.175 * (std::sin(3 * t) + 1));
    b.fill(Shape::roundedRect(QRectF(item.left() + 8, item.center().y() - 3, 0.72 * item.width(), 6), 3), ColorRole::white,
           0.90);
    b.fill(Shape::roundedRect(QRectF(menu.left() + 13, menu.top() + 36, 0.55 * menu.width(), 5), 2.5), ColorRole::secondary,
           0.45);
    b.fill(Shape::roundedRect(QRectF(menu.left() + 13, menu.top() + 52, 0.42 * menu.width(), 5), 2.5), ColorRole::secondary,
           0.45);
    b.layerOpacity(1);
  }
}

// Runs a 5-second cycle. The typed line grows over the first 45%, 2.25 s; the caret shows steadily
// while typing and then blinks whenever sin(6t) is positive.
void drawCommandLine(Builder& b, double w, double h, double t) {
  const double f = cyclePhase(t, 5);
  const QRectF terminal(0.08 * w, 0.12 * h, 0.84 * w, 0.76 * h);
  b.fill(Shape::roundedRect(terminal, 12), ColorRole::primary, 0.85);
  b.stroke(Shape::roundedRect(terminal, 12), ColorRole::secondary, 0.40, plainStroke(1.5));
  const ColorRole buttons[3] = {ColorRole::red, ColorRole::yellow, ColorRole::green};
  for (int i = 0; i < 3; ++i) {
    b.fill(Shape::ellipse(QRectF(terminal.left() + 12 + 13 * i, terminal.top() + 8, 8, 8)), buttons[i], 0.90);
  }
  const double x = terminal.left();
  const double y = terminal.top() + 38;
  b.stroke(Shape::lines({{QPointF(x + 16, y - 4), QPointF(x + 22, y), QPointF(x + 16, y + 4)}}), ColorRole::green, 0.90,
           roundStroke(2));
  const double k = f / 0.45;
  const double typed = std::min(k, 1.0) * (terminal.width() - 60) * 0.82;
  if (typed > 0) b.fill(Shape::roundedRect(QRectF(x + 30, y - 3, typed, 7), 3), ColorRole::white, 0.85);
  if (k < 1 || std::sin(6 * t) > 0) b.fill(Shape::plainRect(QRectF(x + 32 + typed, y - 5, 6, 11)), ColorRole::white, 0.80);
  struct Row {
    double widthFactor, start;
    ColorRole color;
    double opacity;
  };
  static constexpr Row rows[] = {
      {0.66, 0.55, ColorRole::green, 0.90}, {0.48, 0.66, ColorRole::white, 0.45}, {0.55, 0.76, ColorRole::white, 0.45}};
  for (int i = 0; i < 3; ++i) {
    // Each output row starts at its start fraction and reaches full width within an eighth of the
    // cycle, 0.625 s.
    double r = (f - rows[i].start) * 8;
    if (r <= 0) continue;
    r = std::min(r, 1.0);
    const QRectF rect(x + 18, y + 22 + 16 * i, r * rows[i].widthFactor * (terminal.width() - 60), 6);
    b.fill(Shape::roundedRect(rect, 3), rows[i].color, rows[i].opacity);
  }
}

QPainterPath pathOf(const Shape& shape) {
  QPainterPath path;
  switch (shape.kind) {
    case Shape::Kind::roundedRect: {
      // A corner radius never exceeds half the shorter side, so thin bars become capsules.
      const double radius = std::min({shape.radius, shape.rect.width() / 2, shape.rect.height() / 2});
      // Clamping at 0 keeps a rect with a negative side from getting a negative radius.
      path.addRoundedRect(shape.rect, std::max(radius, 0.0), std::max(radius, 0.0));
      break;
    }
    case Shape::Kind::ellipse:
      path.addEllipse(shape.rect);
      break;
    case Shape::Kind::rect:
      path.addRect(shape.rect);
      break;
    case Shape::Kind::lines:
      for (const std::vector<QPointF>& line : shape.polylines) {
        // Empty polylines are skipped, so moveTo is never called without a point.
        if (line.empty()) continue;
        path.moveTo(line.front());
        for (std::size_t i = 1; i < line.size(); ++i) path.lineTo(line[i]);
      }
      break;
  }
  return path;
}

}  // namespace

// Flips commands across the centre line x = w/2. A rect moves from left L to w − L − width, and
// line points flip one by one. An upright command is shifted instead, so its centre c moves to w −
// c without flipping: with w = 300 and c = 50 the shift is 200 and the new centre is 250.
DisplayList mirrored(DisplayList list, double w) {
  for (DrawCommand& command : list) {
    Shape& shape = command.shape;
    if (command.uprightAbout) {
      const double shift = w - 2 * *command.uprightAbout;
      shape.rect.translate(shift, 0);
      for (std::vector<QPointF>& line : shape.polylines) {
        for (QPointF& point : line) point.rx() += shift;
      }
      command.uprightAbout = w - *command.uprightAbout;
    } else if (shape.kind == Shape::Kind::lines) {
      for (std::vector<QPointF>& line : shape.polylines) {
        for (QPointF& point : line) point.setX(w - point.x());
      }
    } else {
      shape.rect = QRectF(w - shape.rect.right(), shape.rect.top(), shape.rect.width(), shape.rect.height());
    }
  }
  return list;
}

// Only the command-line page keeps its left-to-right drawing under a right-to-left layout.
bool followsReadingDirection(IntroPageKind kind) { return kind != IntroPageKind::commandLine; }

}  // namespace intro

intro::DisplayList introDisplayList(IntroPageKind kind, double w, double h, double t, Qt::LayoutDirection direction) {
  // Builds the left-to-right list once and mirrors it; the recursive call passes LeftToRight, so
  // it never recurses again.
  if (direction == Qt::RightToLeft && intro::followsReadingDirection(kind)) {
    return intro::mirrored(introDisplayList(kind, w, h, t, Qt::LeftToRight), w);
  }
  intro::Builder builder;
  switch (kind) {
    case IntroPageKind::drop: intro::drawDrop(builder, w, h, t); break;
    case IntroPageKind::verdict: intro::drawVerdict(builder, w, h, t); break;
    case IntroPageKind::details: intro::drawDetails(builder, w, h, t); break;
    case IntroPageKind::finder: intro::drawFinder(builder, w, h, t); break;
    case IntroPageKind::commandLine: intro::drawCommandLine(builder, w, h, t); break;
  }
  return std::move(builder.list);
}

void paintDisplayList(QPainter& painter, const intro::DisplayList& list, const QPalette& palette) {
  using intro::DrawCommand;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // The layer opacity multiplies the painter's opacity on entry instead of replacing it.
  const double baseOpacity = painter.opacity();
  for (const DrawCommand& command : list) {
    if (command.op == DrawCommand::Op::setLayerOpacity) {
      painter.setOpacity(baseOpacity * command.opacity);
      continue;
    }
    QColor color = intro::colorOf(command.color, palette);
    // The command opacity scales the colour's own alpha and is clamped to 0..1.
    color.setAlphaF(static_cast<float>(std::clamp(color.alphaF() * command.opacity, 0.0, 1.0)));
    const QPainterPath path = intro::pathOf(command.shape);
    if (command.op == DrawCommand::Op::fill) {
      painter.fillPath(path, color);
    } else {
      painter.strokePath(path, intro::qtPen(command.stroke, color));
    }
  }
  // Restoring undoes the antialiasing and any layer opacity left by the list.
  painter.restore();
}

double introClockNow() {
  // Seconds between the Unix epoch and 1 January 2001.
  constexpr double referenceOffset = 978307200.0;
  // The drawings use t only through cyclePhase and sine, so the choice of epoch just shifts the
  // phase.
  return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - referenceOffset;
}

// An empty clock means paintEvent reads introClockNow.
IntroIllustration::IntroIllustration(IntroPageKind kind, QWidget* parent, Clock clock)
    : QWidget(parent), kind_(kind), clock_(std::move(clock)) {
  setObjectName(QStringLiteral("introIllustration"));
  setProperty("pageKind", static_cast<int>(kind));
  setAttribute(Qt::WA_TranslucentBackground);
  setFocusPolicy(Qt::NoFocus);
  // A picture without meaning for assistive technology.
  setAccessibleName(QString());
  setAccessibleDescription(QString());
  timer_.setInterval(frameIntervalMs);
  // qOverload picks the argument-less update, so every tick schedules a full repaint.
  connect(&timer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void IntroIllustration::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Every paint rebuilds the list for the current size, time and layout direction.
  paintDisplayList(painter,
                   introDisplayList(kind_, width(), height(), clock_ ? clock_() : introClockNow(), layoutDirection()),
                   palette());
}

void IntroIllustration::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The timer runs only while the widget is shown, and hideEvent stops it.
  timer_.start();
}

void IntroIllustration::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  timer_.stop();
}

}  // namespace drevalon

/*
 * Tests the intro illustrations: mapping raw values to page kinds, the geometry helpers, and the
 * display lists that introDisplayList builds for each page kind at a size and a time. Each picture
 * test builds a list for the 380 × 170 sheet at chosen phases of that kind's cycle, picks commands
 * out by operation, colour role, shape kind or opacity, and checks their rectangles, strokes and
 * opacities against frames given as fractions of W and H. The last tests paint a list through
 * paintDisplayList with a QPalette and check that the IntroIllustration widget's frame timer
 * follows the widget's visibility.
 */
#include "ui/intro_illustration.h"

#include <cmath>
#include <numbers>

#include <QImage>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include "test_support/hang_bound.h"
#include "ui_test_support.h"

namespace drevalon {
namespace {

using intro::ColorRole;
using intro::DisplayList;
using intro::DrawCommand;
using intro::Shape;
using Op = DrawCommand::Op;

constexpr double W = 380;
constexpr double H = 170;

// A time whose phase in a cycle of `period` seconds is `phase` (well past the reference date).
double at(double period, double phase) { return 1000 * period + phase * period; }

// Returns pointers into `list` in drawing order, so the list must outlive the result; tests that
// index the result keep the list in a named variable.
std::vector<const DrawCommand*> select(const DisplayList& list, Op op, ColorRole color) {
  std::vector<const DrawCommand*> found;
  for (const DrawCommand& command : list) {
    if (command.op == op && command.color == color) found.push_back(&command);
  }
  return found;
}

// Opacities are compared within 1e-9 because they come out of arithmetic and may not equal the
// literal exactly.
bool near(double a, double b) { return std::abs(a - b) < 1e-9; }

// Compares each of the four components within 1e-9 rather than using QRectF equality.
void expectRect(const QRectF& actual, const QRectF& expected) {
  EXPECT_NEAR(actual.x(), expected.x(), 1e-9);
  EXPECT_NEAR(actual.y(), expected.y(), 1e-9);
  EXPECT_NEAR(actual.width(), expected.width(), 1e-9);
  EXPECT_NEAR(actual.height(), expected.height(), 1e-9);
}

// 0 and 4 are the ends of the valid range; -1 and 5 just outside it give no kind.
TEST(IntroPageKindTest, RawValuesZeroToFourMakeKindsAndOthersNone) {
  EXPECT_EQ(introPageKind(0), IntroPageKind::drop);
  EXPECT_EQ(introPageKind(4), IntroPageKind::commandLine);
  EXPECT_FALSE(introPageKind(-1));
  EXPECT_FALSE(introPageKind(5));
}

// The path is 40 long. A share of 0.5 is 20: the whole first leg of 10 plus 10 up the second,
// ending at (10, 10). A share of 0.125 is 5, inside the first leg, so only two points remain,
// ending at (5, 0). A zero-length share gives no points.
TEST(TrimPolylineTest, KeepsTheRequestedShareOfTheLength) {
  // Two legs of 10 and 30 points.
  std::vector<QPointF> path{{0, 0}, {10, 0}, {10, 30}};
  EXPECT_TRUE(intro::trimPolyline(path, 0, 0).empty());
  std::vector<QPointF> half = intro::trimPolyline(path, 0, 0.5);
  ASSERT_EQ(half.size(), 3u);
  EXPECT_EQ(half[1], QPointF(10, 0));
  EXPECT_EQ(half[2], QPointF(10, 10));
  std::vector<QPointF> firstLeg = intro::trimPolyline(path, 0, 0.125);
  ASSERT_EQ(firstLeg.size(), 2u);
  EXPECT_EQ(firstLeg[1], QPointF(5, 0));
  EXPECT_EQ(intro::trimPolyline(path, 0, 1), path);
  // From 20 to 40 along the path: the cut point (10, 10) becomes the first point and the original
  // end the last.
  std::vector<QPointF> tail = intro::trimPolyline(path, 0.5, 1);
  ASSERT_EQ(tail.size(), 2u);
  EXPECT_EQ(tail[0], QPointF(10, 10));
  EXPECT_EQ(tail[1], QPointF(10, 30));
}

// 9 over a 4 s cycle leaves 1, a quarter; -1 gives -0.25, so the phase keeps the sign of the time
// instead of wrapping to 0.75.
TEST(CyclePhaseTest, FollowsTheSignOfTime) {
  EXPECT_DOUBLE_EQ(intro::cyclePhase(9, 4), 0.25);
  EXPECT_DOUBLE_EQ(intro::cyclePhase(-1, 4), -0.25);
}

// Qt measures a dash pattern and its offset in pen widths, so with width 2 the dashes 7 and 5
// become 3.5 and 2.5 and the phase 14 becomes 7.
TEST(QtPenTest, DashesAndPhaseAreConvertedToPenWidths) {
  intro::Stroke stroke;
  stroke.width = 2;
  stroke.dashes = {7, 5};
  stroke.dashPhase = 14;
  QPen pen = intro::qtPen(stroke, Qt::red);
  EXPECT_EQ(pen.dashPattern(), (QList<qreal>{3.5, 2.5}));
  EXPECT_DOUBLE_EQ(pen.dashOffset(), 7);
  EXPECT_EQ(pen.capStyle(), Qt::FlatCap);
  EXPECT_EQ(pen.joinStyle(), Qt::MiterJoin);
  EXPECT_DOUBLE_EQ(pen.miterLimit(), 10);
  EXPECT_DOUBLE_EQ(pen.widthF(), 2);
}

// With H = 170 a document is 0.372 H = 63.24 high and the wells' middle is at 51 + 52.7 = 103.7,
// so a document at rest has its top at 103.7 - 31.62 = 72.08.
TEST(DropPictureTest, DocumentsFallIntoTheWellsInTheFirstSecondsAndRest) {
  const double docHeight = 0.6 * 0.62 * H;
  const double wellMid = 0.3 * H + 0.62 * H / 2;
  // Reads the top of the first fill of each colour, the document itself, for the blue and the
  // green document.
  auto documentTops = [&](double t) {
    DisplayList list = introDisplayList(IntroPageKind::drop, W, H, t);
    std::vector<double> tops;
    for (ColorRole color : {ColorRole::blue, ColorRole::green}) {
      auto fills = select(list, Op::fill, color);
      EXPECT_EQ(fills.size(), 4u);  // the document and its three bars
      tops.push_back(fills.front()->shape.rect.top());
    }
    return tops;
  };
  // They start whole, at the top of the picture.
  for (double top : documentTops(at(4, 0))) EXPECT_NEAR(top, 2, 1e-9);
  // From 0.35 of the cycle to its end both documents stay at rest in the wells.
  for (double top : documentTops(at(4, 0.35))) EXPECT_NEAR(top, wellMid - docHeight / 2, 1e-9);
  for (double top : documentTops(at(4, 0.99))) EXPECT_NEAR(top, wellMid - docHeight / 2, 1e-9);
  // Part way the documents are between the two places.
  double midway = documentTops(at(4, 0.1))[0];
  EXPECT_GT(midway, 2);
  EXPECT_LT(midway, wellMid - docHeight / 2);

  // At t = 10 the dashed wells have their dash phase at 140.
  DisplayList list = introDisplayList(IntroPageKind::drop, W, H, 10);
  auto wells = select(list, Op::stroke, ColorRole::secondary);
  ASSERT_EQ(wells.size(), 3u);  // two wells, then the arrow
  // The first well is 30.4, 51, 121.6 × 105.4 on the 380 × 170 sheet.
  expectRect(wells[0]->shape.rect, QRectF(0.08 * W, 0.3 * H, 0.32 * W, 0.62 * H));
  EXPECT_EQ(wells[0]->stroke.dashes, (std::vector<double>{7, 5}));
  EXPECT_DOUBLE_EQ(wells[0]->stroke.dashPhase, 140);
  EXPECT_DOUBLE_EQ(wells[0]->opacity, 0.5);
  // The third secondary stroke, the arrow, is two polylines with round caps and no dashes.
  EXPECT_EQ(wells[2]->shape.kind, Shape::Kind::lines);
  EXPECT_EQ(wells[2]->shape.polylines.size(), 2u);
  EXPECT_EQ(wells[2]->stroke.cap, Qt::RoundCap);
  EXPECT_TRUE(wells[2]->stroke.dashes.empty());
}

// The card is 53.2, 30.6, 273.6 × 105.4, so the badge centre cx, cy is 89.2, 64.6; the tick's
// points are given relative to it.
TEST(VerdictPictureTest, TheTickDrawsItselfAndTheBarsGrowInTurn) {
  const QRectF card(0.14 * W, 0.18 * H, 0.72 * W, 0.62 * H);
  const double cx = card.left() + 36;
  const double cy = card.top() + 34;
  // Returns the first green stroke made of lines, or null when the tick has not started.
  auto tickOf = [](const DisplayList& list) -> const DrawCommand* {
    for (const DrawCommand* c : select(list, Op::stroke, ColorRole::green)) {
      if (c->shape.kind == Shape::Kind::lines) return c;
    }
    return nullptr;
  };
  // The reason bars are the rounded rectangles filled in the primary role at 0.6 or the secondary
  // role at 0.4; other fills do not match both colour and opacity.
  auto barsOf = [](const DisplayList& list) {
    std::vector<const DrawCommand*> bars;
    for (const DrawCommand& c : list) {
      if (c.op == Op::fill && c.shape.kind == Shape::Kind::roundedRect &&
          ((c.color == ColorRole::primary && near(c.opacity, 0.6)) || (c.color == ColorRole::secondary && near(c.opacity, 0.4)))) {
        bars.push_back(&c);
      }
    }
    return bars;
  };

  DisplayList start = introDisplayList(IntroPageKind::verdict, W, H, at(3, 0));
  // At the start of the cycle neither the tick nor any bar is drawn.
  EXPECT_EQ(tickOf(start), nullptr);
  EXPECT_TRUE(barsOf(start).empty());

  DisplayList ticked = introDisplayList(IntroPageKind::verdict, W, H, at(3, 0.4));
  const DrawCommand* tick = tickOf(ticked);
  ASSERT_NE(tick, nullptr);
  ASSERT_EQ(tick->shape.polylines.size(), 1u);
  const auto& points = tick->shape.polylines[0];
  ASSERT_EQ(points.size(), 3u);
  EXPECT_NEAR(points[0].x(), cx - 7, 1e-9);
  EXPECT_NEAR(points[2].x(), cx + 8, 1e-9);
  EXPECT_NEAR(points[2].y(), cy - 5, 1e-9);
  EXPECT_DOUBLE_EQ(tick->stroke.width, 3);
  EXPECT_EQ(tick->stroke.cap, Qt::RoundCap);
  EXPECT_EQ(tick->stroke.join, Qt::RoundJoin);
  // Headline and the first two reasons have started; the third has not.
  EXPECT_EQ(barsOf(ticked).size(), 2u);

  // The last reason starts at 0.65 and is full from about 0.82 on.
  EXPECT_EQ(barsOf(introDisplayList(IntroPageKind::verdict, W, H, at(3, 0.64))).size(), 3u);
  EXPECT_EQ(barsOf(introDisplayList(IntroPageKind::verdict, W, H, at(3, 0.66))).size(), 4u);
  const DisplayList late = introDisplayList(IntroPageKind::verdict, W, H, at(3, 0.9));
  auto full = barsOf(late);
  ASSERT_EQ(full.size(), 4u);
  // On this short card the lines close up, so the last keeps 14 points from the card's lower edge.
  const double spread = (card.height() - 14 - 7) / 98;
  expectRect(full[0]->shape.rect, QRectF(cx + 28, card.top() + 24 * spread, 0.48 * (card.width() - 90), 10));
  EXPECT_EQ(full[0]->color, ColorRole::primary);
  // The last bar ends at the card's bottom (136) less 14, so its top is 136 - 21 = 115 and its
  // width half of 273.6 - 90 = 91.8.
  expectRect(full[3]->shape.rect, QRectF(cx + 28, card.bottom() - 14 - 7, 0.5 * (card.width() - 90), 7));
  EXPECT_EQ(full[3]->color, ColorRole::secondary);
  // A radius of half the bar's height of 7 rounds its ends fully.
  EXPECT_DOUBLE_EQ(full[3]->shape.radius, 3.5);
}

TEST(DetailsPictureTest, OnlyRowsTwoAndFivePulseAndAreLinked) {
  // sin(1.4 t) = 1: the pulse is at its top.
  const double t = (std::numbers::pi / 2 + 2 * std::numbers::pi * 100) / 1.4;
  DisplayList list = introDisplayList(IntroPageKind::details, W, H, t);
  // The left panel is 38, 23.8, 136.8 × 122.4.
  const QRectF left(0.1 * W, 0.14 * H, 0.36 * W, 0.72 * H);
  for (ColorRole color : {ColorRole::red, ColorRole::green}) {
    auto fills = select(list, Op::fill, color);
    ASSERT_EQ(fills.size(), 4u);  // halo and bar of rows 2 and 5
    EXPECT_NEAR(fills[0]->opacity, 0.7, 1e-9);
    EXPECT_NEAR(fills[1]->opacity, 0.85, 1e-9);
  }
  // On these short panels the rows close up so that the seventh ends 14 points above the edge.
  const double pitch = (left.height() - 35) / 6;
  auto red = select(list, Op::fill, ColorRole::red);
  expectRect(red[1]->shape.rect, QRectF(left.left() + 12, left.top() + 14 + 2 * pitch, left.width() - 24, 7));
  // The halo reaches 4 above the bar's top and 5 beyond each side, and is 15 high around the bar's
  // 7.
  expectRect(red[0]->shape.rect, QRectF(left.left() + 7, left.top() + 10 + 2 * pitch, left.width() - 14, 15));
  // Row 5's bar is 13 shorter than row 2's.
  expectRect(red[3]->shape.rect, QRectF(left.left() + 12, left.top() + 14 + 5 * pitch, left.width() - 24 - 13, 7));

  std::vector<const DrawCommand*> connectors;
  for (const DrawCommand* c : select(list, Op::stroke, ColorRole::secondary)) {
    if (c->shape.kind == Shape::Kind::lines) connectors.push_back(c);
  }
  ASSERT_EQ(connectors.size(), 2u);
  // Each connector starts at its row's bar centre: the bar's top at 14 plus half its height of 7
  // is 17.5.
  EXPECT_NEAR(connectors[0]->shape.polylines[0][0].y(), left.top() + 17.5 + 2 * pitch, 1e-9);
  EXPECT_NEAR(connectors[1]->shape.polylines[0][0].y(), left.top() + 17.5 + 5 * pitch, 1e-9);
  EXPECT_NEAR(connectors[0]->opacity, 0.55, 1e-9);
  EXPECT_EQ(connectors[0]->stroke.dashes, (std::vector<double>{3, 3}));
  // The dash phase grows with time, ten times t.
  EXPECT_NEAR(connectors[0]->stroke.dashPhase, 10 * t, 1e-9);
  // The five unchanged rows of each panel are plain bars.
  int plain = 0;
  for (const DrawCommand* c : select(list, Op::fill, ColorRole::secondary)) plain += near(c->opacity, 0.4) ? 1 : 0;
  // Five plain rows on each of the two panels make 10.
  EXPECT_EQ(plain, 10);
}

// In the sheet's 380 × 170 every picture keeps its parts inside their frames: the documents
// inside the picture, the reason bars inside the card, the rows inside the panels and the window.
TEST(IntroPictureFitTest, EveryPartStaysInsideItsFrameAt380By170) {
  // Collects the rectangles of rounded-rectangle fills that `keep` accepts, which is how the parts
  // of each picture are told apart.
  auto rectsOf = [](const DisplayList& list, auto&& keep) {
    std::vector<QRectF> rects;
    for (const DrawCommand& c : list) {
      if (c.op == Op::fill && c.shape.kind == Shape::Kind::roundedRect && keep(c)) rects.push_back(c.shape.rect);
    }
    return rects;
  };
  // Each part must lie inside the frame shrunk by `margin` on every side; an empty list fails, so
  // a filter that matches nothing cannot pass unnoticed.
  auto expectInside = [](const std::vector<QRectF>& parts, const QRectF& frame, double margin, const char* what) {
    ASSERT_FALSE(parts.empty()) << what;
    for (const QRectF& part : parts) {
      EXPECT_TRUE(frame.adjusted(margin, margin, -margin, -margin).contains(part))
          << what << ": " << part.x() << "," << part.y() << " " << part.width() << "x" << part.height();
    }
  };
  const QRectF canvas(0, 0, W, H);
  // Phases 0, 0.1 and 0.5 cover the documents at the start, falling and at rest.
  for (double phase : {0.0, 0.1, 0.5}) {
    const DisplayList drop = introDisplayList(IntroPageKind::drop, W, H, at(4, phase));
    expectInside(rectsOf(drop, [](const DrawCommand& c) { return c.color == ColorRole::blue || c.color == ColorRole::green; }),
                 canvas, 0, "documents");
  }
  const DisplayList verdict = introDisplayList(IntroPageKind::verdict, W, H, at(3, 0.95));
  expectInside(rectsOf(verdict, [](const DrawCommand& c) { return near(c.opacity, 0.4) || near(c.opacity, 0.6); }),
               QRectF(0.14 * W, 0.18 * H, 0.72 * W, 0.62 * H), 8, "reason bars");
  // The frame spans both panels, from 0.1 W to 0.9 W.
  const DisplayList details = introDisplayList(IntroPageKind::details, W, H, 10);
  expectInside(rectsOf(details, [](const DrawCommand& c) { return c.color == ColorRole::secondary && near(c.opacity, 0.4); }),
               QRectF(0.1 * W, 0.14 * H, 0.9 * W - 0.1 * W, 0.72 * H), 8, "detail rows");
  const DisplayList finder = introDisplayList(IntroPageKind::finder, W, H, at(4, 0.1));
  const QRectF window(0.06 * W, 0.1 * H, 0.56 * W, 0.8 * H);
  expectInside(rectsOf(finder, [](const DrawCommand& c) { return c.color == ColorRole::secondary && near(c.opacity, 0.45); }),
               window, 6, "file rows");
}

TEST(FinderPictureTest, TheMenuFadesInAfterAFifthOfTheCycle) {
  // The window is 22.8, 17, 212.8 × 136, so the settled menu's left edge is at 235.6 - 24 = 211.6
  // and it is 0.4 W = 152 wide.
  const QRectF window(0.06 * W, 0.1 * H, 0.56 * W, 0.8 * H);
  // Collects every setLayerOpacity value in order; an empty result means no layer is drawn.
  auto layers = [](const DisplayList& list) {
    std::vector<double> opacities;
    for (const DrawCommand& c : list) {
      if (c.op == Op::setLayerOpacity) opacities.push_back(c.opacity);
    }
    return opacities;
  };
  // At 0.19 of the cycle the menu's layer and its white fill are not yet in the list.
  DisplayList early = introDisplayList(IntroPageKind::finder, W, H, at(4, 0.19));
  EXPECT_TRUE(layers(early).empty());
  EXPECT_TRUE(select(early, Op::fill, ColorRole::white).empty());
  // Rows 1 and 2 are selected: background and icon in the accent colour.
  EXPECT_EQ(select(early, Op::fill, ColorRole::accent).size(), 4u);

  // At 0.3 the first layer's opacity is 0.5, the second 1, and the menu sits 5 points below its
  // settled place.
  DisplayList half = introDisplayList(IntroPageKind::finder, W, H, at(4, 0.3));
  std::vector<double> opacities = layers(half);
  ASSERT_EQ(opacities.size(), 2u);
  EXPECT_NEAR(opacities[0], 0.5, 1e-9);
  EXPECT_DOUBLE_EQ(opacities[1], 1);
  auto menu = select(half, Op::fill, ColorRole::primary);
  ASSERT_FALSE(menu.empty());
  const DrawCommand* menuFill = menu.back();
  EXPECT_NEAR(menuFill->opacity, 0.10, 1e-9);
  expectRect(menuFill->shape.rect, QRectF(window.right() - 24, window.top() + 46 + 5, 0.4 * W, 74));
  EXPECT_EQ(select(half, Op::fill, ColorRole::white).size(), 1u);

  // At 0.9 the layer is fully opaque and the menu has reached its settled place.
  DisplayList settled = introDisplayList(IntroPageKind::finder, W, H, at(4, 0.9));
  EXPECT_NEAR(layers(settled)[0], 1, 1e-9);
  expectRect(select(settled, Op::fill, ColorRole::primary).back()->shape.rect,
             QRectF(window.right() - 24, window.top() + 46, 0.4 * W, 74));
}

TEST(CommandLinePictureTest, TheCursorShowsWhileTypingAndBlinksAfterwards) {
  // The terminal is 30.4, 20.4, 319.2 × 129.2.
  const QRectF terminal(0.08 * W, 0.12 * H, 0.84 * W, 0.76 * H);
  // The cursor is found as any fill whose shape is a plain rectangle; the other fills in this
  // picture are expected to use other shape kinds.
  auto cursorShown = [](const DisplayList& list) {
    for (const DrawCommand& c : list) {
      if (c.op == Op::fill && c.shape.kind == Shape::Kind::rect) return true;
    }
    return false;
  };
  bool sawHidden = false;
  bool sawShownAfterTyping = false;
  // 500 steps across one 5 s cycle; phases between 0.449 and 0.451 are skipped so the end of
  // typing near 0.45 is not tested on its edge.
  for (int step = 0; step < 500; ++step) {
    const double phase = step / 500.0;
    const double t = at(5, phase);
    DisplayList list = introDisplayList(IntroPageKind::commandLine, W, H, t);
    if (phase < 0.449) {
      ASSERT_TRUE(cursorShown(list)) << "phase " << phase;
    } else if (phase > 0.451) {
      // After typing the cursor shows exactly while sin(6 t) is positive, a blink of about 1.05 s.
      EXPECT_EQ(cursorShown(list), std::sin(6 * t) > 0) << "phase " << phase;
      (cursorShown(list) ? sawShownAfterTyping : sawHidden) = true;
    }
  }
  // Both flags must be set, so the blink was seen both ways within the sampled cycle.
  EXPECT_TRUE(sawHidden);
  EXPECT_TRUE(sawShownAfterTyping);

  // Nothing typed at the start of the cycle; the full command and all output late in it.
  DisplayList start = introDisplayList(IntroPageKind::commandLine, W, H, at(5, 0));
  EXPECT_EQ(select(start, Op::fill, ColorRole::green).size(), 1u);  // only the third window button
  EXPECT_EQ(select(start, Op::fill, ColorRole::white).size(), 1u);  // only the cursor
  DisplayList end = introDisplayList(IntroPageKind::commandLine, W, H, at(5, 0.95));
  auto whites = select(end, Op::fill, ColorRole::white);
  ASSERT_GE(whites.size(), 3u);
  // The command row is 82 % of the terminal's inner width, (319.2 - 60) × 0.82 = 212.544.
  expectRect(whites[0]->shape.rect, QRectF(terminal.left() + 30, terminal.top() + 35, (terminal.width() - 60) * 0.82, 7));
  auto greenRows = select(end, Op::fill, ColorRole::green);
  ASSERT_EQ(greenRows.size(), 2u);  // the third window button and the first output row
  expectRect(greenRows[1]->shape.rect, QRectF(terminal.left() + 18, terminal.top() + 60, 0.66 * (terminal.width() - 60), 6));
  EXPECT_NEAR(greenRows[1]->opacity, 0.9, 1e-9);
}

TEST(IntroPaintTest, TheAdapterDrawsTheListInItsColours) {
  // Makes sure an application object exists before QPalette and QPainter are used.
  ui_test::application();
  QImage image(380, 170, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    // Paints the late verdict list, when the card and all its bars are drawn, onto a transparent
    // canvas.
    paintDisplayList(painter, introDisplayList(IntroPageKind::verdict, 380, 170, at(3, 0.9)), QPalette());
  }
  const QRectF card(0.14 * W, 0.18 * H, 0.72 * W, 0.62 * H);
  // Inside the badge ring: green at 20 % over nothing.
  QColor badge = image.pixelColor(int(card.left() + 36 - 12), int(card.top() + 34));
  EXPECT_GT(badge.alpha(), 20);
  EXPECT_GT(badge.green(), badge.red());
  // Outside the card nothing is drawn.
  EXPECT_EQ(image.pixelColor(2, 2).alpha(), 0);
}

TEST(IntroIllustrationWidgetTest, TheFrameTimerRunsOnlyWhileVisible) {
  ui_test::application();
  int reads = 0;
  QWidget window;
  // The clock function counts how often the widget asks for the time and always returns 100.
  auto* picture = new IntroIllustration(IntroPageKind::drop, &window, [&reads] {
    ++reads;
    return 100.0;
  });
  picture->resize(380, 170);
  EXPECT_FALSE(picture->isAnimating());
  window.show();
  EXPECT_TRUE(picture->isAnimating());
  // Two reads prove the timer fired after showing, not just a single paint.
  ASSERT_TRUE(QTest::qWaitFor([&] { return reads >= 2; }, test_support::kHangBoundMs));
  window.hide();
  EXPECT_FALSE(picture->isAnimating());
  window.show();
  EXPECT_TRUE(picture->isAnimating());
  // Hiding the widget itself, not only its window, stops the timer too.
  picture->hide();
  EXPECT_FALSE(picture->isAnimating());
}

}  // namespace
}  // namespace drevalon

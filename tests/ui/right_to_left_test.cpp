// Arabic and Urdu windows as they are painted: the recent pairs read from Before to After, the
// menu button's arrow keeps clear of its text, the intro pictures are mirrored, and a quoted English
// sentence inside an Arabic reason keeps its period inside the quotes.
#include <algorithm>
#include <cmath>
#include <limits>

#include <QApplication>
#include <QGlyphRun>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTextLayout>
#include <gtest/gtest.h>

#include "core/drevalon_error.h"
#include "core/localization.h"
#include "engine/report/verdict_report.h"
#include "scripted_service.h"
#include "ui/app_language.h"
#include "ui/compare_picker_view.h"
#include "ui/error_message.h"
#include "ui/intro_illustration.h"
#include "ui/report_viewer.h"
#include "ui/theme.h"
#include "ui/user_defaults.h"
#include "ui_test_support.h"

namespace drevalon {
namespace {

class RightToLeftTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::application();
    ui_test::clearUserState();
  }
  void TearDown() override {
    UserDefaults::standard().remove(QString::fromLatin1(AppLanguage::overrideKey));
    applyLayoutDirection();
  }

  static void useLanguage(const char* language) {
    UserDefaults::standard().setValue(QString::fromLatin1(AppLanguage::overrideKey), QString::fromLatin1(language));
    applyLayoutDirection();
  }
};

// A text laid out on one line as a painter draws it in a paragraph of `direction`.
class PaintedLine {
 public:
  PaintedLine(const QString& text, const QFont& font, Qt::LayoutDirection direction) : layout_(text, font) {
    QTextOption option;
    option.setTextDirection(direction);
    layout_.setTextOption(option);
    layout_.beginLayout();
    QTextLine line = layout_.createLine();
    line.setLineWidth(10000);
    layout_.endLayout();
  }

  // The horizontal middle of the glyphs drawn for the characters [from, from + length).
  double centre(qsizetype from, qsizetype length) const {
    QRectF box;
    for (const QGlyphRun& run : layout_.glyphRuns(static_cast<int>(from), static_cast<int>(length))) {
      for (const QPointF& position : run.positions()) box |= QRectF(position, QSizeF(1, 1));
    }
    EXPECT_FALSE(box.isNull()) << "nothing drawn for characters " << from << "+" << length;
    return box.center().x();
  }
  double centreOf(const QString& part) const {
    const qsizetype at = layout_.text().indexOf(part);
    EXPECT_GE(at, 0) << part.toStdString();
    return centre(at, part.size());
  }
  // The left edge of the glyph drawn for one character.
  double x(qsizetype at) const {
    double left = std::numeric_limits<double>::max();
    for (const QGlyphRun& run : layout_.glyphRuns(static_cast<int>(at), 1)) {
      for (const QPointF& position : run.positions()) left = std::min(left, position.x());
    }
    EXPECT_LT(left, std::numeric_limits<double>::max()) << "nothing drawn for character " << at;
    return left;
  }

 private:
  QTextLayout layout_;
};

// --- Recent comparisons ------------------------------------------------------------------------

TEST_F(RightToLeftTest, RecentPairsReadFromBeforeToAfterInEveryLanguageAndScript) {
  const QString arabicA = QString::fromUtf8("\u0645\u0644\u0641.txt");
  const QString arabicB = QString::fromUtf8("\u062C\u062F\u064A\u062F.txt");
  struct Case {
    const char* language;
    QString nameA;
    QString nameB;
  };
  const Case cases[] = {
      {"en", "before.txt", "after.txt"},  {"en", arabicA, "after.txt"},  {"en", arabicA, arabicB},
      {"ar", "before.txt", "after.txt"},  {"ar", arabicA, "after.txt"},  {"ar", "before.txt", arabicB},
      {"ar", arabicA, arabicB},           {"ar", "(1) a.txt", "b 2"},     {"ur", "before.txt", "after.txt"},
      {"ur", arabicA, arabicB},
  };
  for (const Case& c : cases) {
    useLanguage(c.language);
    const bool rightToLeft = QGuiApplication::layoutDirection() == Qt::RightToLeft;
    RecentsStore::RecentPair pair{UUID::random(), c.nameA.toStdString(), c.nameB.toStdString(), {}, {}, {}};
    const QString text = recentsEntryText(pair);
    const std::string where = std::string(c.language) + ": " + text.toStdString();
    QMenu menu;
    PaintedLine line(text, menu.font(), menu.layoutDirection());
    // The arrow drawn is the one that points from the first name read to the second.
    const QString arrow = rightToLeft ? QStringLiteral("\u2190") : QStringLiteral("\u2192");
    ASSERT_TRUE(text.contains(arrow)) << where;
    const double a = line.centreOf(c.nameA);
    const double b = line.centreOf(c.nameB);
    const double middle = line.centreOf(arrow);
    if (rightToLeft) {
      EXPECT_GT(a, middle) << where;
      EXPECT_GT(middle, b) << where;
    } else {
      EXPECT_LT(a, middle) << where;
      EXPECT_LT(middle, b) << where;
    }
    // Each name keeps its own order of letters.
    const qsizetype startA = text.indexOf(c.nameA);
    const bool nameRightToLeft = c.nameA.isRightToLeft();
    EXPECT_EQ(line.x(startA) > line.x(startA + c.nameA.size() - 1), nameRightToLeft) << where;
  }
  useLanguage("en");
  RecentsStore::RecentPair plain{UUID::random(), "R&D.txt", "b.txt", {}, {}, {}};
  EXPECT_EQ(recentsEntryText(plain), QString::fromUtf8("R&D.txt \u2192 b.txt"));
}

TEST_F(RightToLeftTest, TheMenuButtonsArrowAndItsTextNeverMeet) {
  for (const char* language : {"en", "ar", "ur"}) {
    useLanguage(language);
    const bool rightToLeft = QGuiApplication::layoutDirection() == Qt::RightToLeft;
    MenuButton button;
    button.setText(uiText(localizedResource("ui.picker.recents", "Recent comparisons")));
    button.setIcon(Theme::symbolIcon(QStringLiteral("clock.arrow.circlepath"), button.palette().color(QPalette::ButtonText)));
    QMenu menu(&button);
    menu.addAction(QStringLiteral("a \u2192 b"));
    button.setMenu(&menu);
    button.resize(button.sizeHint());
    EXPECT_EQ(button.layoutDirection(), rightToLeft ? Qt::RightToLeft : Qt::LeftToRight) << language;

    const QRect indicator = button.indicatorRect();
    const QRect label = button.labelRect();
    EXPECT_FALSE(indicator.isEmpty()) << language;
    EXPECT_FALSE(indicator.intersects(label)) << language;
    EXPECT_TRUE(button.rect().contains(indicator)) << language;
    EXPECT_TRUE(button.rect().contains(label)) << language;
    // The arrow sits at the trailing end: the left in a right-to-left window.
    EXPECT_EQ(indicator.center().x() < label.center().x(), rightToLeft) << language;
    // The icon, its gap and the text fit in the label's box.
    const int needed = button.iconSize().width() + 4 + button.fontMetrics().horizontalAdvance(button.text());
    EXPECT_GE(label.width(), needed) << language;

    // As painted: the text and icon change no pixel in the arrow's box, and do in their own.
    const QImage whole = button.grab().toImage();
    MenuButton bare;
    bare.setMenu(&menu);
    bare.setFixedSize(button.size());
    const QImage empty = bare.grab().toImage();
    ASSERT_EQ(whole.size(), empty.size()) << language;
    auto differ = [&](const QRect& box) {
      const qreal ratio = whole.devicePixelRatio();
      const QRect pixels(QPoint(qRound(box.left() * ratio), qRound(box.top() * ratio)),
                         QSize(qRound(box.width() * ratio), qRound(box.height() * ratio)));
      int count = 0;
      for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        for (int x = pixels.left(); x <= pixels.right(); ++x) count += whole.pixel(x, y) != empty.pixel(x, y);
      }
      return count;
    };
    EXPECT_EQ(differ(indicator), 0) << language;
    EXPECT_GT(differ(label), 0) << language;
  }
}

// --- Intro pictures ----------------------------------------------------------------------------

bool close(double a, double b) { return std::abs(a - b) < 1e-9; }

bool samePoint(const QPointF& a, const QPointF& b) { return close(a.x(), b.x()) && close(a.y(), b.y()); }

bool sameRect(const QRectF& a, const QRectF& b) {
  return close(a.x(), b.x()) && close(a.y(), b.y()) && close(a.width(), b.width()) && close(a.height(), b.height());
}

// The same drawing, up to rounding.
bool sameList(const intro::DisplayList& a, const intro::DisplayList& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const intro::DrawCommand& x = a[i];
    const intro::DrawCommand& y = b[i];
    if (x.op != y.op || x.color != y.color || !close(x.opacity, y.opacity) || !(x.stroke == y.stroke)) return false;
    if (x.uprightAbout.has_value() != y.uprightAbout.has_value()) return false;
    if (x.uprightAbout && !close(*x.uprightAbout, *y.uprightAbout)) return false;
    if (x.shape.kind != y.shape.kind || !sameRect(x.shape.rect, y.shape.rect) || !close(x.shape.radius, y.shape.radius)) {
      return false;
    }
    if (x.shape.polylines.size() != y.shape.polylines.size()) return false;
    for (std::size_t j = 0; j < x.shape.polylines.size(); ++j) {
      if (x.shape.polylines[j].size() != y.shape.polylines[j].size()) return false;
      for (std::size_t k = 0; k < x.shape.polylines[j].size(); ++k) {
        if (!samePoint(x.shape.polylines[j][k], y.shape.polylines[j][k])) return false;
      }
    }
  }
  return true;
}

TEST_F(RightToLeftTest, IntroPicturesThatShowAnOrderAreMirroredAndTheTerminalIsNot) {
  constexpr double w = 380;
  constexpr double h = 170;
  const double t = 4000.5;
  for (int raw = 0; raw <= 4; ++raw) {
    const IntroPageKind kind = *introPageKind(raw);
    const intro::DisplayList leftToRight = introDisplayList(kind, w, h, t, Qt::LeftToRight);
    const intro::DisplayList rightToLeft = introDisplayList(kind, w, h, t, Qt::RightToLeft);
    ASSERT_EQ(leftToRight.size(), rightToLeft.size()) << raw;
    const bool mirroredKind = kind != IntroPageKind::commandLine;
    EXPECT_EQ(intro::followsReadingDirection(kind), mirroredKind) << raw;
    EXPECT_TRUE(sameList(rightToLeft, mirroredKind ? intro::mirrored(leftToRight, w) : leftToRight)) << raw;
    EXPECT_TRUE(sameList(intro::mirrored(intro::mirrored(leftToRight, w), w), leftToRight)) << raw;
    EXPECT_EQ(sameList(rightToLeft, leftToRight), !mirroredKind) << raw;
  }

  // The drop page: Before (blue) on the right, and the arrow's head at its left end, pointing to After.
  const intro::DisplayList drop = introDisplayList(IntroPageKind::drop, w, h, t, Qt::RightToLeft);
  const intro::DrawCommand* arrow = nullptr;
  double blueX = -1;
  double greenX = -1;
  for (const intro::DrawCommand& command : drop) {
    if (command.shape.kind == intro::Shape::Kind::lines && command.shape.polylines.size() == 2) arrow = &command;
    if (command.op == intro::DrawCommand::Op::stroke && command.shape.kind == intro::Shape::Kind::roundedRect) {
      if (command.color == intro::ColorRole::blue) blueX = command.shape.rect.center().x();
      if (command.color == intro::ColorRole::green) greenX = command.shape.rect.center().x();
    }
  }
  ASSERT_NE(arrow, nullptr);
  const std::vector<QPointF>& shaft = arrow->shape.polylines[0];
  const std::vector<QPointF>& head = arrow->shape.polylines[1];
  ASSERT_EQ(head.size(), 3u);
  const double tip = head[1].x();
  EXPECT_DOUBLE_EQ(tip, std::min(shaft.front().x(), shaft.back().x()));
  EXPECT_GT(head[0].x(), tip);
  EXPECT_GT(head[2].x(), tip);
  EXPECT_GT(blueX, w / 2);
  EXPECT_LT(greenX, w / 2);

  // The verdict card's badge moves to the right, and its tick is not turned round: a tick reads
  // the same in every language.
  auto tickOf = [](const intro::DisplayList& list) -> std::vector<QPointF> {
    for (const intro::DrawCommand& command : list) {
      if (command.uprightAbout && command.shape.kind == intro::Shape::Kind::lines) return command.shape.polylines.at(0);
    }
    return {};
  };
  const double late = 4000 * 3 + 2.9;  // the tick drawn whole
  const std::vector<QPointF> tick = tickOf(introDisplayList(IntroPageKind::verdict, w, h, late, Qt::LeftToRight));
  const std::vector<QPointF> moved = tickOf(introDisplayList(IntroPageKind::verdict, w, h, late, Qt::RightToLeft));
  ASSERT_EQ(tick.size(), 3u);
  ASSERT_EQ(moved.size(), 3u);
  EXPECT_LT(tick[1].x(), w / 2);
  EXPECT_GT(moved[1].x(), w / 2);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(moved[i].x() - moved[0].x(), tick[i].x() - tick[0].x(), 1e-9) << i;
    EXPECT_NEAR(moved[i].y(), tick[i].y(), 1e-9) << i;
  }
}

TEST_F(RightToLeftTest, TheIntroPictureWidgetPaintsTheMirrorImageInARightToLeftWindow) {
  auto frozen = [] { return 4000.5; };
  // (The drop page's wells have dashed rounded outlines, whose dashes start at the same corner either
  // way round, and the verdict page's tick stays unturned; both are checked on the display list.)
  for (IntroPageKind kind : {IntroPageKind::details, IntroPageKind::finder, IntroPageKind::commandLine}) {
    IntroIllustration leftToRight(kind, nullptr, frozen);
    IntroIllustration rightToLeft(kind, nullptr, frozen);
    leftToRight.setLayoutDirection(Qt::LeftToRight);
    rightToLeft.setLayoutDirection(Qt::RightToLeft);
    leftToRight.resize(380, 170);
    rightToLeft.resize(380, 170);
    const QImage plain = leftToRight.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage mirror = rightToLeft.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage expected = kind == IntroPageKind::commandLine ? plain : plain.mirrored(true, false);
    ASSERT_EQ(mirror.size(), expected.size());
    // Antialiased edges may round a step apart; the shapes themselves must coincide.
    int far = 0;
    for (int y = 0; y < mirror.height(); ++y) {
      for (int x = 0; x < mirror.width(); ++x) {
        const QRgb p = mirror.pixel(x, y);
        const QRgb q = expected.pixel(x, y);
        const int step = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q)),
                                   std::abs(qAlpha(p) - qAlpha(q))});
        far += step > 24;
      }
    }
    EXPECT_LT(far, mirror.width() * mirror.height() / 500) << static_cast<int>(kind);
    if (kind != IntroPageKind::commandLine) {
      EXPECT_FALSE(mirror == plain) << static_cast<int>(kind);
    }
  }
}

// --- Quoted runs in engine sentences -----------------------------------------------------------

TEST_F(RightToLeftTest, QuotedRunsAreSetApartInTheirOwnDirection) {
  const QString lre = QString(QChar(0x202A));
  const QString rle = QString(QChar(0x202B));
  const QString pdf = QString(QChar(0x202C));
  const QString arabic = QString::fromUtf8("\u0641\u0642\u0631\u0629");
  struct Case {
    QString in;
    QString out;
  };
  const Case cases[] = {
      {arabic + QString::fromUtf8(": «The cat sat.»"), arabic + QString::fromUtf8(": «") + lre + "The cat sat." + pdf + QString::fromUtf8("»")},
      {QString::fromUtf8("“Hi.” ") + arabic, QString::fromUtf8("“") + lre + "Hi." + pdf + QString::fromUtf8("” ") + arabic},
      {QString::fromUtf8("”Hi.“"), QString::fromUtf8("”") + lre + "Hi." + pdf + QString::fromUtf8("“")},
      {QString::fromUtf8("‹a›"), QString::fromUtf8("‹") + lre + "a" + pdf + QString::fromUtf8("›")},
      // Arabic inside the quotes is set apart right to left; an English run quoted within it too.
      {QString::fromUtf8("«") + arabic + QString::fromUtf8(" “No.”»"),
       QString::fromUtf8("«") + rle + arabic + QString::fromUtf8(" “") + lre + "No." + pdf + QString::fromUtf8("”") + pdf +
           QString::fromUtf8("»")},
      // Already set apart: left as it is.
      {QString::fromUtf8("«") + lre + "x." + pdf + QString::fromUtf8("»"), QString::fromUtf8("«") + lre + "x." + pdf + QString::fromUtf8("»")},
      // No partner, or nothing inside: unchanged.
      {QString::fromUtf8("«open and “on"), QString::fromUtf8("«open and “on")},
      {QString::fromUtf8("«»"), QString::fromUtf8("«»")},
      {QString(), QString()},
  };
  for (const Case& c : cases) EXPECT_EQ(isolateQuotedRuns(c.in), c.out) << c.in.toStdString();

  // A long text of quotes without partners comes back whole.
  const QString many = QString(200000, QChar(0x00AB)) + QString(200000, QChar(0x201C));
  EXPECT_EQ(isolateQuotedRuns(many), many);
}

TEST_F(RightToLeftTest, AReadersArabicReasonKeepsTheQuotedPathsInTheirOwnDirection) {
  const QString lre = QString(QChar(0x202A));
  const QString pdf = QString(QChar(0x202C));
  const std::string arabic = "\u062A\u062A\u0639\u0630\u0651\u0631 \u0642\u0631\u0627\u0621\u0629";
  const QString shown = userMessage(std::make_exception_ptr(
      DrevalonError::unreadableItem(arabic + " \u201C/tmp/a/x.db\u201D: \u201C/tmp/nowhere\u201D.")));
  EXPECT_TRUE(shown.contains(lre + QStringLiteral("/tmp/a/x.db") + pdf)) << shown.toStdString();
  EXPECT_TRUE(shown.contains(lre + QStringLiteral("/tmp/nowhere") + pdf)) << shown.toStdString();
  // An English reason is shown as it stands.
  const std::string english = "The After database \u201C/tmp/a/x.db\u201D cannot be read.";
  EXPECT_EQ(userMessage(std::make_exception_ptr(DrevalonError::unreadableItem(english))).toStdString(), english);
}

TEST_F(RightToLeftTest, ASentenceTakesTheDirectionOfItsOwnWordsNotOfANameSetApartInIt) {
  const QString arabic = QString::fromUtf8("\u062A\u063A\u064A\u0651\u0631");
  struct Case {
    QString text;
    Qt::LayoutDirection direction;
  };
  const Case cases[] = {
      {QString::fromStdString(isolated("a.txt")) + " " + arabic, Qt::RightToLeft},
      {arabic + " a.txt", Qt::RightToLeft},
      {QStringLiteral("a.txt ") + arabic, Qt::LeftToRight},
      {QString::fromStdString(isolated("a.txt")), Qt::LeftToRight},
      {QString::fromStdString(isolated(arabic.toStdString())), Qt::RightToLeft},
      {QStringLiteral("42 %"), Qt::LeftToRight},
      {QString(), Qt::LeftToRight},
  };
  for (const Case& c : cases) EXPECT_EQ(sentenceDirection(c.text), c.direction) << c.text.toStdString();
}

TEST_F(RightToLeftTest, AQuotedEnglishSentenceInAnArabicReasonKeepsItsPeriodInsideTheQuotes) {
  // An engine phrase resolved on its own (quotes and all) and inserted into a sentence, as the
  // verdict rules do with their parts.
  const std::string phrase = "\u0623\u0636\u064A\u0641\u062A \u0641\u0642\u0631\u0629 «The cat sat.»";
  const LocalizedStringResource reason = coreResource("sample.reason", "%@", {phrase});
  for (const char* language : {"ar", "ur"}) {
    useLanguage(language);
    const QString shown = engineText(reason);
    ASSERT_EQ(sentenceDirection(shown), Qt::RightToLeft) << language;
    PaintedLine line(shown, QApplication::font(), Qt::RightToLeft);
    const qsizetype period = shown.indexOf(QLatin1Char('.'));
    const qsizetype lastLetter = shown.indexOf(QStringLiteral("sat")) + 2;
    const qsizetype first = shown.indexOf(QLatin1Char('T'));
    const qsizetype opening = shown.indexOf(QChar(0x00AB));
    const qsizetype closing = shown.indexOf(QChar(0x00BB));
    // Read from the right: the Arabic words, the opening quote, "The cat sat." left to right, the
    // closing quote at the far left.
    EXPECT_GT(line.x(opening), line.x(period)) << language;
    EXPECT_GT(line.x(period), line.x(lastLetter)) << language;
    EXPECT_GT(line.x(first), line.x(closing)) << language;
  }
  // A left-to-right interface shows the engine's text as it is.
  useLanguage("en");
  EXPECT_EQ(engineText(reason), QString::fromStdString(phrase));
}

TEST_F(RightToLeftTest, ASavedArabicReportShowsItsQuotedEnglishSentencesAsUnits) {
  const std::string arabic = "\u062A\u0645\u062A \u0625\u0636\u0627\u0641\u0629 \u0641\u0642\u0631\u0629: ";
  const std::string sentence = arabic + "«The cat sat.»";
  Verdict verdict = ui_test::sampleVerdict("x");
  VerdictReport report(verdict);
  report.headline = sentence;
  report.reasoning = {sentence, "Paragraph “One.” changed."};
  report.changes.resize(1);
  report.changes[0].summary = sentence;
  useLanguage("ar");
  ReportViewer viewer(report, {});
  const QString shown = isolateQuotedRuns(QString::fromStdString(sentence));
  ASSERT_NE(shown, QString::fromStdString(sentence));
  EXPECT_EQ(viewer.findChild<QLabel*>("reportHeadline")->text(), shown);
  const QList<QLabel*> reasons = viewer.findChildren<QLabel*>("reportReason");
  ASSERT_EQ(reasons.size(), 2);
  EXPECT_EQ(reasons[0]->text(), QStringLiteral("\u2022 ") + shown);
  // A sentence without right-to-left words is shown as it was saved.
  EXPECT_EQ(reasons[1]->text(), QString::fromUtf8("\u2022 Paragraph “One.” changed."));
  EXPECT_EQ(viewer.findChild<QLabel*>("reportChanges")->text(), QStringLiteral("\u2013 ") + shown);

  PaintedLine line(shown, QApplication::font(), Qt::RightToLeft);
  const qsizetype period = shown.indexOf(QLatin1Char('.'));
  EXPECT_GT(line.x(period), line.x(shown.indexOf(QStringLiteral("sat")) + 2));
  EXPECT_GT(line.x(shown.indexOf(QChar(0x00AB))), line.x(period));
}

// The saved report's line of names reads from Before to After like the recent pairs, also when
// both names are Arabic (each a run of its own that would otherwise swap places).
TEST_F(RightToLeftTest, ASavedReportNamesItsItemsFromBeforeToAfter) {
  const std::string arabicA = "\u0645\u0644\u0641.txt";
  const std::string arabicB = "\u062C\u062F\u064A\u062F.txt";
  for (const char* language : {"ar", "en"}) {
    useLanguage(language);
    VerdictReport report(ui_test::sampleVerdict("x"));
    report.itemA.name = arabicA;
    report.itemB.name = arabicB;
    ReportViewer viewer(report, {});
    auto* items = viewer.findChild<QLabel*>("reportItems");
    ASSERT_NE(items, nullptr);
    const QString text = items->text();
    PaintedLine line(text, items->font(), viewer.layoutDirection());
    const double a = line.centreOf(QString::fromStdString(arabicA));
    const double b = line.centreOf(QString::fromStdString(arabicB));
    if (QGuiApplication::isRightToLeft()) {
      EXPECT_GT(a, b) << language << ": " << text.toStdString();
    } else {
      EXPECT_LT(a, b) << language << ": " << text.toStdString();
    }
  }
}

}  // namespace
}  // namespace drevalon

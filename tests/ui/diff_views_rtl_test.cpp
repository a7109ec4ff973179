// The difference views in a right-to-left window: the wipe reveals the Before picture from the
// side where Side by Side shows it, each of its sides showing only its own picture, a cut English
// run keeps its "…" at its own end inside an Arabic sentence, and each text paragraph is aligned
// by its own direction.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QGlyphRun>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QSlider>
#include <QTest>
#include <QTextLayout>
#include <gtest/gtest.h>

#include "image/image_change.h"
#include "pdf/pdf_change.h"
#include "text/text_diff.h"
#include "ui/diff/diff_style.h"
#include "ui/diff/image_diff_view.h"
#include "ui/diff/pdf_diff_view.h"
#include "ui/diff/text_diff_view.h"
#include "ui/navigation_stack.h"
#include "ui/text_fitting.h"
#include "ui/theme.h"
#include "ui_test_support.h"
#include "diff_sheet_fixture.h"
#include "test_support/hang_bound.h"

namespace drevalon {
namespace {

using ui_test::child;

const QChar kLre(0x202A);
const QChar kRle(0x202B);
const QChar kPdf(0x202C);
const QChar kEllipsis(0x2026);

class DiffViewsRtlTest : public ui_test::DiffSheetTest {};

class TextFittingTest : public ::testing::Test {
 protected:
  void SetUp() override { ui_test::application(); }
};

const char* name(Qt::LayoutDirection direction) { return direction == Qt::RightToLeft ? "rtl" : "ltr"; }

// The text laid out on one long line as a paragraph of `direction`.
std::unique_ptr<QTextLayout> oneLine(const QString& text, Qt::LayoutDirection direction) {
  auto layout = std::make_unique<QTextLayout>(text, Theme::font(Theme::TextStyle::body));
  QTextOption option;
  option.setTextDirection(direction);
  layout->setTextOption(option);
  layout->beginLayout();
  QTextLine line = layout->createLine();
  line.setLineWidth(4000);
  layout->endLayout();
  return layout;
}

// The horizontal centre of the glyph drawn for the character at `index`.
double glyphCentre(const QTextLayout& layout, qsizetype index) {
  QRectF box;
  for (const QGlyphRun& run : layout.glyphRuns(static_cast<int>(index), 1)) box = box.united(run.boundingRect());
  EXPECT_FALSE(box.isNull()) << "no glyph for character " << index;
  return box.center().x();
}

TEST_F(TextFittingTest, TheFirstStrongLetterGivesTheDirection) {
  struct Case {
    const char* text;
    std::optional<Qt::LayoutDirection> direction;
  };
  for (const Case& c : {Case{"Hello", Qt::LeftToRight}, Case{"\u0645\u0631\u062D\u0628\u0627", Qt::RightToLeft},
                        Case{"\u05E9\u05DC\u05D5\u05DD", Qt::RightToLeft}, Case{"12 - 34 !", std::nullopt},
                        Case{"", std::nullopt}, Case{"2024: report \u0645", Qt::LeftToRight},
                        Case{"\u00AB\u0645 report\u00BB", Qt::RightToLeft},
                        // What an isolate holds is skipped.
                        Case{"\u2066abc\u2069 \u0645", Qt::RightToLeft}}) {
    EXPECT_EQ(strongDirection(QString::fromUtf8(c.text)), c.direction) << c.text;
  }
}

TEST_F(TextFittingTest, TheEmbeddingsOpenAtAPositionAreNamedOutermostFirst) {
  const QString text = QString(kRle) + QString::fromUtf8("\u0645 ") + kLre + "abc" + kPdf + " " + kLre + "de";
  EXPECT_EQ(openEmbeddingsAt(text, 0), QString());
  EXPECT_EQ(openEmbeddingsAt(text, 1), QString(kRle));
  EXPECT_EQ(openEmbeddingsAt(text, 5), QString(kRle) + kLre);
  EXPECT_EQ(openEmbeddingsAt(text, 7), QString(kRle) + kLre);
  EXPECT_EQ(openEmbeddingsAt(text, 8), QString(kRle));
  EXPECT_EQ(openEmbeddingsAt(text, text.size()), QString(kRle) + kLre);
  // An isolate's end closes the embeddings opened inside it.
  EXPECT_EQ(openEmbeddingsAt(QString(QChar(0x2067)) + kLre + "a" + QChar(0x2069), 4), QString());
}

TEST_F(TextFittingTest, ACutRunEndsInTheEllipsisOnItsOwnEndAndTheSentenceKeepsItsOrder) {
  const QFont font = Theme::font(Theme::TextStyle::body);
  const QFontMetricsF metrics(font);
  const QString arabic = QString::fromUtf8("\u062A\u0628\u062F\u0623 \u0628\u0640 \u201D");
  const QString english = QStringLiteral("Quarterly results for the northern region and its partners");
  const QString hebrew = QString::fromUtf8("\u05D3\u05D5\u05D7 \u05E8\u05D1\u05E2\u05D5\u05E0\u05D9 \u05E9\u05DC "
                                           "\u05D4\u05D0\u05D6\u05D5\u05E8 \u05D4\u05E6\u05E4\u05D5\u05E0\u05D9");
  struct Case {
    const char* what;
    QString text;
    qsizetype runStart;  // where the run that is cut starts
    Qt::LayoutDirection window;
    Qt::LayoutDirection run;
  };
  const std::vector<Case> cases{
      {"English quoted in Arabic", arabic + kLre + english + kPdf + QString::fromUtf8("\u201C \u0641\u0642\u0637"),
       arabic.size() + 1, Qt::RightToLeft, Qt::LeftToRight},
      {"an English file name in a mirrored window", QStringLiteral("quarterly-results-northern-region-final.pdf"), 0,
       Qt::RightToLeft, Qt::LeftToRight},
      {"Hebrew quoted in English", QStringLiteral("starts \u201C") + kRle + hebrew + kPdf + QStringLiteral("\u201D"), 9,
       Qt::LeftToRight, Qt::RightToLeft},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Room for the run's start and a little more: the cut falls inside the run.
    const double width = metrics.horizontalAdvance(c.text.left(c.runStart + 12));
    const QString cut = elidedLine(c.text, font, width);
    ASSERT_LE(metrics.horizontalAdvance(cut), width + 1);
    const qsizetype at = cut.indexOf(kEllipsis);
    ASSERT_GT(at, c.runStart) << cut.toStdString();
    ASSERT_FALSE(cut.at(at - 1).isSpace()) << cut.toStdString();
    // Every embedding is closed again after the "…", none before it.
    EXPECT_EQ(openEmbeddingsAt(cut, cut.size()), QString());
    EXPECT_EQ(openEmbeddingsAt(cut, at).size(), openEmbeddingsAt(cut, at + 1).size());

    // As drawn in the window: the "…" right after the last kept letter in the run's reading order.
    const auto layout = oneLine(cut, c.window);
    const double lastLetter = glyphCentre(*layout, at - 1);
    const double ellipsis = glyphCentre(*layout, at);
    if (c.run == Qt::LeftToRight) {
      EXPECT_GT(ellipsis, lastLetter);
    } else {
      EXPECT_LT(ellipsis, lastLetter);
    }
    // And the run's first letter still stands on its reading side of the sentence's opening.
    if (c.runStart > 0) {
      const qsizetype first = cut.indexOf(c.text.at(c.runStart + 1), 1);
      const double opening = glyphCentre(*layout, 1);
      if (c.window == Qt::RightToLeft) {
        EXPECT_LT(glyphCentre(*layout, first), opening);
      } else {
        EXPECT_GT(glyphCentre(*layout, first), opening);
      }
    }
  }
  // What fits is only set in its own direction.
  EXPECT_EQ(elidedLine(QStringLiteral("a.pdf"), font, 500), QString(kLre) + "a.pdf" + kPdf);
}

TEST_F(DiffViewsRtlTest, ThePageHeaderQuotesACutOpeningWithItsEllipsisAtTheOpeningsOwnEnd) {
  struct Case {
    const char* what;
    const char* text;
    Qt::LayoutDirection own;
  };
  for (const Case& c :
       {Case{"English", "Quarterly results for the northern region and all of its partners this year", Qt::LeftToRight},
        Case{"Hebrew",
             "\u05D3\u05D5\u05D7 \u05E8\u05D1\u05E2\u05D5\u05E0\u05D9 \u05E9\u05DC \u05D4\u05D0\u05D6\u05D5\u05E8 "
             "\u05D4\u05E6\u05E4\u05D5\u05E0\u05D9 \u05D5\u05E9\u05DC \u05DB\u05DC "
             "\u05D4\u05E9\u05D5\u05EA\u05E4\u05D9\u05DD",
             Qt::RightToLeft}}) {
    SCOPED_TRACE(c.what);
    const std::string excerpt = PDFPageSynopsis::excerptOf(c.text, 30);
    ASSERT_TRUE(QString::fromStdString(excerpt).endsWith(kEllipsis));
    std::vector<PDFDiffPayload::PageOp> ops;
    ops.emplace_back(PDFDiffPayload::PageOp::Kind::added, std::nullopt, 0, std::nullopt,
                     PDFPageSynopsis(3, 40, 0, excerpt), std::nullopt);
    auto stack = sheet(std::make_shared<PDFDiffPayload>(std::move(ops), 0, 1), Qt::RightToLeft);
    auto* grid = child<PDFDiffView>(stack.get(), "pdfDiffView");
    ASSERT_NE(grid, nullptr);
    grid->setFocus(Qt::TabFocusReason);
    QTest::keyClick(grid, Qt::Key_Return);
    ui_test::flush();
    auto* label = child<QLabel>(stack.get(), "synopsis");
    ASSERT_NE(label, nullptr);
    const QString text = label->text();
    // The opening is set apart in its own direction, the "…" inside with it.
    const QString quoted =
        QString(c.own == Qt::RightToLeft ? kRle : kLre) + QString::fromStdString(excerpt) + kPdf;
    ASSERT_TRUE(text.contains(quoted)) << text.toStdString();
    // Whichever the sentence's and the window's direction, the "…" follows the opening's last
    // letter in the opening's own reading order.
    const qsizetype at = text.indexOf(kEllipsis);
    for (Qt::LayoutDirection paragraph : {Qt::LeftToRight, Qt::RightToLeft}) {
      SCOPED_TRACE(name(paragraph));
      const auto layout = oneLine(text, paragraph);
      if (c.own == Qt::LeftToRight) {
        EXPECT_GT(glyphCentre(*layout, at), glyphCentre(*layout, at - 1));
      } else {
        EXPECT_LT(glyphCentre(*layout, at), glyphCentre(*layout, at - 1));
      }
    }
  }
}

// The leftmost and rightmost columns of `shot` in `rect` (device pixels) that differ from the
// colour at `reference`.
std::pair<int, int> inkExtent(const QImage& shot, const QRect& rect, QPoint reference) {
  const QColor background = shot.pixelColor(reference);
  int left = INT_MAX;
  int right = -1;
  for (int y = std::max(0, rect.top()); y <= std::min(shot.height() - 1, rect.bottom()); ++y) {
    for (int x = std::max(0, rect.left()); x <= std::min(shot.width() - 1, rect.right()); ++x) {
      const QColor c = shot.pixelColor(x, y);
      if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
              std::abs(c.blue() - background.blue()) > 90) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
  }
  return {left, right};
}

TEST_F(DiffViewsRtlTest, EachParagraphIsAlignedByItsOwnDirection) {
  struct Case {
    const char* text;
    std::optional<Qt::LayoutDirection> own;  // none: digits and signs only
  };
  const std::vector<Case> cases{{"An English paragraph.", Qt::LeftToRight},
                                {"\u0641\u0642\u0631\u0629 \u0639\u0631\u0628\u064A\u0629.", Qt::RightToLeft},
                                {"\u05E4\u05E1\u05E7\u05D4 \u05D1\u05E2\u05D1\u05E8\u05D9\u05EA.", Qt::RightToLeft},
                                {"2024 - 12 - 15", std::nullopt},
                                {"\u00AB\u0641\u0642\u0631\u0629\u00BB says the English reader.", Qt::RightToLeft}};
  for (Qt::LayoutDirection window : {Qt::LeftToRight, Qt::RightToLeft}) {
    SCOPED_TRACE(name(window));
    TextDiffPayload text;
    for (const Case& c : cases) text.blocks.emplace_back(TextDiffPayload::Unchanged{SharedText(c.text)});
    // A boxed row too, with a changed word: the highlight goes with the words.
    std::vector<WordOp> words{{WordOp::Kind::equal, "The quick "}, {WordOp::Kind::insert, "red"},
                              {WordOp::Kind::equal, " fox."}};
    text.blocks.emplace_back(TextDiffPayload::Modified{SharedText("The quick fox."), SharedText("The quick red fox."),
                                                       std::move(words)});
    auto stack = sheet(std::make_shared<TextDiffPayload>(std::move(text)), window);
    auto* view = child<TextDiffView>(stack.get(), "textDiffView");
    ASSERT_NE(view, nullptr);
    ui_test::flush();
    const QImage shot = view->viewport()->grab().toImage();
    const double scale = shot.width() / static_cast<double>(view->viewport()->width());
    auto device = [scale](const QRect& r) {
      return QRect(static_cast<int>(r.left() * scale), static_cast<int>(r.top() * scale),
                   static_cast<int>(r.width() * scale), static_cast<int>(r.height() * scale));
    };
    for (int row = 0; row < view->rowCount(); ++row) {
      const bool boxed = row == static_cast<int>(cases.size());
      const QString content = boxed ? QStringLiteral("The quick red fox.")
                                    : QString::fromUtf8(cases[static_cast<std::size_t>(row)].text);
      SCOPED_TRACE(content.toStdString());
      const Qt::LayoutDirection expected =
          boxed ? Qt::LeftToRight : cases[static_cast<std::size_t>(row)].own.value_or(window);
      EXPECT_EQ(TextDiffView::paragraphDirection(content, window), expected);
      const QRect box = view->rowRect(row);
      const int padding = boxed ? TextDiffView::kBoxPadding : 0;
      const QRect inside = device(box.adjusted(padding, padding, -padding, -padding));
      const QPoint reference = device(box).topLeft() + QPoint(static_cast<int>(padding * scale / 2), 1);
      const auto [left, right] = inkExtent(shot, inside, reference);
      ASSERT_GE(right, left);
      // Short paragraphs: the ink starts at one edge and leaves most of the row free at the other.
      if (expected == Qt::LeftToRight) {
        EXPECT_LE(left - inside.left(), 3 * scale);
        EXPECT_GT(inside.right() - right, inside.width() / 3);
      } else {
        EXPECT_LE(inside.right() - right, 3 * scale);
        EXPECT_GT(left - inside.left(), inside.width() / 3);
      }
      if (boxed) {
        // The inserted word's green lies in the left half, with the English words around it.
        int greenAt = -1;
        const int y = inside.center().y();
        for (int x = inside.left(); x <= inside.right() && greenAt < 0; ++x) {
          const QColor c = shot.pixelColor(x, y);
          // The box is a warm tint, redder than green; the inserted word's background is greener.
          if (c.green() > c.red() + 8 && c.green() > c.blue()) greenAt = x;
        }
        EXPECT_GT(greenAt, left);
        EXPECT_LT(greenAt, inside.center().x());
      }
    }
  }
}

TEST_F(DiffViewsRtlTest, EachLineOfAParagraphIsAlignedByItsOwnDirection) {
  // Lines broken by single line ends make one paragraph; each keeps its own side, and a changed
  // word on the Arabic line is highlighted where it is drawn.
  const std::string english = "An English line.\n";
  const std::string arabic = "\u0633\u0637\u0631 ";
  const std::string word = "\u062C\u062F\u064A\u062F";
  const std::string rest = " \u0647\u0646\u0627.\n2024 - 12";
  for (Qt::LayoutDirection window : {Qt::LeftToRight, Qt::RightToLeft}) {
    SCOPED_TRACE(name(window));
    TextDiffPayload text;
    std::vector<WordOp> words{{WordOp::Kind::equal, english + arabic}, {WordOp::Kind::insert, word},
                              {WordOp::Kind::equal, rest}};
    text.blocks.emplace_back(TextDiffPayload::Modified{SharedText(english + arabic + rest),
                                                       SharedText(english + arabic + word + rest), std::move(words)});
    auto stack = sheet(std::make_shared<TextDiffPayload>(std::move(text)), window);
    auto* view = child<TextDiffView>(stack.get(), "textDiffView");
    ASSERT_NE(view, nullptr);
    ui_test::flush();
    const QImage shot = view->viewport()->grab().toImage();
    const double scale = shot.width() / static_cast<double>(view->viewport()->width());
    const QRect box = view->rowRect(0);
    const int padding = TextDiffView::kBoxPadding;
    auto device = [scale](double v) { return static_cast<int>(v * scale); };
    const QRect inside(device(box.left() + padding), device(box.top() + padding), device(box.width() - 2 * padding),
                       device(box.height() - 2 * padding));
    const QPoint reference(device(box.left() + padding / 2.0), device(box.top() + 1));
    const int band = inside.height() / 3;
    // English first: the paragraph is left to right, and so is its line of digits.
    for (const auto& [line, leftSide] : {std::pair{0, true}, std::pair{1, false}, std::pair{2, true}}) {
      SCOPED_TRACE(line);
      const QRect strip(inside.left(), inside.top() + line * band + band / 4, inside.width(), band / 2);
      const auto [left, right] = inkExtent(shot, strip, reference);
      ASSERT_GE(right, left);
      if (leftSide) {
        EXPECT_LE(left - inside.left(), 3 * scale);
        EXPECT_GT(inside.right() - right, inside.width() / 2);
      } else {
        EXPECT_LE(inside.right() - right, 3 * scale);
        EXPECT_GT(left - inside.left(), inside.width() / 2);
      }
    }
    // The inserted Arabic word's green is on the second line, on the right.
    int greenAt = -1;
    const int y = inside.top() + band + band / 2;
    for (int x = inside.left(); x <= inside.right() && greenAt < 0; ++x) {
      const QColor c = shot.pixelColor(x, y);
      if (c.green() > c.red() + 8 && c.green() > c.blue()) greenAt = x;
    }
    EXPECT_GT(greenAt, inside.center().x());
  }
}

TEST_F(DiffViewsRtlTest, TheWipeRevealsBeforeFromTheSideWhereSideBySideShowsIt) {
  QImage before(400, 200, QImage::Format_RGB32);
  before.fill(Qt::red);
  QImage after(400, 200, QImage::Format_RGB32);
  after.fill(Qt::blue);
  ASSERT_TRUE(before.save(QString::fromStdString((dir.path() / "a.png").string()), "PNG"));
  ASSERT_TRUE(after.save(QString::fromStdString((dir.path() / "b.png").string()), "PNG"));
  model->setItem(dir.path() / "a.png", CompareModel::Slot::a);
  model->setItem(dir.path() / "b.png", CompareModel::Slot::b);
  for (Qt::LayoutDirection window : {Qt::LeftToRight, Qt::RightToLeft}) {
    SCOPED_TRACE(name(window));
    const bool mirrored = window == Qt::RightToLeft;
    auto stack =
        sheet(std::make_shared<ImageDiffPayload>(std::vector<double>{}, 0, 0, 1.0, 400, 200, 400, 200), window);
    auto* view = child<ImageDiffView>(stack.get(), "imageDiffView");
    QTRY_VERIFY_WITH_TIMEOUT(view->imagesLoaded(), test_support::kHangBoundMs);
    // Side by Side: Before at the leading side.
    const int beforeX = child(view, "beforePane")->mapTo(view, QPoint(0, 0)).x();
    const int afterX = child(view, "afterPane")->mapTo(view, QPoint(0, 0)).x();
    EXPECT_EQ(beforeX > afterX, mirrored);

    view->setMode(ImageDiffView::Mode::slider);
    ui_test::flush();
    auto* area = child(view, "wipeArea");
    auto* slider = child<QSlider>(view, "wipeSlider");
    ASSERT_TRUE(area->isVisible() && slider->isVisible());
    const QRectF frame = DiffStyle::fittedRect(QSizeF(400, 200), QRectF(area->rect()));
    view->setWipe(0.3);
    const QImage shot = area->grab().toImage();
    const double scale = shot.width() / static_cast<double>(area->width());
    const int y = static_cast<int>(frame.center().y() * scale);
    auto at = [&](double share) {  // the colour `share` of the frame from its left edge
      return shot.pixelColor(static_cast<int>((frame.left() + frame.width() * share) * scale), y);
    };
    const QColor leading = at(mirrored ? 0.9 : 0.1);
    const QColor trailing = at(mirrored ? 0.1 : 0.9);
    EXPECT_GT(leading.red(), 200);
    EXPECT_LT(leading.blue(), 60);
    EXPECT_GT(trailing.blue(), 200);
    EXPECT_LT(trailing.red(), 60);
    // The line stands where Before ends, 0.3 of the width from the leading edge.
    const double boundary = ImageDiffView::wipeBoundary(frame, 0.3, window);
    EXPECT_NEAR(boundary, mirrored ? frame.right() - 0.3 * frame.width() : frame.left() + 0.3 * frame.width(), 1e-9);
    const int line = static_cast<int>(boundary * scale);
    EXPECT_GT(std::max(shot.pixelColor(line - 1, y).lightness(), shot.pixelColor(line, y).lightness()), 240);

    // The handle's filled groove runs from the same edge: its highlight lies on the leading side.
    const QImage groove = slider->grab().toImage();
    const QColor highlight = slider->palette().color(QPalette::Highlight);
    int sum = 0;
    int count = 0;
    for (int x = 0; x < groove.width(); ++x) {
      for (int gy = 0; gy < groove.height(); ++gy) {
        const QColor c = groove.pixelColor(x, gy);
        if (std::abs(c.hue() - highlight.hue()) < 20 && c.saturation() > 80) {
          sum += x;
          ++count;
        }
      }
    }
    ASSERT_GT(count, 0);
    EXPECT_EQ(sum / count > groove.width() / 2, mirrored);

    // Right moves the handle and the line to the right, in either direction.
    slider->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 10; ++i) QTest::keyClick(slider, Qt::Key_Right);
    EXPECT_NEAR(view->wipe(), mirrored ? 0.2 : 0.4, 1e-9);
    EXPECT_GT(ImageDiffView::wipeBoundary(frame, view->wipe(), window), boundary);
    QTest::keyClick(slider, Qt::Key_PageUp);
    EXPECT_NEAR(view->wipe(), mirrored ? 0.3 : 0.5, 1e-9);
  }
}


// Each side of the wipe shows its own picture only: where the Before picture is transparent, the
// After picture must not show through on the Before side, nor the Before picture on the After side.
TEST_F(DiffViewsRtlTest, EachSideOfTheWipeShowsOnlyItsOwnPicture) {
  // Transparent pictures with one bar each across both halves: Before's red along the top,
  // After's green along the bottom.
  auto picture = [](QRect bar, QColor colour) {
    QImage image(400, 300, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter(&image).fillRect(bar, colour);
    return image;
  };
  ASSERT_TRUE(picture(QRect(20, 30, 360, 60), Qt::red)
                  .save(QString::fromStdString((dir.path() / "a.png").string()), "PNG"));
  ASSERT_TRUE(picture(QRect(20, 210, 360, 60), Qt::green)
                  .save(QString::fromStdString((dir.path() / "b.png").string()), "PNG"));
  model->setItem(dir.path() / "a.png", CompareModel::Slot::a);
  model->setItem(dir.path() / "b.png", CompareModel::Slot::b);
  auto isRed = [](QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; };
  auto isGreen = [](QColor c) { return c.green() > 200 && c.red() < 60 && c.blue() < 60; };
  auto near = [](QColor a, QColor b) {
    return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8 &&
           std::abs(a.blue() - b.blue()) <= 8;
  };
  for (Qt::LayoutDirection window : {Qt::LeftToRight, Qt::RightToLeft}) {
    SCOPED_TRACE(name(window));
    const bool mirrored = window == Qt::RightToLeft;
    auto stack =
        sheet(std::make_shared<ImageDiffPayload>(std::vector<double>{}, 0, 0, 1.0, 400, 300, 400, 300), window);
    auto* view = child<ImageDiffView>(stack.get(), "imageDiffView");
    QTRY_VERIFY_WITH_TIMEOUT(view->imagesLoaded(), test_support::kHangBoundMs);
    view->setMode(ImageDiffView::Mode::slider);
    view->setWipe(0.5);
    ui_test::flush();
    auto* area = child(view, "wipeArea");
    ASSERT_TRUE(area->isVisible());
    const QRectF frame = DiffStyle::fittedRect(QSizeF(400, 300), QRectF(area->rect()));
    const QImage shot = area->grab().toImage();
    const double scale = shot.width() / static_cast<double>(area->width());
    // The colour at a point of the pictures, in shares of the frame from its top left; the
    // pictures are never mirrored, so Before's half is the left one or, mirrored, the right one.
    auto at = [&](double x, double y) {
      return shot.pixelColor(static_cast<int>((frame.left() + frame.width() * x) * scale),
                             static_cast<int>((frame.top() + frame.height() * y) * scale));
    };
    const double beforeX = mirrored ? 0.75 : 0.25;
    const double afterX = mirrored ? 0.25 : 0.75;
    const double top = 0.2;     // Before's bar
    const double bottom = 0.8;  // After's bar
    const double middle = 0.5;  // transparent in both pictures
    // What shows where neither picture has anything, alike on both sides.
    const QColor empty = at(beforeX, middle);
    EXPECT_FALSE(isRed(empty) || isGreen(empty));
    EXPECT_TRUE(near(at(afterX, middle), empty)) << at(afterX, middle).name().toStdString();

    struct Spot {
      const char* what;
      double x, y;
      bool red, green;
    };
    for (const Spot& spot : {Spot{"Before's bar on the Before side", beforeX, top, true, false},
                             Spot{"After's bar on the Before side", beforeX, bottom, false, false},
                             Spot{"Before's bar on the After side", afterX, top, false, false},
                             Spot{"After's bar on the After side", afterX, bottom, false, true}}) {
      SCOPED_TRACE(spot.what);
      const QColor c = at(spot.x, spot.y);
      EXPECT_EQ(isRed(c), spot.red) << c.name().toStdString();
      EXPECT_EQ(isGreen(c), spot.green) << c.name().toStdString();
      if (!spot.red && !spot.green) {
        EXPECT_TRUE(near(c, empty)) << c.name().toStdString();
      }
    }
  }
}

}  // namespace
}  // namespace drevalon

// How the difference views lay themselves out when they first come on screen.
#include <filesystem>
#include <memory>
#include <string>

#include <QCheckBox>
#include <QImage>
#include <QPainter>
#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include "folder/folder_change.h"
#include "image/image_change.h"
#include "pdf/pdf_change.h"
#include "scripted_service.h"
#include "text/text_diff.h"
#include "ui/compare_model.h"
#include "test_support/hang_bound.h"
#include "test_support/temp_dir.h"
#include "ui/diff/diff_style.h"
#include "ui/diff/diff_view_resolver.h"
#include "ui/diff/folder_diff_view.h"
#include "ui/diff/image_diff_view.h"
#include "ui/diff/pdf_diff_view.h"
#include "ui/diff/diff_widgets.h"
#include "ui/diff/text_diff_view.h"
#include "ui/navigation_stack.h"
#include "ui_test_support.h"
#include "diff_sheet_fixture.h"

namespace drevalon {
namespace {

using ui_test::child;

// Adds nothing to DiffSheetTest; the tests below use `sheet`, `dir` and `model`, none of which
// this class declares.
class DiffViewsLayoutTest : public ui_test::DiffSheetTest {
 protected:

};

// The leftmost column of `image` (within `rows`) holding a pixel darker than the background.
int leftmostInk(const QImage& image, int top, int bottom) {
  // The background is sampled two pixels in from the right edge on the `top` row, so that spot
  // must hold no ink.
  const QColor background = image.pixelColor(image.width() - 2, top);
  // The scan goes column by column, so the first hit is the leftmost column; rows are clamped to
  // the image, and `bottom` is exclusive.
  for (int x = 0; x < image.width(); ++x) {
    for (int y = std::max(0, top); y < std::min(bottom, image.height()); ++y) {
      const QColor c = image.pixelColor(x, y);
      // Only a lightness gap above 60 counts as ink, so a colour change of similar lightness is
      // not seen.
      if (std::abs(c.lightness() - background.lightness()) > 60) return x;
    }
  }
  // Returned when no column qualifies, including when the clamped row range is empty.
  return -1;
}

// A pair whose first paragraph was edited, followed by `count - 1` unchanged ones.
TextDiffPayload editedAtTheTop(int count) {
  TextDiffPayload payload;
  // The edit splits into equal, delete, insert and equal ops, which together rebuild both sides:
  // "The " + "first" + " paragraph" and "The " + "opening" + " paragraph".
  payload.blocks.emplace_back(TextDiffPayload::Modified{
      SharedText(std::string("The first paragraph")), SharedText(std::string("The opening paragraph")),
      {WordOp{WordOp::Kind::equal, "The "}, WordOp{WordOp::Kind::delete_, "first"},
       WordOp{WordOp::Kind::insert, "opening"}, WordOp{WordOp::Kind::equal, " paragraph"}}});
  // With count 2 there is one unchanged paragraph; with count 1 only the edited one.
  for (int i = 1; i < count; ++i) {
    payload.blocks.emplace_back(TextDiffPayload::Unchanged{
        SharedText("Paragraph " + std::to_string(i) + " is the same on both sides and wraps onto a second line "
                   "when the sheet is narrow enough to need it.")});
  }
  return payload;
}

// The view opens with its first row at the top, whatever the length of the text; the first
// layout used to take the last row for the one to keep in view.
void expectOpensAtTheTop(TextDiffView* view, bool scrollable) {
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window(), test_support::kHangBoundMs));
  // Exposure does not mean the rows are laid out, so the test waits until row 0 has a height.
  QTRY_VERIFY_WITH_TIMEOUT(view->rowRect(0).height() > 0, test_support::kHangBoundMs);
  // Flushes any scroll posted after the first layout, so the checks below see its final position.
  QApplication::processEvents();
  EXPECT_EQ(view->contentOffset(), 0);
  EXPECT_EQ(view->verticalScrollBar()->value(), 0);
  // Row 0 at exactly the margin means no hidden offset sits between the scroll bar value and the
  // drawn rows.
  EXPECT_EQ(view->rowRect(0).top(), TextDiffView::kMargin);
  // Two rows fit in the sheet and need no scroll bar; 400 rows overflow it.
  EXPECT_EQ(view->verticalScrollBar()->maximum() > 0, scrollable);
}

TEST_F(DiffViewsLayoutTest, TheTextViewOpensAtItsFirstRow) {
  // 2 and 400 cover both a view that fits and one that scrolls, which `count > 2` passes on as
  // `scrollable`.
  for (int count : {2, 400}) {
    SCOPED_TRACE(count);
    auto stack = sheet(std::make_shared<TextDiffPayload>(editedAtTheTop(count)));
    expectOpensAtTheTop(child<TextDiffView>(stack.get(), "textDiffView"), count > 2);
  }
}

TEST_F(DiffViewsLayoutTest, ThePageDetailOpensAtItsFirstRow) {
  std::vector<PageOp> ops;
  // A modified page at index 0 on both sides, whose detail is the 400-row text.
  ops.emplace_back(PageOp::Kind::modified, 0, 0, std::nullopt, std::nullopt, editedAtTheTop(400));
  auto stack = sheet(std::make_shared<PDFDiffPayload>(std::move(ops), 1, 1));
  // Opening the detail pushes a second view onto the stack, hence the depth of 2.
  child<PDFDiffView>(stack.get(), "pdfDiffView")->openDetail(0);
  ASSERT_EQ(stack->depth(), 2);
  expectOpensAtTheTop(child<TextDiffView>(child(stack.get(), "pageDetailView"), "textDiffView"), true);
}

TEST_F(DiffViewsLayoutTest, AResizeKeepsTheRowAtTheTop) {
  // Once the user has scrolled, a new width keeps the row they were reading at the top.
  auto stack = sheet(std::make_shared<TextDiffPayload>(editedAtTheTop(400)));
  auto* view = child<TextDiffView>(stack.get(), "textDiffView");
  ASSERT_TRUE(QTest::qWaitForWindowExposed(stack.get(), test_support::kHangBoundMs));
  QTRY_VERIFY_WITH_TIMEOUT(view->rowRect(0).height() > 0, test_support::kHangBoundMs);
  // Scrolls first, so the resize has a row the user was reading to keep.
  view->scrollToRow(200);
  stack->resize(560, 520);
  // A width below 600 shows the resize has reached the view; the narrower width rewraps the
  // paragraphs, so row offsets change.
  QTRY_VERIFY_WITH_TIMEOUT(view->width() < 600, test_support::kHangBoundMs);
  const QRect row = view->rowRect(200);
  // The kept row sits flush at 0, not at `kMargin` as when the view opens.
  EXPECT_EQ(row.top(), 0);
}

TEST_F(DiffViewsLayoutTest, ChangesOnlyIsOfferedOnlyWhenARowIsUnchanged) {
  using Row = FolderDiffPayload::Row;
  using Status = FolderDiffPayload::Status;
  for (bool withUnchanged : {false, true}) {
    SCOPED_TRACE(withUnchanged);
    // Added and removed rows only, so there is nothing for "changes only" to hide.
    std::vector<Row> rows{{"new.txt", false, Status::added, std::nullopt}, {"old.txt", false, Status::removed, std::nullopt}};
    if (withUnchanged) rows.push_back({"same.txt", false, Status::unchanged, std::nullopt});
    auto stack = sheet(std::make_shared<FolderDiffPayload>(rows, 2, 2, 0, 0));
    auto* view = child<FolderDiffView>(stack.get(), "folderDiffView");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(stack.get(), test_support::kHangBoundMs));
    EXPECT_EQ(child<QCheckBox>(view, "changesOnly")->isVisible(), withUnchanged);
    // Two rows in both cases: with the unchanged row present, the list still shows only the two
    // changes when the view opens.
    EXPECT_EQ(view->rowsModel()->rowCount(), 2);
  }
}

TEST_F(DiffViewsLayoutTest, TheFolderHeaderLinesUpWithTheRows) {
  // The counts start where the rows' icons start.
  std::vector<FolderDiffPayload::Row> rows{{"a.txt", false, FolderDiffPayload::Status::added, std::nullopt}};
  auto stack = sheet(std::make_shared<FolderDiffPayload>(rows, 1, 2, 0, 0));
  auto* view = child<FolderDiffView>(stack.get(), "folderDiffView");
  ASSERT_TRUE(QTest::qWaitForWindowExposed(stack.get(), test_support::kHangBoundMs));
  QApplication::processEvents();
  const QImage shot = view->grab().toImage();
  // The grab is in device pixels; equal widths mean a scale of 1, so widget coordinates index the
  // image directly.
  ASSERT_EQ(shot.width(), view->width()) << "probes assume a scale of 1";
  auto* counts = child<QLabel>(view, "folderCounts");
  // Both the header and the first row are mapped into view coordinates to match the grab.
  const QRect header(counts->mapTo(view, QPoint(0, 0)), counts->size());
  const QRect row = view->list()->visualRect(view->rowsModel()->index(0, 0))
                        .translated(view->list()->viewport()->mapTo(view, QPoint(0, 0)));
  const int headerInk = leftmostInk(shot, header.top(), header.bottom());
  const int rowInk = leftmostInk(shot, row.top(), row.bottom());
  ASSERT_GE(headerInk, 0);
  ASSERT_GE(rowInk, 0);
  // Two pixels of slack allow for glyph side bearings against the icon's edge.
  EXPECT_LE(std::abs(headerInk - rowInk), 2) << "header " << headerInk << ", row " << rowInk;
}

TEST_F(DiffViewsLayoutTest, ThePaneCaptionSitsUnderThePicture) {
  // A wide picture in a tall pane: the caption follows the picture, not the bottom of the pane.
  QImage image(400, 100, QImage::Format_RGB32);
  image.fill(Qt::blue);
  for (const char* name : {"a.png", "b.png"}) {
    // The same blue picture is saved under both names, so the two panes lay out alike.
    ASSERT_TRUE(image.save(QString::fromStdString((dir.path() / name).string()), "PNG"));
  }
  model->setItem(dir.path() / "a.png", CompareModel::Slot::a);
  model->setItem(dir.path() / "b.png", CompareModel::Slot::b);
  auto stack = sheet(std::make_shared<ImageDiffPayload>(std::vector<double>{}, 0, 0, 1.0, 400, 100, 400, 100));
  auto* view = child<ImageDiffView>(stack.get(), "imageDiffView");
  QTRY_VERIFY_WITH_TIMEOUT(view->imagesLoaded(), test_support::kHangBoundMs);
  for (const char* pane : {"beforePane", "afterPane"}) {
    SCOPED_TRACE(pane);
    auto* picture = child<PictureView>(child(view, pane), "picture");
    auto* caption = child<QLabel>(child(view, pane), "caption");
    // Waits until the picture has a real drawn height, since a pane can be visible before its
    // picture is fitted.
    QTRY_VERIFY_WITH_TIMEOUT(picture->isVisible() && picture->pictureRect().height() > 10, test_support::kHangBoundMs);
    QApplication::processEvents();
    const QRectF drawn = picture->pictureRect().translated(picture->mapTo(view, QPoint(0, 0)));
    const int captionTop = caption->mapTo(view, QPoint(0, 0)).y();
    // The caption starts no higher than one pixel above the drawn bottom (rounding) and at most 10
    // pixels below it.
    EXPECT_GE(captionTop, drawn.bottom() - 1);
    EXPECT_LE(captionTop - drawn.bottom(), 10);
  }
}

TEST_F(DiffViewsLayoutTest, TheChangeMapHasNoSeamsBetweenCells) {
  // Every cell fully changed, on a canvas whose cells are fractions of a pixel wide: the painted
  // area is one even colour.
  const std::int64_t columns = 7;
  const std::int64_t rows = 3;
  ImageDiffPayload payload(std::vector<double>(columns * rows, 0.0), columns, rows, 0.0, 70, 30, 70, 30);
  QImage canvas(233, 100, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::white);
  {
    QPainter painter(&canvas);
    // The target has a fractional origin and size, so each of the 7 columns is about 33.2 pixels
    // wide (232.4 / 7) and each of the 3 rows about 33.03 (99.1 / 3); cell edges fall between
    // pixels.
    ImageDiffView::drawChangeMap(painter, payload, QRectF(0.3, 0.6, 232.4, 99.1));
  }
  // Every pixel is compared with one inside the first cell, so any lighter seam between cells
  // fails.
  const QColor expected = canvas.pixelColor(5, 5);
  // A two-pixel border is skipped, where the fractional edges of the map blend with the white
  // canvas.
  for (int y = 2; y < 98; ++y) {
    for (int x = 2; x < 230; ++x) {
      ASSERT_EQ(canvas.pixelColor(x, y), expected) << x << "," << y;
    }
  }
}

TEST_F(DiffViewsLayoutTest, ADeletedSpaceIsHighlightedVisiblyWide) {
  TextDiffPayload text;
  // The before side has two spaces and the after side one, so the only deletion is a single space.
  text.blocks.emplace_back(TextDiffPayload::Modified{
      SharedText(std::string("two  words")), SharedText(std::string("two words")),
      {WordOp{WordOp::Kind::equal, "two "}, WordOp{WordOp::Kind::delete_, " "}, WordOp{WordOp::Kind::equal, "words"}}});
  auto stack = sheet(std::make_shared<TextDiffPayload>(std::move(text)));
  auto* view = child<TextDiffView>(stack.get(), "textDiffView");
  ASSERT_TRUE(QTest::qWaitForWindowExposed(stack.get(), test_support::kHangBoundMs));
  QTRY_VERIFY_WITH_TIMEOUT(view->rowRect(0).height() > 0, test_support::kHangBoundMs);
  const QRect box = view->rowRect(0);
  const QImage shot = view->viewport()->grab().toImage();
  ASSERT_EQ(shot.width(), view->viewport()->width()) << "probes assume a scale of 1";
  // The widest run of reddish columns near the top of the line, above the strike-out.
  const int y = box.top() + TextDiffView::kBoxPadding + 2;
  int widest = 0;
  int run = 0;
  for (int x = box.left(); x < box.right(); ++x) {
    const QColor c = shot.pixelColor(x, y);
    // Reddish means red exceeds both green and blue by more than 25.
    const bool reddish = c.red() > c.green() + 25 && c.red() > c.blue() + 25;
    // The run resets on any other colour, so `widest` is the longest unbroken stretch.
    run = reddish ? run + 1 : 0;
    widest = std::max(widest, run);
  }
  // One pixel of slack below the minimum allows for the run's antialiased ends.
  EXPECT_GE(widest, TextDiffView::kMinimumRunWidth - 1);
}

}  // namespace
}  // namespace drevalon

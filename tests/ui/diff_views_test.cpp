// The difference views on the offscreen platform: clicks, loading and pixels.
#include <filesystem>
#include <fstream>
#include <string>

#include <QBuffer>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <gtest/gtest.h>

#include "folder/folder_change.h"
#include "image/image_change.h"
#include "pdf/pdf_change.h"
#include "scripted_service.h"
#include "structured/structured_diff.h"
#include "test_support/hang_bound.h"
#include "test_support/temp_dir.h"
#include "text/text_diff.h"
#include "ui/compare_model.h"
#include "ui/diff/diff_style.h"
#include "ui/diff/diff_view_resolver.h"
#include "ui/diff/folder_diff_view.h"
#include "ui/diff/generic_diff_view.h"
#include "ui/diff/image_diff_view.h"
#include "ui/diff/pdf_diff_view.h"
#include "ui/diff/preview_image.h"
#include "ui/diff/structured_tree_diff_view.h"
#include "ui/diff/text_diff_view.h"
#include "ui/navigation_stack.h"
#include "ui_test_support.h"
#include "diff_sheet_fixture.h"

namespace drevalon {
namespace {

using SV = StructuredValue;

using ui_test::child;

// Counts a pixel as red only when it is drawn at all and red clearly dominates: red above 150,
// green and blue below 120.
bool isRed(QColor c) { return c.alpha() > 0 && c.red() > 150 && c.green() < 120 && c.blue() < 120; }

// Builds on the sheet fixture, whose `dir`, `model` and `sheet` the tests use to set the compared
// items and open a sheet for a payload.
class DiffViewsTest : public ui_test::DiffSheetTest {
 protected:

  // Writes a solid blue picture of the given size into the fixture's directory as PNG, giving a
  // file that decodes with a known pixel size.
  std::filesystem::path png(const std::string& name, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    const std::filesystem::path path = dir.path() / name;
    image.save(QString::fromStdString(path.string()), "PNG");
    return path;
  }
  // Writes `content` byte for byte; the temporary stream is closed at the end of the statement, so
  // the file is complete when the path is returned.
  std::filesystem::path bytes(const std::string& name, const std::string& content) {
    const std::filesystem::path path = dir.path() / name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }


};

// A null payload gets the generic view; every other payload gets the view named after its kind.
TEST_F(DiffViewsTest, TheResolverBuildsTheViewOfEachPayload) {
  EXPECT_NE(child(sheet(std::make_shared<TextDiffPayload>()).get(), "textDiffView"), nullptr);
  EXPECT_NE(child(sheet(std::make_shared<StructuredDiffPayload>(SV::null(), SV::null())).get(), "structuredTreeDiffView"),
            nullptr);
  EXPECT_NE(child(sheet(std::make_shared<ImageDiffPayload>(std::vector<double>{}, 0, 0, 1.0, 2, 2, 2, 2)).get(),
                  "imageDiffView"),
            nullptr);
  EXPECT_NE(child(sheet(std::make_shared<PDFDiffPayload>(std::vector<PageOp>{}, 0, 0)).get(), "pdfDiffView"), nullptr);
  EXPECT_NE(child(sheet(std::make_shared<FolderDiffPayload>(std::vector<FolderDiffPayload::Row>{}, 0, 0, 0, 0)).get(),
                  "folderDiffView"),
            nullptr);
  EXPECT_NE(child(sheet(nullptr).get(), "genericDiffView"), nullptr);
}

// Side a decodes as a 40 × 20 picture while side b is a directory, so only the before pane can
// show a picture.
TEST_F(DiffViewsTest, GenericPreviewShowsThePictureAndAPlaceholder) {
  model->setItem(png("before.png", 40, 20), CompareModel::Slot::a);
  std::filesystem::create_directory(dir.path() / "folder");
  model->setItem(dir.path() / "folder", CompareModel::Slot::b);
  auto stack = sheet(nullptr);
  auto* preview = child<PreviewSplitView>(stack.get(), "previewSplit");
  ASSERT_NE(preview, nullptr);
  // Loading finishes after `sheet` returns, so the test polls `loaded()` within the hang bound.
  ASSERT_TRUE(QTest::qWaitFor([&] { return preview->loaded(); }, test_support::kHangBoundMs));
  auto* before = child(preview, "beforePane");
  auto* after = child(preview, "afterPane");
  ASSERT_NE(before, nullptr);
  ASSERT_NE(after, nullptr);
  // The size is written as width, multiplication sign (U+00D7), height.
  EXPECT_EQ(child<QLabel>(before, "pixelSize")->text(), QStringLiteral("40 \u00D7 20"));
  EXPECT_NE(child(after, "picturePlaceholder"), nullptr);
  EXPECT_EQ(child<QLabel>(after, "caption")->text(), QStringLiteral("After"));
  EXPECT_TRUE(preview->isVisible());
}

// Side a holds text and side b is empty, so neither side yields a picture.
TEST_F(DiffViewsTest, GenericPreviewVanishesWhenNeitherSideDecodes) {
  model->setItem(bytes("a.png", "not a picture"), CompareModel::Slot::a);
  model->setItem(bytes("b.png", ""), CompareModel::Slot::b);
  auto stack = sheet(nullptr);
  auto* preview = child<PreviewSplitView>(stack.get(), "previewSplit");
  ASSERT_NE(preview, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return preview->loaded(); }, test_support::kHangBoundMs));
  // With no picture on either side the split is hidden and the hashes box is shown in its place.
  EXPECT_FALSE(preview->isVisible());
  EXPECT_TRUE(child(stack.get(), "hashesBox")->isVisible());
  EXPECT_EQ(child<QLabel>(stack.get(), "hashA")->text(), QString(QChar(0x2014)));
}

// Builds a 9000 × 8000 PNG in memory, larger than any display side.
TEST_F(DiffViewsTest, AHugePictureIsDecodedScaledDown) {
  QImage image(9000, 8000, QImage::Format_Grayscale8);
  image.fill(128);
  QByteArray data;
  {
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "PNG"));
  }
  // The span views the array's bytes without copying, so `data` must outlive it.
  const std::span<const std::uint8_t> span(reinterpret_cast<const std::uint8_t*>(data.constData()),
                                           static_cast<std::size_t>(data.size()));
  const std::optional<PreviewImage> decoded = decodePreviewImage(span);
  ASSERT_TRUE(decoded);
  // The reported pixel size is the file's own, while the decoded image is scaled so neither side
  // exceeds kMaximumDisplaySide.
  EXPECT_EQ(decoded->pixelSize, QSize(9000, 8000));
  EXPECT_LE(decoded->image.width(), kMaximumDisplaySide);
  EXPECT_LE(decoded->image.height(), kMaximumDisplaySide);
}

// Side b starts with PNG's signature bytes and then breaks off, so its decoding fails after it has
// begun.
TEST_F(DiffViewsTest, AnUndecodableAfterPictureShowsThePlaceholderNotASpinner) {
  model->setItem(png("a.png", 30, 30), CompareModel::Slot::a);
  model->setItem(bytes("b.png", "\x89PNG broken"), CompareModel::Slot::b);
  auto stack = sheet(std::make_shared<ImageDiffPayload>(std::vector<double>{}, 0, 0, 1.0, 30, 30, 30, 30));
  auto* view = child<ImageDiffView>(stack.get(), "imageDiffView");
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->imagesLoaded(); }, test_support::kHangBoundMs));
  EXPECT_TRUE(child(child(view, "afterPane"), "picturePlaceholder")->isVisible());
  // A failed decode ends the pane's loading: the spinner goes and the placeholder stays.
  EXPECT_FALSE(child(child(view, "afterPane"), "paneSpinner")->isVisible());
  EXPECT_TRUE(child(child(view, "beforePane"), "picture")->isVisible());
}

// The two payloads differ in the change grid and in the last size value (5 against 8); only the
// first gets the segment picker.
TEST_F(DiffViewsTest, ImageModesOfferedAsSegmentsOrANotice) {
  auto three = sheet(std::make_shared<ImageDiffPayload>(std::vector<double>{0.5}, 1, 1, 0.5, 10, 5, 10, 5));
  EXPECT_NE(child(three.get(), "mode_slider"), nullptr);
  EXPECT_NE(child(three.get(), "mode_heatmap"), nullptr);
  EXPECT_EQ(child(three.get(), "aspectNotice"), nullptr);
  auto one = sheet(std::make_shared<ImageDiffPayload>(std::vector<double>{}, 0, 0, 0.5, 10, 5, 10, 8));
  EXPECT_EQ(child(one.get(), "modePicker"), nullptr);
  ASSERT_NE(child<QLabel>(one.get(), "aspectNotice"), nullptr);
  // The notice's text contains an em dash (U+2014).
  EXPECT_TRUE(child<QLabel>(one.get(), "aspectNotice")->text().contains(QChar(0x2014)));
}

// The canvas matches the 4 × 3 grid's 400 × 300, so each cell is 100 × 100: y = 50 lies in row 0,
// 150 in row 1 and 250 in row 2, and x = 50 and 350 lie in the first and last columns.
TEST_F(DiffViewsTest, ChangeMapRowZeroIsPaintedAtTheTop) {
  // Row 0 changed completely, rows 1 and 2 unchanged.
  const ImageDiffPayload payload({0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1}, 4, 3, 0.5, 400, 300, 400, 300);
  QImage canvas(400, 300, QImage::Format_ARGB32_Premultiplied);
  // A transparent start lets an unpainted cell read alpha 0.
  canvas.fill(Qt::transparent);
  {
    // The painter ends with this block, before the pixels are read.
    QPainter painter(&canvas);
    ImageDiffView::drawChangeMap(painter, payload, QRectF(0, 0, 400, 300));
  }
  EXPECT_TRUE(isRed(canvas.pixelColor(50, 50)));
  EXPECT_TRUE(isRed(canvas.pixelColor(350, 50)));
  EXPECT_EQ(canvas.pixelColor(50, 250).alpha(), 0);
  EXPECT_EQ(canvas.pixelColor(50, 150).alpha(), 0);
}

TEST_F(DiffViewsTest, TheWipeLineSitsOnTheBoundary) {
  auto stack = sheet(std::make_shared<ImageDiffPayload>(std::vector<double>{}, 0, 0, 1.0, 400, 200, 400, 200));
  auto* view = child<ImageDiffView>(stack.get(), "imageDiffView");
  view->setMode(ImageDiffView::Mode::slider);
  // Lets the layout settle after the mode change so the wipe area is shown and sized.
  ui_test::flush();
  auto* area = child(view, "wipeArea");
  ASSERT_TRUE(area->isVisible());
  for (double wipe : {0.0, 0.5, 1.0}) {
    view->setWipe(wipe);
    const QImage shot = area->grab().toImage();
    // The grab is in device pixels, so widget coordinates are scaled by this ratio, e.g. 2 on a
    // display of double density.
    const double scale = shot.width() / static_cast<double>(area->width());
    // The picture is fitted into the area; the line's x is the fitted frame's left plus wipe times
    // its width.
    const QRectF frame = DiffStyle::fittedRect(QSizeF(400, 200), QRectF(area->rect()));
    const int x = static_cast<int>((frame.left() + frame.width() * wipe) * scale);
    const int y = static_cast<int>(frame.center().y() * scale);
    // Samples one pixel left of the line, clamped so a wipe of 0 at the left edge stays inside the
    // image.
    const QColor line = shot.pixelColor(std::clamp(x - 1, 0, shot.width() - 1), y);
    EXPECT_GT(line.lightness(), 240) << "wipe " << wipe;
    // Steps 20 pixels toward the frame's inside (right for a wipe of 0, left for 0.5 and 1) to
    // find a pixel that is not the line.
    const QColor away = shot.pixelColor(std::clamp(x + (wipe < 0.5 ? 20 : -20), 0, shot.width() - 1), y);
    EXPECT_NE(away, line) << "wipe " << wipe;
  }
}

TEST_F(DiffViewsTest, ChangedPagesLeadTheGridAndClickingATilePushesItsDetail) {
  std::vector<PageOp> ops;
  // Six unchanged pages; then operation 1 becomes a removed page and operation 4 a modified page
  // moved from index 3 to 4.
  for (int i = 0; i < 6; ++i) ops.emplace_back(PageOp::Kind::unchanged, i, i, std::nullopt, std::nullopt, std::nullopt);
  ops[1] = PageOp(PageOp::Kind::removed, 1, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  ops[4] = PageOp(PageOp::Kind::modified, 3, 4, std::nullopt, std::nullopt, std::nullopt);
  auto stack = sheet(std::make_shared<PDFDiffPayload>(std::move(ops), 6, 6));
  auto* grid = child<PDFDiffView>(stack.get(), "pdfDiffView");
  ASSERT_NE(grid, nullptr);
  ui_test::flush();
  // The changed pages lead the grid; each group keeps its order.
  std::vector<int> order;
  for (int tile = 0; tile < 6; ++tile) order.push_back(grid->operationIndex(tile));
  // The removed and modified operations 1 and 4 come first, then the unchanged ones 0, 2, 3, 5,
  // each group in operation order.
  EXPECT_EQ(order, (std::vector<int>{1, 4, 0, 2, 3, 5}));
  // Tile 1 holds operation 4, the modified page.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->tileRect(1).center());
  ASSERT_EQ(stack->depth(), 2);  // the grid and the detail
  // The title counts pages from 1: the new index 4 is page 5.
  EXPECT_EQ(stack->title(), QStringLiteral("Page 5"));
  auto* detail = child(stack.get(), "pageDetailView");
  ASSERT_NE(detail, nullptr);
  // The indices 3 and 4 are shown counted from 1, as 4 and 5.
  EXPECT_EQ(child<QLabel>(detail, "position")->text(), QStringLiteral("was 4, now 5"));
  // The operation carries no text difference, so the detail says there is no extractable text.
  EXPECT_EQ(child<QLabel>(detail, "noText")->text(), QStringLiteral("This page has no text that can be extracted."));
  // Going back pops the detail, leaving the resolver on top.
  QTest::mouseClick(child<QPushButton>(stack.get(), "navigationBack"), Qt::LeftButton);
  EXPECT_EQ(stack->depth(), 1);
  EXPECT_EQ(stack->top()->objectName(), QStringLiteral("diffViewResolver"));
}

TEST_F(DiffViewsTest, APageWithTextShowsItsTextDifference) {
  TextDiffPayload text;
  text.blocks.emplace_back(TextDiffPayload::Added{SharedText(std::string("new words"))});
  std::vector<PageOp> ops;
  // The sixth argument carries the page's text difference; both indices are 0.
  ops.emplace_back(PageOp::Kind::modified, 0, 0, std::nullopt, std::nullopt, text);
  auto stack = sheet(std::make_shared<PDFDiffPayload>(std::move(ops), 1, 1));
  // Opens the detail directly; with a single operation tile 0 and operation 0 are the same.
  child<PDFDiffView>(stack.get(), "pdfDiffView")->openDetail(0);
  ASSERT_EQ(stack->depth(), 2);
  EXPECT_EQ(stack->title(), QStringLiteral("Page 1"));
  auto* detail = child(stack.get(), "pageDetailView");
  EXPECT_NE(child(detail, "textDiffView"), nullptr);
  // With both indices 0 no position label is shown, unlike the 3 → 4 page above.
  EXPECT_EQ(child(detail, "position"), nullptr);
}

TEST_F(DiffViewsTest, ChevronClickCollapsesANode) {
  auto payload = std::make_shared<StructuredDiffPayload>(
      SV::object({{"a", SV::array({SV::string("x"), SV::string("y")})}}),
      SV::object({{"a", SV::array({SV::string("x"), SV::string("z")})}}));
  auto stack = sheet(payload);
  auto* view = child<StructuredTreeDiffView>(stack.get(), "structuredTreeDiffView");
  // The tree model is built after `sheet` returns, so the test polls for it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->treeModel() != nullptr; }, test_support::kHangBoundMs));
  ui_test::flush();
  // Fully expanded, the tree has 4 rows.
  EXPECT_EQ(view->treeModel()->rowCount(), 4);
  // Collapsing row 1 hides two rows below it.
  QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {}, view->chevronRect(1).center());
  EXPECT_EQ(view->treeModel()->rowCount(), 2);
  // Collapsing row 0 hides everything below it.
  QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {}, view->chevronRect(0).center());
  EXPECT_EQ(view->treeModel()->rowCount(), 1);
  // Expanding row 0 brings back 2 rows, not 4: row 1 stays collapsed.
  QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {}, view->chevronRect(0).center());
  EXPECT_EQ(view->treeModel()->rowCount(), 2);
  // A click on the label does not toggle.
  QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {}, view->chevronRect(1).center() + QPoint(60, 0));
  EXPECT_EQ(view->treeModel()->rowCount(), 2);
}

TEST_F(DiffViewsTest, ChangesOnlyHidesUnchangedRowsButNotTheCounts) {
  auto payload = std::make_shared<FolderDiffPayload>(
      std::vector<FolderDiffPayload::Row>{{"same.txt", false, FolderDiffPayload::Status::unchanged, std::nullopt},
                                          {"<b>x</b>.txt", false, FolderDiffPayload::Status::added, std::nullopt}},
      3, 5, 0, 0);
  auto stack = sheet(payload);
  auto* view = child<FolderDiffView>(stack.get(), "folderDiffView");
  auto* toggle = child<QCheckBox>(view, "changesOnly");
  auto* counts = child<QLabel>(view, "folderCounts");
  // Changes only is on from the start, so only the added row is listed.
  ASSERT_TRUE(toggle->isChecked());
  EXPECT_EQ(view->rowsModel()->rowCount(), 1);
  // Plain-text format keeps any markup characters from being read as rich text.
  EXPECT_EQ(counts->textFormat(), Qt::PlainText);
  const QString header = counts->text();
  // Showing unchanged rows lists both rows but leaves the counts header as it was.
  toggle->click();
  EXPECT_EQ(view->rowsModel()->rowCount(), 2);
  EXPECT_EQ(counts->text(), header);
  EXPECT_EQ(counts->text(), QStringLiteral("3 \u2192 5 file(s)"));
}

TEST_F(DiffViewsTest, TextViewShowsTheNewTextOfAnEditWithoutWordRuns) {
  auto payload = std::make_shared<TextDiffPayload>();
  payload->blocks.emplace_back(TextDiffPayload::Unchanged{SharedText(std::string("Plain paragraph"))});
  // A modified block with no word runs; only its old and new texts are given.
  payload->blocks.emplace_back(TextDiffPayload::Modified{SharedText(std::string("old")),
                                                      SharedText(std::string("WWWWWWWWWWWWWWWW")), {}});
  auto stack = sheet(payload);
  auto* view = child<TextDiffView>(stack.get(), "textDiffView");
  ui_test::flush();
  const QRect box = view->rowRect(1);
  const QImage shot = view->viewport()->grab().toImage();
  const double scale = shot.width() / static_cast<double>(view->viewport()->width());
  // Inside the box's padding there are dark text pixels.
  int dark = 0;
  // Scans from 10 inside the box's top and bottom and across its first 190 pixels from 10 inside
  // its left edge, where the new text starts.
  for (int y = box.top() + 10; y < box.bottom() - 10; ++y) {
    for (int x = box.left() + 10; x < box.left() + 200; ++x) {
      // Pixels with lightness below 100 count as text.
      if (shot.pixelColor(static_cast<int>(x * scale), static_cast<int>(y * scale)).lightness() < 100) ++dark;
    }
  }
  EXPECT_GT(dark, 20);
  // The unchanged paragraph has no box: it starts at the column's edge, the box's text 10 further in.
  EXPECT_EQ(view->rowRect(0).left(), box.left());
}

TEST_F(DiffViewsTest, TextViewKeepsTheLinesOfAParagraph) {
  // A paragraph of three short lines takes three lines, not one with the words run together.
  auto payload = std::make_shared<TextDiffPayload>();
  payload->blocks.emplace_back(TextDiffPayload::Unchanged{SharedText(std::string("service"))});
  payload->blocks.emplace_back(TextDiffPayload::Unchanged{SharedText(std::string("service\nquality\nregion"))});
  payload->blocks.emplace_back(TextDiffPayload::Added{SharedText(std::string("one\ntwo"))});
  payload->blocks.emplace_back(TextDiffPayload::Added{SharedText(std::string("one"))});
  auto stack = sheet(payload);
  auto* view = child<TextDiffView>(stack.get(), "textDiffView");
  ui_test::flush();
  // Row 0 holds a single line, so its height is the line height.
  const int line = view->rowRect(0).height();
  // Three lines need at least three line heights.
  EXPECT_GE(view->rowRect(1).height(), 3 * line);
  // Rows 2 and 3 are both added blocks, so their boxes match except for text height: two lines
  // against one differ by at least one line.
  EXPECT_GE(view->rowRect(2).height() - view->rowRect(3).height(), line);
}

TEST_F(DiffViewsTest, TextViewReachesItsLastRow) {
  auto payload = std::make_shared<TextDiffPayload>();
  // 20000 rows, so the last row lies far below the first screen.
  for (int i = 0; i < 20000; ++i) {
    payload->blocks.emplace_back(TextDiffPayload::Added{SharedText("paragraph " + std::to_string(i))});
  }
  auto stack = sheet(payload);
  auto* view = child<TextDiffView>(stack.get(), "textDiffView");
  // The first flush lays the rows out; scrolling is done afterwards and flushed again before
  // measuring.
  ui_test::flush();
  view->scrollToRow(view->rowCount() - 1);
  ui_test::flush();
  const QRect last = view->rowRect(view->rowCount() - 1);
  // The last row must lie fully within the viewport, from 0 to its height.
  EXPECT_GE(last.top(), 0);
  EXPECT_LE(last.bottom(), view->viewport()->height());
}

}  // namespace
}  // namespace drevalon

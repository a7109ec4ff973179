// The difference views from the keyboard alone: the page grid, the tree's chevrons, the image
// modes and the page keys of the scrolling views, with the focus drawn where it is.
#include <cstdlib>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

#include "image/image_change.h"
#include "pdf/pdf_change.h"
#include "scripted_service.h"
#include "structured/structured_diff.h"
#include "test_support/hang_bound.h"
#include "text/text_diff.h"
#include "ui/compare_model.h"
#include "ui/diff/diff_view_resolver.h"
#include "ui/diff/image_diff_view.h"
#include "ui/diff/pdf_diff_view.h"
#include "ui/diff/structured_tree_diff_view.h"
#include "ui/diff/text_diff_view.h"
#include "ui/navigation_stack.h"
#include "ui/theme.h"
#include "ui_test_support.h"
#include "diff_sheet_fixture.h"

namespace drevalon {
namespace {

using SV = StructuredValue;

using ui_test::child;

// The accent ring is the only thing drawn in the accent colour on these views.
bool isAccent(QColor c, const QPalette& palette) {
  // Each channel may differ from the accent by up to 39, so a near match still counts; for an
  // accent of (0,120,215), (30,100,240) matches but (0,160,215) does not.
  const QColor accent = Theme::color(Theme::Role::accent, palette);
  return std::abs(c.red() - accent.red()) < 40 && std::abs(c.green() - accent.green()) < 40 &&
         std::abs(c.blue() - accent.blue()) < 40;
}

// Every test here builds its sheet through the shadowing sheet() below, so each view sits in an
// active window before keys are sent.
class DiffViewsKeyboardTest : public ui_test::DiffSheetTest {
 protected:

  // The sheet in an active window, so that the keyboard focus is real.
  std::unique_ptr<NavigationStack> sheet(std::shared_ptr<const DiffPayload> payload,
                                         Qt::LayoutDirection direction = Qt::LeftToRight) {
    // Forwarding active as true makes the base fixture wait, up to kHangBoundMs, for the window to
    // become active and then flush events before the stack is returned.
    return DiffSheetTest::sheet(std::move(payload), direction, true);
  }

  // Builds a PDF payload of count unchanged pages, where old page i maps to new page i and both
  // sides report count pages; a count of zero yields no ops.
  static std::shared_ptr<PDFDiffPayload> pages(int count) {
    std::vector<PageOp> ops;
    for (int i = 0; i < count; ++i) ops.emplace_back(PageOp::Kind::unchanged, i, i, std::nullopt, std::nullopt, std::nullopt);
    return std::make_shared<PDFDiffPayload>(std::move(ops), count, count);
  }

};

// Traced for the left-to-right case: Right 0→1, Down 1→6 because the short second row holds only 5
// and 6, Down again stays at 6, Left 6→5, Up 5→0, Left at the first tile stays 0, End and PageDown
// reach 6, and Right at the last tile stays 6. In right-to-left, Left advances 0→1→2 and Right
// goes back.
TEST_F(DiffViewsKeyboardTest, ArrowsMoveBetweenPageTilesAndLeftRightFollowTheReadingDirection) {
  struct Case {
    Qt::LayoutDirection direction;
    std::vector<std::pair<Qt::Key, int>> steps;  // key, then the focused tile
  };
  // Seven tiles in rows of five at this width.
  const std::vector<Case> cases = {
      {Qt::LeftToRight,
       {{Qt::Key_Right, 1}, {Qt::Key_Down, 6}, {Qt::Key_Down, 6}, {Qt::Key_Left, 5}, {Qt::Key_Up, 0},
        {Qt::Key_Left, 0}, {Qt::Key_End, 6}, {Qt::Key_Right, 6}, {Qt::Key_Home, 0}, {Qt::Key_PageDown, 6}}},
      {Qt::RightToLeft,
       {{Qt::Key_Left, 1}, {Qt::Key_Left, 2}, {Qt::Key_Right, 1}, {Qt::Key_Down, 6}, {Qt::Key_Right, 5}}},
  };
  for (const Case& c : cases) {
    auto stack = sheet(pages(7), c.direction);
    auto* grid = child<PDFDiffView>(stack.get(), "pdfDiffView");
    ASSERT_NE(grid, nullptr);
    // The expected indices assume five columns, so a layout change at the 720-pixel width fails
    // here rather than in the steps.
    ASSERT_EQ(grid->columns(), 5);
    grid->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(grid->hasFocus());
    EXPECT_EQ(grid->currentIndex(), 0);
    // Each expectation depends on the tile reached by the step before it, so the steps must run in
    // order, and each case gets a fresh stack starting at tile 0.
    for (const auto& [key, expected] : c.steps) {
      QTest::keyClick(grid, key);
      EXPECT_EQ(grid->currentIndex(), expected) << "key " << key << " direction " << c.direction;
    }
    if (c.direction == Qt::RightToLeft) {
      // The grid itself is mirrored, so Left went to the tile drawn on the left.
      EXPECT_LT(grid->tileRect(1).left(), grid->tileRect(0).left());
    }
  }
}

TEST_F(DiffViewsKeyboardTest, TheFocusedTileHasARingAndReturnOrSpaceOpensItsDetail) {
  auto stack = sheet(pages(7));
  auto* grid = child<PDFDiffView>(stack.get(), "pdfDiffView");
  ASSERT_NE(grid, nullptr);
  // The window may have handed the grid the focus when it opened.
  grid->clearFocus();
  // Samples the viewport two pixels before the tile's left edge at its vertical centre, which lies
  // where the ring is drawn and outside the tile itself.
  auto ringAround = [&](int index) {
    const QRect tile = grid->tileRect(index);
    return isAccent(grid->viewport()->grab().toImage().pixelColor(tile.left() - 2, tile.center().y()),
                    grid->palette());
  };
  EXPECT_FALSE(ringAround(0));
  grid->setFocus(Qt::TabFocusReason);
  EXPECT_TRUE(ringAround(0));
  QTest::keyClick(grid, Qt::Key_Right);
  QTest::keyClick(grid, Qt::Key_Right);
  // Two Rights from tile 0 land on index 2, whose detail is titled "Page 3" because titles count
  // pages from one.
  ASSERT_EQ(grid->currentIndex(), 2);
  EXPECT_TRUE(ringAround(2));
  EXPECT_FALSE(ringAround(0));
  EXPECT_FALSE(ringAround(3));

  QTest::keyClick(grid, Qt::Key_Return);
  ASSERT_EQ(stack->depth(), 2);
  EXPECT_EQ(stack->title(), QStringLiteral("Page 3"));
  // The flush lets the pop's pending events run before the focus and current index are checked.
  stack->pop();
  ui_test::flush();
  // Back on the grid, the keyboard carries on from the same tile.
  EXPECT_TRUE(grid->hasFocus());
  EXPECT_EQ(grid->currentIndex(), 2);
  QTest::keyClick(grid, Qt::Key_Right);
  // Right moves to index 3, so Space must open "Page 4", which shows that Space opens the detail
  // just as Return does.
  QTest::keyClick(grid, Qt::Key_Space);
  ASSERT_EQ(stack->depth(), 2);
  EXPECT_EQ(stack->title(), QStringLiteral("Page 4"));
}

TEST_F(DiffViewsKeyboardTest, MovingTheFocusScrollsTheTileIntoSight) {
  // 400 tiles in rows of five make 80 rows, far more than the viewport shows, so each key below
  // forces a scroll.
  auto stack = sheet(pages(400));
  auto* grid = child<PDFDiffView>(stack.get(), "pdfDiffView");
  grid->setFocus(Qt::TabFocusReason);
  const QRect sight = grid->viewport()->rect();
  for (Qt::Key key : {Qt::Key_End, Qt::Key_PageUp, Qt::Key_Home, Qt::Key_PageDown, Qt::Key_Down}) {
    QTest::keyClick(grid, key);
    // QRect::contains with a rect demands that the whole tile fits, not just part of it; tileRect
    // is compared in viewport coordinates.
    EXPECT_TRUE(sight.contains(grid->tileRect(grid->currentIndex()))) << "key " << key;
  }
  QTest::keyClick(grid, Qt::Key_End);
  EXPECT_EQ(grid->currentIndex(), 399);
  EXPECT_EQ(grid->verticalScrollBar()->value(), grid->verticalScrollBar()->maximum());
  QTest::keyClick(grid, Qt::Key_Home);
  EXPECT_EQ(grid->verticalScrollBar()->value(), 0);
}

// Traced left to right: Left on "a" closes it (5→3 rows) and a second Left stays on row 1, Right
// reopens it and a second Right stays put, Space and Return each toggle, Return on the leaf "b"
// changes nothing, and Left on the root leaves one row, so Down cannot move. In right-to-left,
// Right closes and Left opens.
TEST_F(DiffViewsKeyboardTest, TreeKeysMoveTheFocusAndOpenAndCloseChevrons) {
  // Rows: root, a, a[0], a[1], b.
  auto payload = std::make_shared<StructuredDiffPayload>(
      SV::object({{"a", SV::array({SV::string("x"), SV::string("y")})}, {"b", SV::string("1")}}),
      SV::object({{"a", SV::array({SV::string("x"), SV::string("z")})}, {"b", SV::string("2")}}));
  struct Step {
    Qt::Key key;
    int row;
    int rows;
  };
  struct Case {
    Qt::LayoutDirection direction;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {Qt::LeftToRight,
       {{Qt::Key_Down, 1, 5}, {Qt::Key_Left, 1, 3}, {Qt::Key_Left, 1, 3}, {Qt::Key_Down, 2, 3},
        {Qt::Key_Up, 1, 3}, {Qt::Key_Right, 1, 5}, {Qt::Key_Right, 1, 5}, {Qt::Key_Space, 1, 3},
        {Qt::Key_Return, 1, 5}, {Qt::Key_End, 4, 5}, {Qt::Key_Return, 4, 5}, {Qt::Key_Home, 0, 5},
        {Qt::Key_Up, 0, 5}, {Qt::Key_Left, 0, 1}, {Qt::Key_Down, 0, 1}}},
      {Qt::RightToLeft, {{Qt::Key_Down, 1, 5}, {Qt::Key_Right, 1, 3}, {Qt::Key_Left, 1, 5}}},
  };
  for (const Case& c : cases) {
    // The one payload is reused, but each case opens a new stack, so it starts with all five rows
    // open.
    auto stack = sheet(payload, c.direction);
    auto* view = child<StructuredTreeDiffView>(stack.get(), "structuredTreeDiffView");
    // The rows exist only once treeModel() is non-null, so keys sent earlier would find no rows to
    // move through.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->treeModel() != nullptr; }, test_support::kHangBoundMs));
    ui_test::flush();
    QAbstractScrollArea* list = view->list();
    list->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(list->hasFocus());
    EXPECT_EQ(view->currentRow(), 0);
    for (const Step& step : c.steps) {
      QTest::keyClick(list, step.key);
      EXPECT_EQ(view->currentRow(), step.row) << "key " << step.key << " direction " << c.direction;
      EXPECT_EQ(view->treeModel()->rowCount(), step.rows) << "key " << step.key << " direction " << c.direction;
    }
  }
}

TEST_F(DiffViewsKeyboardTest, TheFocusedTreeRowHasARing) {
  auto payload = std::make_shared<StructuredDiffPayload>(SV::object({{"a", SV::string("1")}}),
                                                         SV::object({{"a", SV::string("2")}}));
  auto stack = sheet(payload);
  auto* view = child<StructuredTreeDiffView>(stack.get(), "structuredTreeDiffView");
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->treeModel() != nullptr; }, test_support::kHangBoundMs));
  ui_test::flush();
  QAbstractScrollArea* list = view->list();
  list->clearFocus();
  // The ring's left edge lies in the margin before the row's tint.
  auto ringAt = [&](int row) {
    // Only the row's vertical centre is used from chevronRect; the ring is looked for at x 13 or
    // 14, and either column counts.
    const QRect rowRect = view->chevronRect(row);
    const QImage shot = list->viewport()->grab().toImage();
    return isAccent(shot.pixelColor(13, rowRect.center().y()), list->palette()) ||
           isAccent(shot.pixelColor(14, rowRect.center().y()), list->palette());
  };
  EXPECT_FALSE(ringAt(1));
  list->setFocus(Qt::TabFocusReason);
  QTest::keyClick(list, Qt::Key_Down);
  EXPECT_TRUE(ringAt(1));
  EXPECT_FALSE(ringAt(0));
}

TEST_F(DiffViewsKeyboardTest, FocusGivenToTheTreeLandsOnACurrentRowEvenWhileItIsCounting) {
  auto payload = std::make_shared<StructuredDiffPayload>(SV::object({{"a", SV::string("1")}}),
                                                         SV::object({{"a", SV::string("2")}}));
  auto stack = sheet(payload);
  auto* view = child<StructuredTreeDiffView>(stack.get(), "structuredTreeDiffView");
  // Given to the view itself, perhaps before the rows are there.
  view->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->treeModel() != nullptr; }, test_support::kHangBoundMs));
  ui_test::flush();
  QAbstractScrollArea* list = view->list();
  EXPECT_TRUE(list->hasFocus());
  EXPECT_EQ(view->currentRow(), 0);
  const QRect rowRect = view->chevronRect(0);
  const QImage shot = list->viewport()->grab().toImage();
  EXPECT_TRUE(isAccent(shot.pixelColor(13, rowRect.center().y()), list->palette()) ||
              isAccent(shot.pixelColor(14, rowRect.center().y()), list->palette()));
  // And again once they are: the view passes the focus on to its rows.
  list->clearFocus();
  view->setFocus(Qt::TabFocusReason);
  EXPECT_TRUE(list->hasFocus());
  EXPECT_EQ(view->currentRow(), 0);
}

TEST_F(DiffViewsKeyboardTest, ImageModesAreReachedByTabAndSwitchedByArrows) {
  auto stack = sheet(std::make_shared<ImageDiffPayload>(std::vector<double>{0.5}, 1, 1, 0.5, 10, 5, 10, 5));
  auto* view = child<ImageDiffView>(stack.get(), "imageDiffView");
  ASSERT_NE(view, nullptr);
  auto* split = child<QAbstractButton>(view, "mode_split");
  ASSERT_NE(split, nullptr);
  // Tab from the window's first stop reaches the mode control.
  bool reached = false;
  // Up to ten Tabs are sent to whichever widget holds the focus, or to the stack if none does,
  // stopping as soon as the split button is focused.
  for (int i = 0; i < 10 && !reached; ++i) {
    QTest::keyClick(QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : stack.get(), Qt::Key_Tab);
    reached = split->hasFocus();
  }
  ASSERT_TRUE(reached);
  // The modes run split, slider, heatmap; after this key the test keys the focused widget, since
  // the arrow may have moved the focus off split.
  QTest::keyClick(split, Qt::Key_Right);
  EXPECT_EQ(view->mode(), ImageDiffView::Mode::slider);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
  EXPECT_EQ(view->mode(), ImageDiffView::Mode::heatmap);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
  EXPECT_EQ(view->mode(), ImageDiffView::Mode::slider);

  // In the wipe the slider takes the keys the same way.
  auto* slider = child<QSlider>(view, "wipeSlider");
  slider->setFocus(Qt::TabFocusReason);
  QTest::keyClick(slider, Qt::Key_End);
  EXPECT_DOUBLE_EQ(view->wipe(), 1.0);
  QTest::keyClick(slider, Qt::Key_Home);
  EXPECT_DOUBLE_EQ(view->wipe(), 0.0);
  // An arrow moves the wipe by a hundredth of the picture, a Page key by a tenth.
  struct Step {
    Qt::Key key;
    int presses;
    double wipe;
  };
  // Steps accumulate from the 0.0 left by Home: one Right gives 0.01, 39 more give 0.40, PageUp
  // adds a tenth to 0.50, five Lefts give 0.45, and two PageDowns take it to 0.25.
  for (const Step& step : {Step{Qt::Key_Right, 1, 0.01}, Step{Qt::Key_Right, 39, 0.40}, Step{Qt::Key_PageUp, 1, 0.50},
                           Step{Qt::Key_Left, 5, 0.45}, Step{Qt::Key_PageDown, 2, 0.25}}) {
    for (int i = 0; i < step.presses; ++i) QTest::keyClick(slider, step.key);
    EXPECT_NEAR(view->wipe(), step.wipe, 1e-9) << "key " << step.key;
  }
}

TEST_F(DiffViewsKeyboardTest, ScrollingViewsTakeThePageKeysAndShowTheirFocus) {
  TextDiffPayload text;
  for (int i = 0; i < 400; ++i) text.blocks.emplace_back(TextDiffPayload::Added{SharedText("line " + std::to_string(i))});
  auto stack = sheet(std::make_shared<TextDiffPayload>(std::move(text)));
  auto* view = child<TextDiffView>(stack.get(), "textDiffView");
  ASSERT_NE(view, nullptr);
  QScrollBar* bar = view->verticalScrollBar();
  // More than two pages of scroll range means PageDown from 0 and PageUp from the end land on
  // values that are not clamped to either end.
  ASSERT_GT(bar->maximum(), 2 * bar->pageStep());
  auto* ring = child(view, "focusRing");
  ASSERT_NE(ring, nullptr);
  view->clearFocus();
  EXPECT_FALSE(ring->isVisible());
  view->setFocus(Qt::TabFocusReason);
  EXPECT_TRUE(ring->isVisible());
  // Samples one pixel in from the ring's left edge at half its height, where the accent stroke is
  // expected.
  EXPECT_TRUE(isAccent(ring->grab().toImage().pixelColor(1, ring->height() / 2), view->palette()));

  QTest::keyClick(view, Qt::Key_PageDown);
  EXPECT_EQ(bar->value(), bar->pageStep());
  QTest::keyClick(view, Qt::Key_End);
  EXPECT_EQ(bar->value(), bar->maximum());
  QTest::keyClick(view, Qt::Key_PageUp);
  EXPECT_EQ(bar->value(), bar->maximum() - bar->pageStep());
  QTest::keyClick(view, Qt::Key_Home);
  EXPECT_EQ(bar->value(), 0);

  view->clearFocus();
  EXPECT_FALSE(ring->isVisible());
  // A focus the keyboard did not bring (a click, the window opening) shows once a key is pressed.
  view->setFocus(Qt::MouseFocusReason);
  EXPECT_FALSE(ring->isVisible());
  QTest::keyClick(view, Qt::Key_PageDown);
  EXPECT_TRUE(ring->isVisible());
  EXPECT_EQ(bar->value(), bar->pageStep());
}

}  // namespace
}  // namespace drevalon

// The change list: its search, filter, expansion, rows and badges.
#include <QComboBox>
#include <QLabel>
#include <QImage>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QTest>
#include <gtest/gtest.h>

#include "sample_changes.h"
#include "test_support/hang_bound.h"
#include "ui/app_language.h"
#include "ui/change_list.h"
#include "ui/change_list_model.h"
#include "ui/change_list_search.h"
#include "ui/confidence_badge.h"
#include "ui/user_defaults.h"
#include "ui_test_support.h"
#include "scripted_service.h"

namespace drevalon {
namespace {

using ui_test::SampleChange;

// --- Search -------------------------------------------------------------------------------------

struct SearchCase {
  // name becomes the generated test's name and must therefore be unique and a valid identifier.
  const char* name;
  const char* summary;
  std::optional<ChangeLocation> location;
  const char* search;
  bool turkic;
  bool found;
};

class ChangeSearchTest : public ::testing::TestWithParam<SearchCase> {};

TEST_P(ChangeSearchTest, FindsTheTypedTextInTheSummaryAndLocation) {
  const SearchCase& c = GetParam();
  // The change's searched text (its summary together with its location) and the typed search are
  // folded the same way before contains compares them.
  SearchFolding folding(c.turkic);
  AnyChange change(SampleChange(c.summary, ChangeCategory::content, Confidence::certain, c.location));
  EXPECT_EQ(folding.contains(folding.fold(searchedText(change)), folding.fold(c.search)), c.found);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChangeSearchTest,
    ::testing::Values(
        SearchCase{"CapitalsFindThePageOfTheLocation", "Wording changed", ChangeLocation::page(3), "PAGE 3", false, true},
        SearchCase{"ThePageWordFindsEveryPage", "Wording changed", ChangeLocation::page(12), "page", false, true},
        SearchCase{"AnotherPageIsNotFound", "Wording changed", ChangeLocation::page(4), "page 3", false, false},
        SearchCase{"OneBlankMatchesWithALocation", "Edited", ChangeLocation::row(2), " ", false, true},
        SearchCase{"OneBlankMatchesWithoutALocation", "Edited", std::nullopt, " ", false, true},
        SearchCase{"TheTextIsNotTrimmed", "Edited", std::nullopt, " Edited", false, false},
        SearchCase{"SharpSFindsDoubleCapitalS", "Straße renamed", std::nullopt, "STRASSE", false, true},
        SearchCase{"DoubleCapitalSFindsSharpS", "STRASSE renamed", std::nullopt, "straße", false, true},
        SearchCase{"ABaseLetterDoesNotMatchInsideADecomposedAccent", "cafe\u0301 menu", std::nullopt, "cafe", false, false},
        SearchCase{"AComposedAccentFindsADecomposedOne", "cafe\u0301 menu", std::nullopt, "CAFÉ", false, true},
        SearchCase{"DiacriticsCount", "café menu", std::nullopt, "cafe menu", false, false},
        SearchCase{"KeyPathsAreSearched", "Value changed", ChangeLocation::keyPath("server.port"), "SERVER.P", false, true},
        SearchCase{"IndexesAreSearchedWithTheirHash", "Item changed", ChangeLocation::index(7), "#7", false, true},
        SearchCase{"TurkishDotlessIStaysApart", "KAPI", std::nullopt, "kapi", true, false},
        SearchCase{"OtherwiseCapitalIFindsI", "KAPI", std::nullopt, "kapi", false, true},
        SearchCase{"AMatchEndingBetweenCarriageReturnAndLineFeedIsNotFound", "old\r\nnew", std::nullopt, "old\r", false, false},
        SearchCase{"AMatchStartingBetweenCarriageReturnAndLineFeedIsNotFound", "old\r\nnew", std::nullopt, "\nnew", false, false},
        SearchCase{"CarriageReturnAndLineFeedTogetherAreFound", "old\r\nnew", std::nullopt, "d\r\nn", false, true},
        SearchCase{"ALaterWholeMatchCountsAfterOneInsideACluster", "cafe\u0301 and cafe", std::nullopt, "cafe", false, true},
        SearchCase{"AMatchBeforeAJoinerIsNotFound", "a\u200dz", std::nullopt, "a", false, false},
        SearchCase{"AMatchNextToOtherScriptsIsFound", "\u65e5\u672cabc\u8a9e", std::nullopt, "ABC", false, true}),
    [](const ::testing::TestParamInfo<SearchCase>& info) { return std::string(info.param.name); });

TEST(ChangeSearch, AnEmptySearchIsFoundEverywhere) {
  SearchFolding folding;
  // An empty search is contained in any text.
  EXPECT_TRUE(folding.contains(folding.fold("anything "), folding.fold("")));
}

// --- Model --------------------------------------------------------------------------------------

std::vector<AnyChange> mixedChanges() {
  // Five changes in the categories content, structure, metadata, structure and cosmetic, at
  // offsets 0 to 4. Only offset 1 has a detail line (position 2 → 5).
  return {
      AnyChange(SampleChange("Title changed", ChangeCategory::content)),
      AnyChange(SampleChange("Section moved", ChangeCategory::structure, Confidence::likely, std::nullopt,
                             {{"position", "2", "5"}})),
      AnyChange(SampleChange("Author changed", ChangeCategory::metadata)),
      AnyChange(SampleChange("Table added", ChangeCategory::structure)),
      AnyChange(SampleChange("Font changed", ChangeCategory::cosmetic, Confidence::possible)),
  };
}

// The list is turned into a vector<uint32_t> so it compares directly with filtered().
std::vector<std::uint32_t> offsets(std::initializer_list<std::uint32_t> list) { return list; }

TEST(ChangeListModelTest, TheCategoryFilterKeepsOrderAndTheSearchNarrowsIt) {
  ChangeListModel model(mixedChanges());
  // Every change is indexed first, so filters apply at once instead of waiting as pending.
  model.indexMore(model.changeCount());
  EXPECT_EQ(model.filtered(), offsets({0, 1, 2, 3, 4}));
  model.setCategoryFilter(ChangeCategory::structure);
  // Offsets 1 and 3 are the two structure changes, kept in source order.
  EXPECT_EQ(model.filtered(), offsets({1, 3}));
  // The search narrows within the chosen category, leaving only "Table added".
  model.setSearchText("TABLE");
  EXPECT_EQ(model.filtered(), offsets({3}));
  model.setCategoryFilter(std::nullopt);
  model.setSearchText("changed");
  // "changed" matches Title, Author and Font changed at offsets 0, 2 and 4.
  EXPECT_EQ(model.filtered(), offsets({0, 2, 4}));
  model.setSearchText("nothing like it");
  EXPECT_TRUE(model.filtered().empty());
  EXPECT_EQ(model.rowCount(), 0);
}

TEST(ChangeListModelTest, ExpansionIsKeptByOffsetAndOnlyForChangesWithDetails) {
  ChangeListModel model(mixedChanges());
  model.indexMore(model.changeCount());
  model.toggleExpanded(0);  // no details: never expands
  EXPECT_FALSE(model.isExpanded(0));
  model.toggleExpanded(1);
  EXPECT_TRUE(model.isExpanded(1));
  // Expansion is kept by offset, so hiding row 1 behind a search and showing it again keeps it
  // open.
  model.setSearchText("Table");
  EXPECT_EQ(model.filtered(), offsets({3}));
  model.setSearchText("");
  EXPECT_TRUE(model.isExpanded(1));
  // With the search cleared, row 1 is offset 1 again, and its ExpandedRole data agrees.
  EXPECT_TRUE(model.data(model.index(1), ChangeListModel::ExpandedRole).toBool());
  model.toggleExpanded(1);
  EXPECT_FALSE(model.isExpanded(1));
}

TEST(ChangeListModelTest, ASearchTypedBeforeTheIndexIsCompleteAppliesWhenItIs) {
  ChangeListModel model(std::vector<AnyChange>(10, AnyChange(SampleChange("Edited"))));
  // Only 3 of the 10 changes are indexed when the search is typed.
  model.indexMore(3);
  model.setSearchText("absent");
  EXPECT_TRUE(model.filterPending());
  // While the filter is pending, every row stays shown.
  EXPECT_EQ(model.rowCount(), 10);
  // indexMore returns true once the index is complete. The pending filter then applies and hides
  // all 10 rows.
  EXPECT_TRUE(model.indexMore(100));
  EXPECT_FALSE(model.filterPending());
  EXPECT_EQ(model.rowCount(), 0);
}

TEST(ChangeListModelTest, ALongListShowsTheRowsOfTheLastSearchTypedWhileAPassRuns) {
  ui_test::application();
  std::vector<AnyChange> changes;
  // Every third change (i % 3 == 0) is "Table edited", so "table" keeps 10000 rows at offsets 0,
  // 3, … 29997.
  for (int i = 0; i < 30000; ++i) changes.push_back(AnyChange(SampleChange(i % 3 == 0 ? "Table edited" : "Title edited")));
  ChangeListModel model(std::move(changes));
  model.indexMore(model.changeCount());
  // The second search comes before the event loop had a turn, as keys typed during a pass do.
  model.setSearchText("title");
  model.setSearchText("table");
  // filtering() stays true while a pass runs. The wait is bounded so that a hang fails the test.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !model.filtering(); }, test_support::kHangBoundMs));
  EXPECT_EQ(model.rowCount(), 10000);
  EXPECT_EQ(model.offsetAt(0), 0u);
  EXPECT_EQ(model.offsetAt(1), 3u);
  // Row 9999 is offset 9999 × 3 = 29997.
  EXPECT_EQ(model.offsetAt(9999), 29997u);
  // A category filter chosen afterwards starts a pass of its own over the same search.
  model.setCategoryFilter(ChangeCategory::metadata);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !model.filtering(); }, test_support::kHangBoundMs));
  // None of these changes is in the metadata category, so the new pass keeps no rows.
  EXPECT_EQ(model.rowCount(), 0);
}

// --- Rows and badges ----------------------------------------------------------------------------

TEST(ChangeRowTest, ShowsABadgeOnlyWhenNotCertainAndAChevronOnlyWithDetails) {
  // The second argument of make is whether the row is expanded. A certain change gets no badge.
  ChangeRow certain = ChangeRow::make(AnyChange(SampleChange("a", ChangeCategory::metadata)), false);
  EXPECT_FALSE(certain.badge);
  EXPECT_FALSE(certain.hasDetails);
  // Each category has its own symbol and tint: metadata is tag and teal, cosmetic is paintbrush,
  // structure is square.grid.2x2 and purple.
  EXPECT_EQ(certain.symbol, "tag");
  EXPECT_STREQ(certain.tint, "teal");
  ChangeRow possible = ChangeRow::make(AnyChange(SampleChange("b", ChangeCategory::cosmetic, Confidence::possible)), false);
  ASSERT_TRUE(possible.badge);
  EXPECT_EQ(*possible.badge, Confidence::possible);
  EXPECT_EQ(possible.symbol, "paintbrush");
  ChangeRow likely = ChangeRow::make(AnyChange(SampleChange("c", ChangeCategory::structure, Confidence::likely)), false);
  ASSERT_TRUE(likely.badge);
  EXPECT_EQ(likely.symbol, "square.grid.2x2");
  EXPECT_STREQ(likely.tint, "purple");
}

TEST(ChangeRowTest, DetailLinesAreMadeOnlyWhenExpandedWithAnArrowOnlyForBothTexts) {
  // Three detail lines: one with both texts, one with only a new text and one with only an old
  // text.
  AnyChange change(SampleChange("d", ChangeCategory::content, Confidence::certain, std::nullopt,
                                {{"size", "1", "2"}, {"added", std::nullopt, "x"}, {"removed", "y", std::nullopt}}));
  ChangeRow collapsed = ChangeRow::make(change, false);
  EXPECT_TRUE(collapsed.hasDetails);
  EXPECT_FALSE(collapsed.chevronTurned);
  // A collapsed row knows it has details but builds no detail lines.
  EXPECT_TRUE(collapsed.details.empty());
  ChangeRow open = ChangeRow::make(change, true);
  EXPECT_TRUE(open.chevronTurned);
  ASSERT_EQ(open.details.size(), 3u);
  // The arrow appears only when both the old and the new text are present.
  EXPECT_TRUE(open.details[0].arrow);
  EXPECT_FALSE(open.details[1].arrow);
  EXPECT_FALSE(open.details[1].old);
  EXPECT_EQ(open.details[1].new_, QString("x"));
  EXPECT_FALSE(open.details[2].arrow);
  EXPECT_EQ(open.details[2].old, QString("y"));
}

TEST(ConfidenceBadgeTest, EachConfidenceHasItsColourAndLabel) {
  // The widgets need the application object. Removing the language choice makes the labels
  // English.
  ui_test::application();
  UserDefaults::standard().remove(AppLanguage::overrideKey);
  struct Case {
    Confidence confidence;
    const char* tint;
    const char* text;
  };
  for (const Case& c : {Case{Confidence::possible, "gray", "Possible"}, Case{Confidence::likely, "orange", "Likely"},
                        Case{Confidence::certain, "green", "Certain"}}) {
    ConfidenceBadge badge(c.confidence);
    EXPECT_EQ(badge.property("tint").toString(), c.tint);
    // The fill opacity is the same 0.16 for every confidence, and only the tint and label differ.
    EXPECT_DOUBLE_EQ(badge.property("fillOpacity").toDouble(), 0.16);
    EXPECT_EQ(badge.text(), c.text);
  }
}

// --- The list widget ----------------------------------------------------------------------------

class ChangeListViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each widget test starts from cleared user state, so a stored language or setting from
    // another test cannot change the texts.
    ui_test::application();
    ui_test::clearUserState();
  }
};

TEST_F(ChangeListViewTest, TheFilterMenuListsAllThenTheCategoriesAndTheCountFollowsIt) {
  ChangeListView list(mixedChanges());
  list.resize(600, 600);
  list.show();
  QComboBox* filter = list.filterMenu();
  // Five items: "All" first, then the categories in order.
  ASSERT_EQ(filter->count(), 5);
  EXPECT_EQ(filter->itemText(0), "All");
  EXPECT_EQ(filter->itemText(1), "Content");
  EXPECT_EQ(filter->itemText(2), "Structure");
  EXPECT_EQ(list.countLine()->text(), "5 of 5 change(s)");
  // Index 2 is Structure, which keeps two of the five rows and updates the count line.
  filter->setCurrentIndex(2);
  EXPECT_EQ(list.rows()->model()->rowCount(), 2);
  EXPECT_EQ(list.countLine()->text(), "2 of 5 change(s)");
  EXPECT_EQ(list.searchField()->placeholderText(), "Search changes");
}

TEST_F(ChangeListViewTest, ClickingAHeaderWithDetailsExpandsItAndItStaysExpandedThroughAFilter) {
  ChangeListView list(mixedChanges());
  list.resize(600, 600);
  list.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&list, test_support::kHangBoundMs));
  ChangeRowsView* rows = list.rows();
  // Row 1's collapsed height, compared with its height after the click.
  const int collapsed = rows->visualRect(rows->model()->index(1, 0)).height();
  // The click lands 2 pixels above the row's centre, in its header.
  QTest::mouseClick(rows, Qt::LeftButton, {}, rows->visualRect(rows->model()->index(1, 0)).center() - QPoint(0, 2));
  EXPECT_TRUE(list.model()->isExpanded(1));
  // Layout is flushed before the expanded height is measured.
  ui_test::flush();
  EXPECT_GT(rows->visualRect(rows->model()->index(1, 0)).height(), collapsed);

  // A row without details ignores the click.
  QTest::mouseClick(rows, Qt::LeftButton, {}, rows->visualRect(rows->model()->index(0, 0)).center());
  EXPECT_FALSE(list.model()->isExpanded(0));

  list.searchField()->setText("Table");
  EXPECT_EQ(list.countLine()->text(), "1 of 5 change(s)");
  // Clearing the search brings row 1 back still expanded.
  list.searchField()->setText("");
  EXPECT_TRUE(list.model()->isExpanded(1));
}

// The list in a page that scrolls, as the comparison screen holds it.
struct Page {
  // Builds a scroll area whose resizable column widget, aligned to the top, holds the list, with
  // horizontal scrolling off. The area owns the column once setWidget runs, and the list is
  // parented to the column.
  explicit Page(std::vector<AnyChange> changes) {
    area.setWidgetResizable(true);
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* column = new QWidget;
    auto* items = new QVBoxLayout(column);
    items->setAlignment(Qt::AlignTop);
    list = new ChangeListView(std::move(changes), column);
    items->addWidget(list);
    area.setWidget(column);
    area.resize(600, 400);
    area.show();
  }
  ChangeRowsView* rows() const { return list->rows(); }
  QScrollBar* bar() { return area.verticalScrollBar(); }
  // Where a row's top is in the page's viewport.
  int top(int row) const {
    // The row's top-left is mapped from the rows view into the viewport. A negative value means
    // the row starts above what is shown.
    return rows()->mapTo(area.viewport(), rows()->visualRect(rows()->model()->index(row, 0)).topLeft()).y();
  }
  bool inSight(int row) const {
    const QRect rect = rows()->visualRect(rows()->model()->index(row, 0));
    const QRect onPage(rows()->mapTo(area.viewport(), rect.topLeft()), rect.size());
    // A row counts as in sight only when its whole rectangle lies within the viewport.
    return area.viewport()->rect().contains(onPage);
  }
  // Visible scroll bars of the area and of the list are both counted, so a second scrolling
  // surface inside the list would show up here.
  int visibleScrollBars() const {
    int count = 0;
    for (QScrollBar* bar : area.findChildren<QScrollBar*>()) count += bar->isVisible() ? 1 : 0;
    for (QScrollBar* bar : list->findChildren<QScrollBar*>()) count += bar->isVisible() ? 1 : 0;
    return count;
  }

  QScrollArea area;
  ChangeListView* list = nullptr;
};

// count copies of one plain "Edited" change, each with no details.
std::vector<AnyChange> edits(int count) { return std::vector<AnyChange>(static_cast<std::size_t>(count), AnyChange(SampleChange("Edited"))); }

// Turns the wheel over a widget; true when the widget took the event for itself. (Qt hands a wheel
// event the widget leaves to its parents only when it comes from the window system.)
bool wheel(QWidget* widget, int steps) {
  // The event aims at the centre of the visible part of the widget, so it lands on what is shown.
  const QPoint at = widget->visibleRegion().boundingRect().center();
  // An angle delta of -120 per step turns the wheel downward. sendEvent delivers the event to this
  // widget only.
  QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, -120 * steps), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(widget, &event);
  return event.isAccepted();
}

TEST_F(ChangeListViewTest, ALongListTakesItsFullHeightInThePageAndPaintsOnlyTheRowsInSight) {
  std::vector<AnyChange> changes = edits(5000);
  // The first row has details, so expanding it later changes the list's height.
  changes[0] = AnyChange(SampleChange("Resized", ChangeCategory::content, Confidence::certain, std::nullopt, {{"size", "1", "2"}}));
  Page page(std::move(changes));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page.area, test_support::kHangBoundMs));
  ChangeRowsView* rows = page.rows();
  // The heights are checked only after every row has been measured.
  ASSERT_TRUE(QTest::qWaitFor([&] { return rows->allMeasured(); }, test_support::kHangBoundMs));
  ui_test::flush();
  // One scrolling surface: the page's scroll bar is the only one, and it spans every row.
  const int oneLine = rows->visualRect(rows->model()->index(0, 0)).height();
  // Every row is one line, so the list is 5000 one-line rows high.
  EXPECT_EQ(rows->height(), 5000 * oneLine);
  EXPECT_EQ(page.visibleScrollBars(), 1);
  EXPECT_EQ(page.bar()->maximum(), page.area.widget()->height() - page.area.viewport()->height());
  // The range covers more than the rows alone, because the column also holds the rest of the list
  // view.
  EXPECT_GT(page.bar()->maximum(), rows->height() - page.area.viewport()->height());

  // A paint draws the rows in sight, not the thousands below them.
  page.area.viewport()->repaint();
  EXPECT_GT(rows->lastPaintedRows(), 0);
  // At most the rows that fit in the viewport, plus two partly shown at its edges.
  EXPECT_LE(rows->lastPaintedRows(), page.area.viewport()->height() / oneLine + 2);

  // The wheel over the rows is left to the page, which scrolls.
  EXPECT_FALSE(wheel(rows, 3));
  EXPECT_TRUE(wheel(page.area.viewport(), 3));
  EXPECT_GT(page.bar()->value(), 0);

  // Scrolled to the end, the last row ends in sight and the page holds no blank space after the
  // list (only its count line and margin).
  page.bar()->setValue(page.bar()->maximum());
  ui_test::flush();
  EXPECT_TRUE(page.inSight(4999));
  // The last row's bottom, plus 10 and the count line's height, reaches exactly the bottom of the
  // viewport minus the column's bottom margin.
  EXPECT_EQ(page.top(4999) + oneLine + 10 + page.list->countLine()->height(),
            page.area.viewport()->height() - page.area.widget()->layout()->contentsMargins().bottom());

  // An expanded row makes the list and the page's range grow by its details.
  page.bar()->setValue(0);
  const int height = rows->height();
  const int maximum = page.bar()->maximum();
  page.list->toggleExpanded(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return page.bar()->maximum() > maximum; }, test_support::kHangBoundMs));
  // The scroll range grows by exactly the list's growth.
  EXPECT_EQ(page.bar()->maximum() - maximum, rows->height() - height);
  EXPECT_GT(rows->height(), height);
}

TEST_F(ChangeListViewTest, AShortListTakesItsFullHeightAndAnEmptyOneKeepsOneRowOfBackground) {
  Page page(mixedChanges());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page.area, test_support::kHangBoundMs));
  ChangeRowsView* rows = page.rows();
  ui_test::flush();
  int total = 0;
  for (int row = 0; row < 5; ++row) total += rows->visualRect(rows->model()->index(row, 0)).height();
  // A short list is exactly as high as its five rows, with nothing to scroll.
  EXPECT_EQ(rows->height(), total);
  EXPECT_EQ(page.bar()->maximum(), 0);
  EXPECT_EQ(page.visibleScrollBars(), 0);
  page.list->searchField()->setText("nothing like it");
  ui_test::flush();
  EXPECT_EQ(rows->model()->rowCount(), 0);
  // An empty list keeps one line's height at its current width.
  EXPECT_EQ(rows->height(), rows->delegate()->oneLineHeight(rows->width()));
}

TEST_F(ChangeListViewTest, TheKeyboardMovesTheCurrentRowAndThePageKeepsItInSight) {
  Page page(edits(3000));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page.area, test_support::kHangBoundMs));
  ChangeRowsView* rows = page.rows();
  rows->setFocus();
  // Key clicks go to the focused widget, so focus is awaited first.
  ASSERT_TRUE(QTest::qWaitFor([&] { return rows->hasFocus(); }, test_support::kHangBoundMs));
  struct Step {
    Qt::Key key;
    int row;  // -1: further down than before
  };
  int last = rows->currentRow();
  EXPECT_EQ(last, 0);
  // End, Up and Home reach fixed rows. PageDown and Down must each move below the previous current
  // row.
  for (const Step& step : {Step{Qt::Key_End, 2999}, Step{Qt::Key_Up, 2998}, Step{Qt::Key_Home, 0}, Step{Qt::Key_PageDown, -1},
                           Step{Qt::Key_PageDown, -1}, Step{Qt::Key_Down, -1}}) {
    QTest::keyClick(rows, step.key);
    if (step.row >= 0) {
      EXPECT_EQ(rows->currentRow(), step.row) << step.key;
    } else {
      EXPECT_GT(rows->currentRow(), last) << step.key;
    }
    last = rows->currentRow();
    // After each key, the new current row is fully in sight on the page.
    EXPECT_TRUE(page.inSight(last)) << step.key;
  }
  // A page of rows is about what the page shows.
  QTest::keyClick(rows, Qt::Key_Home);
  QTest::keyClick(rows, Qt::Key_PageDown);
  const int oneLine = rows->delegate()->oneLineHeight(rows->width());
  EXPECT_GE(rows->currentRow(), page.area.viewport()->height() / oneLine - 3);
  // PageDown from row 0 moves by about one viewport of rows. For a 400-pixel viewport and 20-pixel
  // rows, row 17 to 20.
  EXPECT_LE(rows->currentRow(), page.area.viewport()->height() / oneLine);
}

TEST_F(ChangeListViewTest, AClickOnARowUnderAPartlyHiddenOneExpandsTheClickedRow) {
  // The click gives the list the focus; the page must not move between the press and the release.
  std::vector<AnyChange> changes;
  // Every row has details, so the click can expand it.
  for (int i = 0; i < 400; ++i) {
    changes.emplace_back(SampleChange("Resized " + std::to_string(i), ChangeCategory::content, Confidence::certain, std::nullopt,
                                      {{"size", "1", "2"}}));
  }
  Page page(std::move(changes));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page.area, test_support::kHangBoundMs));
  ChangeRowsView* rows = page.rows();
  ui_test::flush();
  const int listTop = rows->mapTo(page.area.widget(), QPoint(0, 0)).y();
  // Scrolling 200 pixels past the list's top leaves the first row in sight cut off at the top.
  page.bar()->setValue(listTop + 200);  // the first row in sight is cut at the top
  ui_test::flush();
  // The row at the top of the shown part is the partly hidden one.
  const int first = rows->rowAt(rows->shownRect().top());
  ASSERT_LT(page.top(first), 0);
  const int value = page.bar()->value();
  const QRect target = rows->visualRect(rows->model()->index(first + 2, 0));
  QTest::mouseClick(rows, Qt::LeftButton, {}, target.center());
  // The page did not scroll between the press and the release.
  EXPECT_EQ(page.bar()->value(), value);
  EXPECT_TRUE(page.list->model()->isExpanded(static_cast<std::size_t>(first + 2)));
  EXPECT_EQ(rows->currentRow(), first + 2);
}

TEST_F(ChangeListViewTest, ALongListShowsItsRowsAtOnceAndMeasuresTheRestWithoutMovingThem) {
  // Every seventh summary wraps onto several lines; rows count as one line until measured.
  std::vector<AnyChange> changes;
  // Every seventh summary (i % 7 == 0: 0, 7, … 4998, so 715 rows) gets two 400-character words and
  // wraps.
  const std::string longText(400, 'w');
  for (int i = 0; i < 5000; ++i) {
    std::string text = "Edited " + std::to_string(i);
    if (i % 7 == 0) text += " " + longText + " " + longText;
    changes.emplace_back(SampleChange(text));
  }
  Page page(std::move(changes));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page.area, test_support::kHangBoundMs));
  ChangeRowsView* rows = page.rows();

  // The rows in sight are painted with their real heights straight away.
  const QImage picture = rows->grab(rows->shownRect()).toImage();
  bool painted = false;
  for (int y = 0; y < picture.height() && !painted; ++y)
    for (int x = 0; x < picture.width() && !painted; ++x) painted = picture.pixel(x, y) != picture.pixel(0, picture.height() / 2);
  EXPECT_TRUE(painted);
  const int wrapped = rows->visualRect(rows->model()->index(0, 0)).height();
  const int oneLine = rows->visualRect(rows->model()->index(1, 0)).height();
  EXPECT_GT(wrapped, 2 * oneLine);
  // Row 1's centre maps back to row 1, so its position already reflects row 0's real height.
  EXPECT_EQ(rows->rowAt(rows->visualRect(rows->model()->index(1, 0)).center().y()), 1);

  // Scrolled far down before the rows above are measured, the first row in sight stays put on
  // the page while they are.
  ASSERT_FALSE(rows->allMeasured());
  page.bar()->setValue(page.bar()->maximum() / 2);
  // The first row in sight after scrolling halfway, while rows above it are still unmeasured.
  const int anchor = rows->rowAt(rows->shownRect().top());
  ASSERT_GT(anchor, 0);
  const int anchorTop = page.top(anchor);
  ASSERT_TRUE(QTest::qWaitFor([&] { return rows->allMeasured(); }, test_support::kHangBoundMs));
  ui_test::flush();
  // Measuring the rows above changes neither which row is first in sight nor where it sits on the
  // page.
  EXPECT_EQ(rows->rowAt(rows->shownRect().top()), anchor);
  EXPECT_EQ(page.top(anchor), anchorTop);

  // Once all are measured, the list is as high as the rows' real total.
  EXPECT_EQ(rows->height(), 715 * wrapped + (5000 - 715) * oneLine);
  EXPECT_EQ(page.bar()->maximum(), page.area.widget()->height() - page.area.viewport()->height());
}

TEST_F(ChangeListViewTest, AListTallerThanAWidgetMayBeIsCompressedAndStillReachesEveryRow) {
  Page page(edits(3000));
  ChangeRowsView* rows = page.rows();
  // The height cap is set before the list is shown.
  rows->setHeightLimit(20000);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page.area, test_support::kHangBoundMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return rows->allMeasured(); }, test_support::kHangBoundMs));
  ui_test::flush();
  const int oneLine = rows->delegate()->oneLineHeight(rows->width());
  // 3000 one-line rows must exceed the cap for compression to apply.
  ASSERT_GT(3000 * oneLine, 20000);
  EXPECT_EQ(rows->height(), 20000);

  // Top, middle and end of the page: rows follow one another in sight, and the last one ends
  // with the list.
  for (int value : {0, page.bar()->maximum() / 2, page.bar()->maximum()}) {
    page.bar()->setValue(value);
    ui_test::flush();
    const QRect shown = rows->shownRect();
    const int first = rows->rowAt(shown.top());
    ASSERT_GE(first, 0) << value;
    EXPECT_EQ(rows->rowAt(rows->visualRect(rows->model()->index(first + 1, 0)).center().y()), first + 1) << value;
    EXPECT_EQ(page.top(first + 1) - page.top(first), oneLine) << value;
  }
  // The last row ends exactly where the compressed list ends.
  EXPECT_EQ(rows->visualRect(rows->model()->index(2999, 0)).bottom() + 1, rows->height());
  page.bar()->setValue(0);
  ui_test::flush();
  EXPECT_EQ(rows->visualRect(rows->model()->index(0, 0)).top(), 0);

  // The keyboard reaches the end and the middle.
  rows->setFocus();
  // End reaches the last row, and forty PageUps from there move up while keeping the current row
  // in sight.
  QTest::keyClick(rows, Qt::Key_End);
  ui_test::flush();
  EXPECT_EQ(rows->currentRow(), 2999);
  EXPECT_TRUE(page.inSight(2999));
  for (int i = 0; i < 40; ++i) QTest::keyClick(rows, Qt::Key_PageUp);
  ui_test::flush();
  EXPECT_LT(rows->currentRow(), 2999);
  EXPECT_TRUE(page.inSight(rows->currentRow()));
}

}  // namespace
}  // namespace drevalon

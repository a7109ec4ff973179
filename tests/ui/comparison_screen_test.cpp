// The comparison screen, its difference sheet, the report export and the report viewer.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <random>

#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "core/localization.h"
#include "engine/report/verdict_report.h"
#include "sample_changes.h"
#include "scripted_service.h"
#include "test_support/hang_bound.h"
#include "test_support/temp_dir.h"
#include "text/text_diff.h"
#include "ui/app_language.h"
#include "ui/change_list.h"
#include "ui/comparison_screen.h"
#include "ui/difference_sheet.h"
#include "ui/navigation_stack.h"
#include "ui/report_export.h"
#include "ui/report_viewer.h"
#include "ui/root_view.h"
#include "ui/user_defaults.h"
#include "ui/verdict_card.h"
#include "ui_test_support.h"

namespace drevalon {
namespace {

using ui_test::SampleChange;
using Kind = CompareModel::Phase::Kind;


// Every test starts from a live application, cleared user state and a model over a scripted
// service, with two one-byte files to compare.
class ComparisonScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::application();
    ui_test::clearUserState();
    service = std::make_shared<ui_test::ScriptedService>();
    model = std::make_unique<CompareModel>(ui_test::factoryOf(service));
    a = write("a.txt", "x");
    b = write("b.txt", "y");
  }
  // Clears the injected save-path provider, since a provider set by a test may capture that test's
  // local variables.
  void TearDown() override { setSavePathProvider({}); }

  std::filesystem::path write(const std::string& name, const std::string& text) {
    std::filesystem::path path = dir.path() / name;
    // Binary mode writes the bytes unchanged, which matters when the text is an encoded report.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // Builds a verdict with the listed parts switched on: one reason, one insight, the given count
  // of "Edited" changes and the truncated flag; the items are always named before.txt and
  // after.txt.
  static Verdict verdictWith(bool identical, bool reasons, bool insights, std::size_t changes, bool truncated) {
    Verdict verdict = ui_test::sampleVerdict("Headline");
    verdict.result.identical = identical;
    verdict.result.items.a.displayName = "before.txt";
    verdict.result.items.b.displayName = "after.txt";
    if (reasons) verdict.reasoning = {coreResource("sample.reason", "A reason")};
    if (insights) {
      verdict.insights = {Explanation{RuleID("sample.rule"), coreResource("sample.insight", "An insight"),
                                      Confidence::likely, {}, 1, 1}};
    }
    for (std::size_t i = 0; i < changes; ++i) verdict.result.changes.push_back(AnyChange(SampleChange("Edited")));
    verdict.result.truncated = truncated;
    return verdict;
  }

  // Waits until the scripted events sent so far have reached the window (never a fixed time).
  void settle() { ASSERT_TRUE(ui_test::settle(*service)); }

  test_support::TempDir dir;
  std::shared_ptr<ui_test::ScriptedService> service;
  std::unique_ptr<CompareModel> model;
  std::filesystem::path a, b;
};

// --- The column ---------------------------------------------------------------------------------

struct ColumnCase {
  const char* name;
  bool identical, reasons, insights;
  std::size_t changes;
  bool truncated;
  // The objectName of each element the column should show, from top to bottom.
  std::vector<const char*> elements;
};

class ComparisonColumnTest : public ComparisonScreenTest, public ::testing::WithParamInterface<ColumnCase> {};

// Checks the column's elements in order, and that the status label's symbol and tint depend only
// on whether the items are identical.
TEST_P(ComparisonColumnTest, ShowsItsElementsInOrder) {
  const ColumnCase& c = GetParam();
  ComparisonScreen screen(model.get(), verdictWith(c.identical, c.reasons, c.insights, c.changes, c.truncated));
  std::vector<std::string> names;
  for (QWidget* element : screen.columnElements()) names.push_back(element->objectName().toStdString());
  std::vector<std::string> expected(c.elements.begin(), c.elements.end());
  EXPECT_EQ(names, expected);
  auto* status = screen.findChild<QLabel*>("verdictStatus");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->property("symbol").toString(), c.identical ? "checkmark.circle.fill" : "doc.on.doc");
  EXPECT_EQ(status->property("tint").toString(), c.identical ? "green" : "accent");
}

// The card always comes first; the reasons section, insights section and change list appear only
// when there is something to show in them, and the deep-scan banner, shown when the result is
// truncated, always comes last.
INSTANTIATE_TEST_SUITE_P(
    Verdicts, ComparisonColumnTest,
    ::testing::Values(
        ColumnCase{"IdenticalAlone", true, false, false, 0, false, {"verdictCard"}},
        ColumnCase{"ChangedWithoutChangesAlone", false, false, false, 0, false, {"verdictCard"}},
        ColumnCase{"ReasonsOnly", false, true, false, 0, false, {"verdictCard", "whySection"}},
        ColumnCase{"InsightsOnly", false, false, true, 0, false, {"verdictCard", "insightsSection"}},
        ColumnCase{"ChangesOnly", false, false, false, 3, false, {"verdictCard", "changeList"}},
        ColumnCase{"TruncatedWithoutChanges", false, false, false, 0, true, {"verdictCard", "deepScanBanner"}},
        ColumnCase{"Everything",
                   false, true, true, 3, true,
                   {"verdictCard", "whySection", "insightsSection", "changeList", "deepScanBanner"}}),
    [](const ::testing::TestParamInfo<ColumnCase>& info) { return std::string(info.param.name); });

// --- The page ----------------------------------------------------------------------------------

struct PageOf {
  // Wraps the screen's result scroll area, the one page whose scrolling the tests measure.
  explicit PageOf(ComparisonScreen& screen) : area(screen.findChild<QScrollArea*>("resultScroll")) {}
  QScrollBar* bar() const { return area->verticalScrollBar(); }
  // Counts every visible scroll bar in the screen, so a list that scrolls on its own adds to the
  // count.
  int visibleScrollBars(QWidget& screen) const {
    int count = 0;
    for (QScrollBar* bar : screen.findChildren<QScrollBar*>()) count += bar->isVisible() ? 1 : 0;
    return count;
  }
  // The bottom of the last element of the column, in the page's viewport when scrolled to the top.
  int contentBottom(ComparisonScreen& screen) const {
    QWidget* last = screen.columnElements().back();
    return last->mapTo(area->widget(), QPoint(0, last->height())).y();
  }
  QScrollArea* area;
};

// bar is the screen height outside the scroll area; heights run from 30 below to 30 above the
// content's fit in steps of 3. Example: content 600 and bar 50 try heights 620 to 680. Where the
// content fits there must be no range and no visible bar; otherwise the range must exceed the 24
// of padding.
TEST_F(ComparisonScreenTest, AShortResultScrollsOnlyWhenItsContentDoesNotFit) {
  // At every height, the page either has no range or one that shows more than blank padding.
  ComparisonScreen screen(model.get(), verdictWith(false, true, false, 3, false));
  screen.resize(720, 700);
  screen.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen, test_support::kHangBoundMs));
  PageOf page(screen);
  ui_test::flush();
  const int content = page.contentBottom(screen);
  const int bar = screen.height() - page.area->height();
  bool sawSlack = false;
  for (int height = content + bar - 30; height <= content + bar + 30; height += 3) {
    screen.resize(720, height);
    // Flushed twice, so layout work queued by the first round also runs before the page is
    // measured.
    ui_test::flush();
    ui_test::flush();
    const int room = page.area->maximumViewportSize().height();
    if (content <= room) {
      EXPECT_EQ(page.bar()->maximum(), 0) << height;
      EXPECT_EQ(page.visibleScrollBars(screen), 0) << height;
      // Records a height where the content fits but the content with its 24 of padding does not,
      // the case where padding alone must not make the page scroll.
      sawSlack = sawSlack || content + 24 > room;
    } else {
      EXPECT_GT(page.bar()->maximum(), 24) << height;
    }
  }
  EXPECT_TRUE(sawSlack);  // heights where only the padding below did not fit were tried
}

// A thousand changes under a headline that fits on one line at this width.
TEST_F(ComparisonScreenTest, ALongChangeListScrollsWithThePageAlone) {
  // A headline of several words on one line: wrapped at its narrowest it would take more.
  Verdict verdict = verdictWith(false, true, false, 1000, false);
  verdict.headline = coreResource("sample.headline", "The folder changed: 1000 files changed.");
  ComparisonScreen screen(model.get(), verdict);
  screen.resize(720, 560);
  screen.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen, test_support::kHangBoundMs));
  PageOf page(screen);
  ChangeRowsView* rows = screen.changeList()->rows();
  // Row heights are measured over time, so the test waits until every row is measured before
  // looking at the page.
  ASSERT_TRUE(QTest::qWaitFor([&] { return rows->allMeasured(); }, test_support::kHangBoundMs));
  ui_test::flush();
  // Only the page's own scroll bar is visible: the row list does not scroll by itself.
  EXPECT_EQ(page.visibleScrollBars(screen), 1);
  // The rows view is exactly as tall as its 1000 rows, its height ending one past the bottom of
  // the last row.
  EXPECT_EQ(rows->height(), rows->visualRect(rows->model()->index(999, 0)).bottom() + 1);
  // The page's range ends with the padding under the count line, after the last row.
  EXPECT_EQ(page.bar()->maximum() + page.area->viewport()->height(), page.contentBottom(screen) + 24);
  // The range covers all 1000 rows at at least one line each, so the page scrolls through the
  // whole list.
  EXPECT_GT(page.bar()->maximum(), 1000 * rows->delegate()->oneLineHeight(rows->width()) - page.area->viewport()->height());
}

// --- Opening a row ------------------------------------------------------------------------------

struct OpenRowCase {
  const char* name;
  const char* language;
  // Where the click lands on a row's header, as a share of its width from the left edge: the
  // summary's text begins at the reading side, the chevron sits at the other end.
  double x;
  // Rows 0 and 2 get the short summary, rows 1 and 3 the wrapping one.
  const char* shortSummary;
  const char* wrappingSummary;
};

// Counts the resizes of the widgets it watches.
class ResizeCounter : public QObject {
 public:
  int count = 0;

 protected:
  // Returning false lets every event through, so counting never changes the layout it observes.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize) ++count;
    return false;
  }
};

// Lets the test framework print a case by its name instead of the struct's bytes.
void PrintTo(const OpenRowCase& c, std::ostream* out) { *out << c.name; }

class OpenRowTest : public ComparisonScreenTest, public ::testing::WithParamInterface<OpenRowCase> {
 protected:
  // Removes the language override and applies the layout direction again, so tests that run later
  // are back in the default direction.
  void TearDown() override {
    UserDefaults::standard().remove(QString::fromLatin1(AppLanguage::overrideKey));
    applyLayoutDirection();
    ComparisonScreenTest::TearDown();
  }
};

TEST_P(OpenRowTest, OneClickOnTheHeaderOpensTheRowWholeAtOnce) {
  // Near the height where the page starts to need its scroll bar, an opened row makes the page
  // scroll and so narrower: the rows are laid out again at the new width, the row that wraps
  // onto two lines above the opened one among them.
  const OpenRowCase& c = GetParam();
  UserDefaults::standard().setValue(QString::fromLatin1(AppLanguage::overrideKey), QString::fromLatin1(c.language));
  // The override only reaches the widgets once the layout direction is applied again, which the
  // right-to-left check below relies on.
  applyLayoutDirection();
  Verdict verdict = verdictWith(false, true, false, 0, false);
  // Each change has one detail, so opening a row adds content below its header.
  const std::vector<ChangeDetail> details{{"$.databaseConnectionPoolSettings.value", "1", "10"}};
  for (const char* summary : {c.shortSummary, c.wrappingSummary, c.shortSummary, c.wrappingSummary}) {
    verdict.result.changes.push_back(
        AnyChange(SampleChange(summary, ChangeCategory::content, Confidence::certain, std::nullopt, details)));
  }
  ComparisonScreen screen(model.get(), verdict);
  screen.resize(720, 900);
  screen.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
  ASSERT_EQ(screen.isRightToLeft(), std::string(c.language) == "ar");
  PageOf page(screen);
  ChangeListView* list = screen.changeList();
  ChangeRowsView* rows = list->rows();
  ASSERT_TRUE(QTest::qWaitFor([&] { return rows->allMeasured(); }, test_support::kHangBoundMs));
  ui_test::flush();
  // At 900 the page starts without a scroll bar, so the heights tried below cross the point where
  // one appears.
  ASSERT_EQ(page.visibleScrollBars(screen), 0);
  const int content = page.contentBottom(screen);
  const int bar = screen.height() - page.area->height();
  const int oneLine = rows->delegate()->oneLineHeight(rows->width());
  // Row 1 must be taller than one and a half lines, proving that its summary really wraps.
  ASSERT_GT(rows->visualRect(rows->model()->index(1, 0)).height(), oneLine + oneLine / 2);

  // Every row as tall as it is at the list's width, one under the other; the list as tall as
  // they are and whole in the page; and it stays so while the event loop runs on.
  ResizeCounter resizes;
  rows->installEventFilter(&resizes);
  page.area->viewport()->installEventFilter(&resizes);
  // Runs the event loop for up to 10 rounds until one round resizes nothing, then checks that the
  // rows are stacked with no gap at the heights the delegate gives, the list is exactly their
  // total, the count line sits 10 below the rows and the page holds all content.
  auto expectWhole = [&](const std::string& when) {
    // Settled: a round of the event loop that resizes neither the rows nor the page.
    int rounds = 0;
    // count starts at 1 only so the loop body runs at least once.
    for (resizes.count = 1; resizes.count > 0 && rounds < 10; ++rounds) {
      resizes.count = 0;
      ui_test::flush();
    }
    EXPECT_EQ(resizes.count, 0) << when << ": still resized after " << rounds << " rounds";
    int total = 0;
    for (int row = 0; row < rows->model()->rowCount(); ++row) {
      const QRect rect = rows->visualRect(rows->model()->index(row, 0));
      EXPECT_EQ(rect.top(), total) << when << " row " << row;
      EXPECT_EQ(rect.height(), rows->delegate()->rowHeight(static_cast<std::size_t>(row), rows->width()))
          << when << " row " << row;
      total += rect.height();
    }
    EXPECT_EQ(rows->height(), total) << when;
    EXPECT_EQ(list->countLine()->geometry().top(), rows->geometry().bottom() + 1 + 10) << when;
    EXPECT_GE(page.area->widget()->height(), page.contentBottom(screen)) << when;
  };

  int opened = 0;
  // Heights from 40 below to 60 above the fit, in steps of 4, give 26 heights and up to 52 clicks.
  for (int height = content + bar - 40; height <= content + bar + 60; height += 4) {
    for (std::size_t offset = 0; offset < 4; ++offset) {
      // Every row is closed again first, so each click below opens a row rather than closing one.
      if (list->model()->isExpanded(offset)) list->toggleExpanded(offset);
    }
    screen.resize(720, height);
    ui_test::flush();
    // Scrolled back to the top, so the header rectangles are measured from the same origin each
    // time.
    page.bar()->setValue(0);
    ui_test::flush();
    // The row under the wrapped one, then the last one, each by one click as a person opens it.
    for (int row : {2, 3}) {
      const QRect header = rows->delegate()->headerRect(static_cast<std::size_t>(row), rows->visualRect(rows->model()->index(row, 0)));
      // The click point lies at the case's share of the header's width and 16 below its top.
      const QPoint at(header.left() + static_cast<int>(c.x * header.width()), header.top() + 16);
      ASSERT_TRUE(header.contains(at));
      // A header scrolled out of the visible page cannot be clicked as a person would, so that row
      // is skipped at this height.
      if (!page.area->viewport()->rect().contains(rows->mapTo(page.area->viewport(), at))) continue;
      QTest::mouseClick(rows, Qt::LeftButton, {}, at);
      const std::string when = "row " + std::to_string(row) + " opened at height " + std::to_string(height);
      EXPECT_TRUE(list->model()->isExpanded(static_cast<std::size_t>(row))) << when;
      expectWhole(when);
      ++opened;
    }
  }
  // At least 21 of the up to 52 clicks must have happened, so the skips cannot hide the test's
  // whole work.
  EXPECT_GT(opened, 20);
}

// The short summary takes one line at the page's width; the other wraps onto two.
constexpr const char* kGermanShort = "$.serverConfiguration.value wurde von 0 zu 3 geändert.";
constexpr const char* kGermanWrapping =
    "$.serverConfiguration.description wurde von \"The original setting for serverConfigura…\" zu "
    "\"The revised setting for serverConfigurat…\" geändert.";
constexpr const char* kArabicShort = "تغيّر \u2066$.serverConfiguration.value\u2069 من 0 إلى 3.";
constexpr const char* kArabicWrapping =
    "تغيّر \u2066$.serverConfiguration.description\u2069 من \"The original setting for serverConfigura…\" "
    "إلى \"The revised setting for serverConfigurat…\".";
// The click shares mirror between the two languages, text at 0.07 and chevron at 0.97 in German
// against 0.93 and 0.03 in Arabic, because the reading side flips in right-to-left.
INSTANTIATE_TEST_SUITE_P(
    Languages, OpenRowTest,
    ::testing::Values(OpenRowCase{"GermanAtTheText", "de", 0.07, kGermanShort, kGermanWrapping},
                      OpenRowCase{"GermanInTheMiddle", "de", 0.5, kGermanShort, kGermanWrapping},
                      OpenRowCase{"GermanAtTheChevron", "de", 0.97, kGermanShort, kGermanWrapping},
                      OpenRowCase{"ArabicAtTheText", "ar", 0.93, kArabicShort, kArabicWrapping},
                      OpenRowCase{"ArabicInTheMiddle", "ar", 0.5, kArabicShort, kArabicWrapping},
                      OpenRowCase{"ArabicAtTheChevron", "ar", 0.03, kArabicShort, kArabicWrapping}),
    [](const ::testing::TestParamInfo<OpenRowCase>& info) { return std::string(info.param.name); });

// The headline's markup and direction mark are shown as plain text as given; the 10003-character
// name is cut with an ellipsis but keeps its end, and stays narrower than the screen, while slot
// B's markup shows literally.
TEST_F(ComparisonScreenTest, NamesAndHeadlinesAreShownAsPlainTextAndLongNamesAreCutInTheMiddle) {
  Verdict verdict = verdictWith(false, true, false, 0, false);
  verdict.headline = coreResource("sample.headline", "<b>bold</b> & \u200Fmark");
  verdict.result.items.a.displayName = std::string(10000, 'a') + "END";
  verdict.result.items.b.displayName = "<i>b</i>&.txt";
  ComparisonScreen screen(model.get(), verdict);
  screen.resize(720, 560);
  screen.show();
  auto* headline = screen.findChild<QLabel*>("resultHeadline");
  EXPECT_EQ(headline->text(), "<b>bold</b> & \u200Fmark");
  EXPECT_EQ(headline->textFormat(), Qt::PlainText);
  auto* nameA = screen.findChild<ElidedLabel*>("verdictNameA");
  EXPECT_EQ(nameA->text().size(), 10003);
  EXPECT_TRUE(nameA->shownText().contains(QChar(0x2026)));
  EXPECT_TRUE(nameA->shownText().endsWith("END"));
  EXPECT_LT(nameA->width(), 720);
  EXPECT_EQ(screen.findChild<ElidedLabel*>("verdictNameB")->shownText(), "<i>b</i>&.txt");
}

// --- The bar ------------------------------------------------------------------------------------

TEST_F(ComparisonScreenTest, ShowDifferencesIsAbsentWithoutADiffViewAndOpensTheSheetWithOne) {
  // Without a diff payload there is no Show Differences button; with one, the button opens a
  // window-modal sheet whose stack is titled Differences.
  Verdict plain = verdictWith(false, false, false, 1, false);
  ComparisonScreen without(model.get(), plain);
  EXPECT_EQ(without.findChild<QAbstractButton*>("showDiffButton"), nullptr);
  EXPECT_TRUE(without.findChild<QAbstractButton*>("newComparisonButton"));
  EXPECT_TRUE(without.findChild<QAbstractButton*>("exportReportButton"));

  Verdict withPayload = plain;
  withPayload.result.payload = std::make_shared<TextDiffPayload>();
  ComparisonScreen with(model.get(), withPayload);
  with.show();
  auto* show = with.findChild<QPushButton*>("showDiffButton");
  ASSERT_TRUE(show);
  EXPECT_EQ(show->text(), "Show Differences");
  QTest::mouseClick(show, Qt::LeftButton);
  ASSERT_TRUE(with.showDiff());
  DiffSheet* sheet = with.diffSheet();
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
  ASSERT_TRUE(sheet->stack());
  EXPECT_EQ(sheet->stack()->title(), "Differences");
  EXPECT_EQ(sheet->stack()->top()->objectName(), "diffViewResolver");
  auto* done = sheet->findChild<QPushButton*>("diffDoneButton");
  ASSERT_TRUE(done);
  EXPECT_EQ(done->text(), "Done");
  QTest::mouseClick(done, Qt::LeftButton);
  // Closing may finish on a later event-loop round, so the test settles before checking that the
  // sheet is gone.
  settle();
  EXPECT_FALSE(with.showDiff());
}

// The verdict is truncated, so the screen offers deep scan; clicking it starts a second run, deep
// this time, with the same two items.
TEST_F(ComparisonScreenTest, DeepScanRunsTheSamePairAgainInDeepMode) {
  model->setItem(a, CompareModel::Slot::a);
  model->setItem(b, CompareModel::Slot::b);
  model->start(ComparisonOptions::Depth::quick);
  service->last()->out.yield(CompareEvent{verdictWith(false, false, false, 2, true)});
  // The event was yielded without settling, so the test waits for the verdict to reach the model.
  ASSERT_TRUE(QTest::qWaitFor([&] { return model->verdict() != nullptr; }, test_support::kHangBoundMs));
  ComparisonScreen screen(model.get(), *model->verdict());
  auto* deep = screen.findChild<QPushButton*>("deepScanButton");
  ASSERT_TRUE(deep);
  QTest::mouseClick(deep, Qt::LeftButton);
  EXPECT_EQ(model->phase().kind(), Kind::running);
  ASSERT_EQ(service->runs.size(), 2u);
  EXPECT_EQ(service->last()->options.depth, ComparisonOptions::Depth::deep);
  EXPECT_EQ(service->last()->a.displayName(), "a.txt");
  EXPECT_EQ(service->last()->b.displayName(), "b.txt");
}

// New Comparison returns the model to idle but keeps its items, as reset does.
TEST_F(ComparisonScreenTest, NewComparisonResetsTheModel) {
  model->setItem(a, CompareModel::Slot::a);
  model->setItem(b, CompareModel::Slot::b);
  model->start(ComparisonOptions::Depth::quick);
  service->last()->out.yield(CompareEvent{verdictWith(true, false, false, 0, false)});
  ASSERT_TRUE(QTest::qWaitFor([&] { return model->verdict() != nullptr; }, test_support::kHangBoundMs));
  ComparisonScreen screen(model.get(), *model->verdict());
  QTest::mouseClick(screen.findChild<QAbstractButton*>("newComparisonButton"), Qt::LeftButton);
  EXPECT_EQ(model->phase().kind(), Kind::idle);
  EXPECT_TRUE(model->itemA());
}

// --- Export -------------------------------------------------------------------------------------

TEST_F(ComparisonScreenTest, ExportWritesAReportWithSortedKeysAndNoNullUnderTheDefaultName) {
  // The provider stands in for the save dialog: it records the offered name and answers with the
  // target at once. The slash in old/notes.txt becomes a hyphen in the offered name, while the
  // report keeps the name as it was.
  Verdict verdict = verdictWith(false, true, false, 0, false);
  verdict.result.items.a.displayName = "old/notes.txt";
  verdict.result.items.a.byteSize = 12;
  verdict.result.changes = {AnyChange(SampleChange("Edited", ChangeCategory::content, Confidence::likely,
                                                   ChangeLocation::page(2), {{"name", std::nullopt, "new"}}))};
  ComparisonScreen screen(model.get(), verdict);
  QString offeredName;
  const QString target = QString::fromStdString((dir.path() / "out.drevalon").string());
  setSavePathProvider([&](QWidget*, const QString& name, std::function<void(const QString&)> done) {
    offeredName = name;
    done(target);
  });
  QSignalSpy finished(&screen, &ComparisonScreen::exportFinished);
  QTest::mouseClick(screen.findChild<QAbstractButton*>("exportReportButton"), Qt::LeftButton);
  // The signal may already have fired during the click, so the spy's count is checked before
  // waiting.
  ASSERT_TRUE(finished.count() > 0 || finished.wait(test_support::kHangBoundMs));
  EXPECT_TRUE(finished.first().first().toBool());
  EXPECT_EQ(offeredName, "old-notes.txt vs after.txt");

  std::ifstream in(target.toStdString(), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  VerdictReport report = VerdictReport::decode(bytes);
  EXPECT_EQ(report.itemA.name, "old/notes.txt");
  ASSERT_EQ(report.changes.size(), 1u);
  // The change's old value is empty, and the report must leave it out rather than write null.
  EXPECT_EQ(bytes.find("null"), std::string::npos);
  // Searches for each key from where the previous one was found, so the keys must appear in this
  // order; "confidence" and "name" appear twice, once inside a nested object and once at its outer
  // level.
  auto inOrder = [&](std::vector<std::string> keys) {
    std::size_t at = 0;
    for (const std::string& key : keys) {
      std::size_t found = bytes.find("\"" + key + "\"", at);
      if (found == std::string::npos) return false;
      at = found;
    }
    return true;
  };
  EXPECT_TRUE(inOrder({"changes", "category", "confidence", "details", "name", "new", "impact", "kind", "location",
                       "summary", "comparator", "confidence", "elapsedSeconds", "formatVersion", "headline",
                       "identical", "itemA", "byteSize", "contentType", "name", "itemB", "reasoning", "truncated"}));
}

// A provider that answers with an empty path counts as a cancelled export, which finishes with
// false.
TEST_F(ComparisonScreenTest, ACancelledExportWritesNothing) {
  ComparisonScreen screen(model.get(), verdictWith(false, false, false, 1, false));
  setSavePathProvider([](QWidget*, const QString&, std::function<void(const QString&)> done) { done(QString()); });
  QSignalSpy finished(&screen, &ComparisonScreen::exportFinished);
  screen.exportReport();
  ASSERT_TRUE(finished.count() > 0 || finished.wait(test_support::kHangBoundMs));
  EXPECT_FALSE(finished.first().first().toBool());
}

TEST_F(ComparisonScreenTest, AnUnwritablePlaceReportsFailureAndLeavesNoFile) {
  // A missing parent folder makes the write fail, and the writer does not create that folder.
  EXPECT_FALSE(writeReportFile(QString::fromStdString((dir.path() / "missing" / "r.drevalon").string()), "{}"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
}

// --- Report viewer ------------------------------------------------------------------------------

TEST_F(ComparisonScreenTest, TheReportViewerListsEveryChangeAndLeavesOutEmptySections) {
  // Five hundred changes with markup become one plain-text line each, prefixed with an en dash;
  // with no reasons there is no reportWhy section, and the close button calls the callback.
  Verdict verdict = verdictWith(false, false, false, 0, false);
  for (int i = 0; i < 500; ++i) verdict.result.changes.push_back(AnyChange(SampleChange("<b>Line</b> " + std::to_string(i))));
  bool closed = false;
  ReportViewer viewer(VerdictReport(verdict), [&] { closed = true; });
  EXPECT_EQ(viewer.findChild<QWidget*>("reportWhy"), nullptr);
  auto* lines = viewer.findChild<QLabel*>("reportChanges");
  ASSERT_TRUE(lines);
  EXPECT_EQ(lines->textFormat(), Qt::PlainText);
  QStringList all = lines->text().split('\n');
  ASSERT_EQ(all.size(), 500);
  EXPECT_EQ(all.first(), QString::fromUtf8("\u2013 <b>Line</b> 0"));
  EXPECT_EQ(all.last(), QString::fromUtf8("\u2013 <b>Line</b> 499"));
  EXPECT_EQ(viewer.findChild<QLabel*>("reportItems")->text(), QString::fromUtf8("before.txt \u2192 after.txt"));
  QTest::mouseClick(viewer.findChild<QPushButton*>("closeReportButton"), Qt::LeftButton);
  EXPECT_TRUE(closed);
}

// An identical report has no details section, and each reason is shown as a bullet.
TEST_F(ComparisonScreenTest, AnIdenticalReportShowsNoDetailsAndReasonsAsBullets) {
  Verdict verdict = verdictWith(true, true, false, 0, false);
  verdict.result.items.b.displayName = "before.txt";
  ReportViewer viewer(VerdictReport(verdict), {});
  EXPECT_EQ(viewer.findChild<QWidget*>("reportDetails"), nullptr);
  EXPECT_EQ(viewer.findChild<QLabel*>("reportItems")->text(), QString::fromUtf8("before.txt \u2192 before.txt"));
  auto* reason = viewer.findChild<QLabel*>("reportReason");
  ASSERT_TRUE(reason);
  EXPECT_EQ(reason->text(), QString::fromUtf8("\u2022 A reason"));
}

// Opens a report through RootView and switches the language to German; the viewer's own labels
// change, while the reason stored in the report stays in its stored language.
TEST_F(ComparisonScreenTest, TheViewerKeepsStoredTextsWhenTheLanguageChanges) {
  RootView root(ui_test::factoryOf(service));
  root.resize(720, 560);
  root.show();
  settle();
  std::filesystem::path file = write("r.drevalon", VerdictReport(verdictWith(false, true, false, 1, false)).encoded());
  root.handleOpenedURLs({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
  settle();
  ASSERT_EQ(root.currentScreen()->objectName(), "reportScreen");
  UserDefaults::standard().setValue(AppLanguage::overrideKey, "de");
  settle();
  EXPECT_EQ(root.currentScreen()->findChild<QLabel*>("reportWhyTitle")->text(), "Warum");
  EXPECT_EQ(root.currentScreen()->findChild<QPushButton*>("closeReportButton")->text(), "Bericht schließen");
  EXPECT_EQ(root.currentScreen()->findChild<QLabel*>("reportReason")->text(), QString::fromUtf8("\u2022 A reason"));
  UserDefaults::standard().remove(AppLanguage::overrideKey);
}

// --- Bad report files ---------------------------------------------------------------------------

struct BadReportCase {
  // Makes the file's bytes when the case runs, not when the table is built.
  const char* name;
  std::function<std::string()> bytes;
};

class BadReportTest : public ComparisonScreenTest, public ::testing::WithParamInterface<BadReportCase> {};

// Has one change, so the report has a details array for MissingDetails to remove.
std::string validReport() {
  Verdict verdict = ui_test::sampleVerdict("Headline");
  verdict.result.changes = {AnyChange(SampleChange("Edited"))};
  return VerdictReport(verdict).encoded();
}

// Each bad file leads to the failure screen with a plain-text message naming the file and sets no
// item; the back button clears the failure and returns to the picker.
TEST_P(BadReportTest, SaysWhyItOpensNothingAndChangesNothingElse) {
  RootView root(ui_test::factoryOf(service));
  root.show();
  settle();
  std::filesystem::path file = write("bad.drevalon", GetParam().bytes());
  root.handleOpenedURLs({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
  settle();
  EXPECT_FALSE(root.openedReport());
  EXPECT_FALSE(root.model()->itemA());
  ASSERT_EQ(root.currentScreen()->objectName(), "reportFailureScreen");
  EXPECT_EQ(root.currentScreen()->findChild<QLabel*>("failureTitle")->text(), "This report cannot be opened");
  auto* message = root.currentScreen()->findChild<QLabel*>("failureMessage");
  EXPECT_EQ(message->text(), QString::fromStdString("“" + isolated(file.string()) + "” is not a Drevalon report, or it is damaged."));
  EXPECT_EQ(message->textFormat(), Qt::PlainText);
  QTest::mouseClick(root.currentScreen()->findChild<QPushButton*>("failureBackButton"), Qt::LeftButton);
  settle();
  EXPECT_FALSE(root.reportFailure());
  EXPECT_EQ(root.currentScreen()->objectName(), "comparePicker");
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadReportTest,
    ::testing::Values(
        BadReportCase{"Empty", [] { return std::string(); }},
        BadReportCase{"Truncated", [] { std::string r = validReport(); return r.substr(0, r.size() / 2); }},
        BadReportCase{"NotJSON", [] { return std::string("headline: yes"); }},
        BadReportCase{"RandomBytes",
                      [] {
                        // A fixed seed gives the same 1 MiB of bytes on every run.
                        std::mt19937 random(7);
                        std::string bytes(1 << 20, '\0');
                        for (char& c : bytes) c = static_cast<char>(random());
                        return bytes;
                      }},
        BadReportCase{"MissingDetails",
                      [] {
                        std::string r = validReport();
                        std::size_t at = r.find("\"details\"");
                        std::size_t end = r.find(']', at);
                        // Removes the text from the details key up to and including the closing
                        // bracket and the character after it.
                        return r.erase(at, end - at + 2);
                      }},
        BadReportCase{"WrongType",
                      [] {
                        std::string r = validReport();
                        std::size_t at = r.find("\"identical\": ");
                        // The key and its separator are 13 characters, so replacing 18 also
                        // overwrites the 5 characters after them, giving the key a string value.
                        return r.replace(at, 18, "\"identical\": \"no\"");
                      }}),
    [](const ::testing::TestParamInfo<BadReportCase>& info) { return std::string(info.param.name); });

// The 1 GiB file is over the 64 MiB limit; the missing file fails to read and is reported in
// English and in German, and one RootView takes every case so each message replaces the last.
TEST_F(ComparisonScreenTest, AReportThatCannotBeReadSaysWhyInTheInterfaceLanguage) {
  RootView root(ui_test::factoryOf(service));
  root.show();
  std::filesystem::path huge = dir.path() / "huge.drevalon";
  std::ofstream(huge).close();
  std::filesystem::resize_file(huge, std::uintmax_t{1} << 30);  // sparse: takes no disk space
  struct Case {
    std::filesystem::path file;
    const char* language;
    std::string expected;
  };
  const std::string gone = (dir.path() / "gone.drevalon").string();
  const std::vector<Case> cases{
      {huge, "en", "“" + isolated(huge.string()) + "” is too large to open as a report (the limit is 64 MiB)."},
      {gone, "en", "“" + isolated(gone) + "” could not be read: No such file or folder."},
      {gone, "de", "„" + isolated(gone) + "“ konnte nicht gelesen werden: Datei oder Ordner nicht vorhanden."},
  };
  for (const Case& c : cases) {
    UserDefaults::standard().setValue(QString::fromLatin1(AppLanguage::overrideKey), QString::fromLatin1(c.language));
    root.handleOpenedURLs({QUrl::fromLocalFile(QString::fromStdString(c.file.string()))});
    settle();
    EXPECT_FALSE(root.openedReport());
    ASSERT_TRUE(root.reportFailure()) << c.file;
    EXPECT_EQ(root.reportFailure()->toStdString(), c.expected);
    ASSERT_EQ(root.currentScreen()->objectName(), "reportFailureScreen");
    EXPECT_EQ(root.currentScreen()->findChild<QLabel*>("failureMessage")->text().toStdString(), c.expected);
  }
  UserDefaults::standard().setValue(QString::fromLatin1(AppLanguage::overrideKey), QStringLiteral("en"));
  // A good report opened next replaces the message.
  root.handleOpenedURLs({QUrl::fromLocalFile(QString::fromStdString(write("good.drevalon", validReport()).string()))});
  settle();
  EXPECT_TRUE(root.openedReport());
  EXPECT_FALSE(root.reportFailure());
  EXPECT_EQ(root.currentScreen()->objectName(), "reportScreen");
}

// The language is set both in the defaults and in DrevalonLocale; the export into a missing folder
// fails, shows a German message in a dialog over the screen, creates no folder and leaves the
// screen shown.
TEST_F(ComparisonScreenTest, AFailedExportSaysWhyOverTheResultInTheInterfaceLanguage) {
  UserDefaults::standard().setValue(QString::fromLatin1(AppLanguage::overrideKey), QStringLiteral("de"));
  DrevalonLocale::setCurrent(AppLanguage::overrideLocale());
  ComparisonScreen screen(model.get(), verdictWith(false, true, false, 1, false));
  screen.show();
  const std::filesystem::path target = dir.path() / "missing" / "out.drevalon";
  setSavePathProvider([&](QWidget*, const QString&, std::function<void(const QString&)> done) {
    done(QString::fromStdString(target.string()));
  });
  QSignalSpy finished(&screen, &ComparisonScreen::exportFinished);
  QTest::mouseClick(screen.findChild<QAbstractButton*>("exportReportButton"), Qt::LeftButton);
  ASSERT_TRUE(finished.count() > 0 || finished.wait(test_support::kHangBoundMs));
  EXPECT_FALSE(finished.first().first().toBool());
  auto* message = screen.findChild<QDialog*>("exportFailure");
  ASSERT_TRUE(message) << "no message over the screen";
  EXPECT_TRUE(message->isVisible());
  EXPECT_EQ(message->findChild<QLabel*>("exportFailureTitle")->text(), "Der Bericht wurde nicht gespeichert");
  auto* reason = message->findChild<QLabel*>("exportFailureReason");
  EXPECT_EQ(reason->textFormat(), Qt::PlainText);
  EXPECT_EQ(reason->text().toStdString(),
            "„" + isolated(target.string()) + "“ konnte nicht geschrieben werden: Datei oder Ordner nicht vorhanden.");
  EXPECT_FALSE(std::filesystem::exists(target.parent_path()));
  // The result stays where it was; the message closes with its button.
  EXPECT_TRUE(screen.isVisible());
  QTest::mouseClick(message->findChild<QPushButton*>("exportFailureClose"), Qt::LeftButton);
  EXPECT_FALSE(message->isVisible());
  UserDefaults::standard().setValue(QString::fromLatin1(AppLanguage::overrideKey), QStringLiteral("en"));
  // Both language settings are put back, so later tests run in English.
  DrevalonLocale::resetForTesting();
}

// Each case lists the error codes the system may give; a list of only 0 means the write must
// succeed, which happens in the locked folder when running as root.
TEST_F(ComparisonScreenTest, AReportWriteGivesTheSystemsReason) {
  // A folder the user cannot write to (root may write anywhere: then a file is in the way instead).
  const std::filesystem::path locked = dir.path() / "locked";
  std::filesystem::create_directory(locked);
  std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  std::filesystem::create_directory(dir.path() / "taken.drevalon");
  struct Case {
    std::filesystem::path path;
    std::vector<int> codes;  // what the system may say
  };
  const bool root = ::geteuid() == 0;
  const std::vector<Case> cases{
      {dir.path() / "missing" / "r.drevalon", {ENOENT}},
      {dir.path() / "taken.drevalon", {EISDIR}},
      {locked / "r.drevalon", root ? std::vector<int>{0} : std::vector<int>{EACCES}},
      {"/proc/r.drevalon", {EACCES, ENOENT, EPERM, EROFS}},
  };
  for (const Case& c : cases) {
    std::error_code error;
    const bool written = writeReportFile(QString::fromStdString(c.path.string()), "{}", &error);
    if (c.codes == std::vector<int>{0}) {
      EXPECT_TRUE(written) << c.path;
      continue;
    }
    EXPECT_FALSE(written) << c.path;
    EXPECT_NE(std::find(c.codes.begin(), c.codes.end(), error.value()), c.codes.end()) << c.path << ": " << error.message();
  }
  // Write permission is given back to the locked folder before the temporary folder is walked and
  // later removed.
  std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
  // Nothing of a failed write is left beside its target.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    // rfind at position 0 matches only a name that begins with the prefix.
    EXPECT_EQ(entry.path().filename().string().rfind(".drevalon-", 0), std::string::npos) << entry.path();
  }
  // A report written over an older one replaces it whole and keeps its permissions.
  const std::filesystem::path kept = write("kept.drevalon", "old");
  // The file's permissions are set to a value the default file mode would not give, so keeping
  // them shows the writer carried them over.
  std::filesystem::permissions(kept, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                         std::filesystem::perms::group_read);
  ASSERT_TRUE(writeReportFile(QString::fromStdString(kept.string()), "{\"new\": true}"));
  std::ifstream in(kept);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "{\"new\": true}");
  EXPECT_EQ(std::filesystem::status(kept).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write | std::filesystem::perms::group_read);
  // The text for a full disk names the path between quotes and gives its own wording for the error
  // code.
  EXPECT_EQ(exportFailureText("/tmp/r.drevalon", std::error_code(ENOSPC, std::generic_category())).toStdString(),
            "“" + isolated("/tmp/r.drevalon") + "” could not be written: There is no space left on the disk.");
}

}  // namespace
}  // namespace drevalon

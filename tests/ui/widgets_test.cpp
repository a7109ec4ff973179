/*
 * Drives the comparison window's widgets through a RootView whose service is scripted: tests put
 * items into the wells by drag, chooser, opened URLs or the model, send progress, changes,
 * verdicts or failures through the last run by hand, and then check which screen is current and
 * what its labels show. The fixture writes a.txt and b.txt into a fresh temporary directory for
 * each test, and settle() waits until the scripted events have reached the widgets before anything
 * is read. Other tests cover the pure presenters (well faces, icon names, recents text, path
 * extensions), language switching and the main window.
 */
#include <fstream>
#include <functional>
#include <string>

#include <QAbstractButton>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "core/drevalon_error.h"
#include "engine/report/verdict_report.h"
#include "scripted_service.h"
#include "test_support/hang_bound.h"
#include "test_support/temp_dir.h"
#include "ui/app_language.h"
#include "ui/app_notifications.h"
#include "ui/compare_picker_view.h"
#include "ui/drop_well.h"
#include "ui/main_window.h"
#include "ui/phase_screens.h"
#include "ui/root_view.h"
#include "ui/user_defaults.h"
#include "ui_test_support.h"

namespace drevalon {
namespace {

using Kind = CompareModel::Phase::Kind;

using ui_test::child;

// Each test gets a new scripted service and cleared user state; the chooser override is removed
// afterwards so a test's chooser lambda, which may capture locals, is not called later.
class WidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::clearUserState();
    service = std::make_shared<ui_test::ScriptedService>();
    a = write("a.txt");
    b = write("b.txt");
  }
  void TearDown() override { DropWell::setFileChooser(nullptr); }

  // Writes `text` into `name` inside the test's temporary directory and returns the path; an
  // existing file is overwritten.
  std::filesystem::path write(const std::string& name, const std::string& text = "x") {
    std::filesystem::path path = dir.path() / name;
    std::ofstream(path) << text;
    return path;
  }

  // A root view shown in a window of the main window's size.
  std::unique_ptr<RootView> showRoot() {
    auto root = std::make_unique<RootView>(ui_test::factoryOf(service));
    // 720 by 560 is the main window's size as the window test below checks, so the wells lay out
    // as in the app.
    root->resize(720, 560);
    root->show();
    settle();
    return root;
  }

  // Sends the enter and then either a drop or a leave with sendEvent, so the well has handled all
  // of them before this returns.
  static void dragAndDrop(QWidget* target, const QList<QUrl>& urls, bool drop) {
    QMimeData data;
    data.setUrls(urls);
    QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (drop) {
      QDropEvent dropEvent(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(target, &dropEvent);
    } else {
      QDragLeaveEvent leave;
      QApplication::sendEvent(target, &leave);
    }
  }

  // Waits until the scripted events sent so far have reached the window (never a fixed time).
  void settle() { ASSERT_TRUE(ui_test::settle(*service)); }

  test_support::TempDir dir;
  std::shared_ptr<ui_test::ScriptedService> service;
  std::filesystem::path a, b;
};

// --- Presenters -------------------------------------------------------------------------------

struct IconCase {
  // name is the gtest suffix; folder makes the path a directory instead of a file; symbol is the
  // expected icon name.
  const char* name;
  const char* file;
  bool folder;
  const char* symbol;
};

class DropWellIconTest : public WidgetTest, public ::testing::WithParamInterface<IconCase> {};

TEST_P(DropWellIconTest, ShowsTheFirstMatchingTypeSymbol) {
  std::filesystem::path path = dir.path() / GetParam().file;
  if (GetParam().folder) {
    std::filesystem::create_directory(path);
  } else {
    // A control byte: a name the type table does not know stays an unknown type, not text.
    std::ofstream(path) << "\x01";
  }
  // The item is built from the path on disk, so the icon reflects both the name and whether it is
  // a folder.
  ComparisonItem item = ComparisonItem::fromURL(path);
  EXPECT_EQ(DropWell::iconName(&item).toStdString(), GetParam().symbol);
}

// The first case depends on order: a .json file also counts as text, and the first matching type
// must win with "curlybraces". A .app folder still shows the plain folder symbol, and .zip or no
// extension falls back to "doc".
INSTANTIATE_TEST_SUITE_P(Types, DropWellIconTest,
                         ::testing::Values(IconCase{"JSONBeforeText", "a.json", false, "curlybraces"},
                                           IconCase{"Text", "a.txt", false, "doc.text"},
                                           IconCase{"Folder", "dir", true, "folder"},
                                           IconCase{"ApplicationBundle", "Tool.app", true, "folder"},
                                           IconCase{"PDF", "a.pdf", false, "doc.richtext"},
                                           IconCase{"PNG", "a.png", false, "photo"},
                                           IconCase{"ZIP", "a.zip", false, "doc"},
                                           IconCase{"NoExtension", "blob", false, "doc"}),
                         [](const ::testing::TestParamInfo<IconCase>& info) { return std::string(info.param.name); });

TEST_F(WidgetTest, AWellWithoutItemAsksForDocAndShowsTheDropSymbol) {
  // Without an item the icon name falls back to "doc", but the face shows the drop symbol instead.
  EXPECT_EQ(DropWell::iconName(nullptr), "doc");
  DropWell::Face empty = DropWell::face(nullptr, false);
  EXPECT_EQ(empty.symbol, "square.and.arrow.down.on.square");
  EXPECT_EQ(empty.symbolRole, Theme::Role::accent);
  EXPECT_TRUE(empty.dashed);
  EXPECT_TRUE(empty.showsHint);
  EXPECT_EQ(empty.outlineRole, Theme::Role::secondary);
  // The empty well is dashed at 35 % outline opacity with no fill; a filled one turns solid with
  // an 8 % accent fill.
  EXPECT_DOUBLE_EQ(empty.outlineOpacity, 0.35);
  EXPECT_DOUBLE_EQ(empty.fillOpacity, 0.0);

  ComparisonItem item = ComparisonItem::fromURL(a);
  DropWell::Face filled = DropWell::face(&item, true);
  EXPECT_EQ(filled.symbol, "doc.text");
  EXPECT_EQ(filled.symbolRole, Theme::Role::primary);
  EXPECT_FALSE(filled.dashed);
  // detail is the item's file name, not its full path.
  EXPECT_EQ(filled.detail, "a.txt");
  EXPECT_EQ(filled.outlineRole, Theme::Role::accent);
  EXPECT_DOUBLE_EQ(filled.fillOpacity, 0.08);
}

TEST_F(WidgetTest, RecentsEntriesJoinTheNamesWithAnArrowAndShowAmpersandsLiterally) {
  // Only the two names matter here; the id and the trailing fields are left empty.
  RecentsStore::RecentPair pair{UUID::random(), "R&D.txt", "b.txt", {}, {}, {}};
  EXPECT_EQ(recentsEntryText(pair), QString::fromUtf8("R&D.txt \u2192 b.txt"));
  // literalMenuText doubles each ampersand so a menu shows it instead of taking it as a mnemonic
  // marker.
  EXPECT_EQ(literalMenuText(recentsEntryText(pair)), QString::fromUtf8("R&&D.txt \u2192 b.txt"));
}

TEST_F(WidgetTest, PathExtensionFollowsTheLastComponent) {
  // The extension is returned as written, without case folding; a name that starts with a dot and
  // a dot in a directory above yield none, and only the last suffix of a.tar.gz counts.
  EXPECT_EQ(pathExtension("/tmp/r.drevalon"), "drevalon");
  EXPECT_EQ(pathExtension("/tmp/r.DREVALON"), "DREVALON");
  EXPECT_FALSE(pathExtension("/tmp/.drevalon"));
  EXPECT_FALSE(pathExtension("/tmp/x.d/report"));
  EXPECT_EQ(pathExtension("/tmp/a.tar.gz"), "gz");
}

// --- Drop well ---------------------------------------------------------------------------------

TEST_F(WidgetTest, ADragOverAWellHighlightsItAndADropHandsOverTheFirstURL) {
  auto root = showRoot();
  auto* after = child<DropWell>(root.get(), "afterWell");
  ASSERT_NE(after, nullptr);
  // Before any drag the empty well is dashed with a secondary tint; the tint turns accent only
  // while the well is targeted.
  EXPECT_TRUE(after->property("dashed").toBool());
  EXPECT_EQ(after->property("tint").toString(), "secondary");

  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(a.string()))});
  QDragEnterEvent enter(after->rect().center(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(after, &enter);
  // The enter is accepted because the data carries a URL; the text-only drag in the next test is
  // refused.
  EXPECT_TRUE(enter.isAccepted());
  EXPECT_TRUE(after->isTargeted());
  EXPECT_EQ(after->property("tint").toString(), "accent");
  QDragLeaveEvent leave;
  QApplication::sendEvent(after, &leave);
  EXPECT_FALSE(after->isTargeted());
  EXPECT_EQ(after->property("tint").toString(), "secondary");

  std::filesystem::path c = write("c.txt");
  // Three URLs dropped at once: only the first, b.txt, goes into the After well's slot B, and slot
  // A stays empty.
  dragAndDrop(after, {QUrl::fromLocalFile(QString::fromStdString(b.string())),
                      QUrl::fromLocalFile(QString::fromStdString(a.string())),
                      QUrl::fromLocalFile(QString::fromStdString(c.string()))},
              true);
  EXPECT_FALSE(after->isTargeted());
  ASSERT_TRUE(root->model()->itemB());
  EXPECT_EQ(root->model()->itemB()->displayName(), "b.txt");
  EXPECT_FALSE(root->model()->itemA());
  EXPECT_FALSE(after->property("dashed").toBool());
  EXPECT_EQ(child<QLabel>(after, "dropWellIcon")->property("symbol").toString(), "doc.text");
  EXPECT_EQ(child<QLabel>(after, "dropWellDetail")->property("fullText").toString(), "b.txt");
}

TEST_F(WidgetTest, ADragWithoutURLsIsRefused) {
  auto root = showRoot();
  auto* before = child<DropWell>(root.get(), "beforeWell");
  QMimeData data;
  data.setText("just text");
  QDragEnterEvent enter(before->rect().center(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  // The flag is cleared before sending, so the check below shows only what the well decided.
  enter.setAccepted(false);
  QApplication::sendEvent(before, &enter);
  EXPECT_FALSE(enter.isAccepted());
  EXPECT_FALSE(before->isTargeted());
}

TEST_F(WidgetTest, AClickOffersFileAndFolderThroughTheChooser) {
  std::vector<DropWell::ChooserKind> asked;
  std::filesystem::path folder = dir.path() / "folder";
  std::filesystem::create_directory(folder);
  // The stub records each kind asked for; a file request returns nullopt as a cancelled dialog
  // would, and a folder request returns the created folder.
  DropWell::setFileChooser([&](QWidget*, DropWell::ChooserKind kind) -> std::optional<std::filesystem::path> {
    asked.push_back(kind);
    if (kind == DropWell::ChooserKind::folder) return folder;
    return std::nullopt;  // cancelled
  });
  auto root = showRoot();
  auto* before = child<DropWell>(root.get(), "beforeWell");
  QTest::mouseClick(before, Qt::LeftButton);
  // The click opens a menu of two entries, file then folder, which the test triggers directly
  // instead of clicking in it.
  QMenu* menu = before->chooserMenu();
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->actions().size(), 2);
  EXPECT_EQ(menu->actions()[0]->text(), "Choose File…");
  EXPECT_EQ(menu->actions()[1]->text(), "Choose Folder…");
  menu->actions()[0]->trigger();
  settle();
  EXPECT_FALSE(root->model()->itemA());  // a cancelled chooser changes nothing
  EXPECT_EQ(root->model()->phase().kind(), Kind::idle);

  QTest::mouseClick(before, Qt::LeftButton);
  before->chooserMenu()->actions()[1]->trigger();
  settle();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1], DropWell::ChooserKind::folder);
  ASSERT_TRUE(root->model()->itemA());
  // The chosen folder becomes item A under its own name, with the folder icon.
  EXPECT_EQ(root->model()->itemA()->displayName(), "folder");
  EXPECT_EQ(child<QLabel>(before, "dropWellIcon")->property("symbol").toString(), "folder");
}

TEST_F(WidgetTest, FileNamesAreShownAsPlainText) {
  // A slash cannot stand in a file name here, so the markup is spelt without one.
  std::filesystem::path markup = write("<b>x<b>.txt");
  auto root = showRoot();
  // Set through the model rather than a drop, since only the label's text format is under test.
  root->model()->setItem(markup, CompareModel::Slot::a);
  auto* detail = child<QLabel>(child(root.get(), "beforeWell"), "dropWellDetail");
  // Plain text keeps the angle brackets visible instead of rendering them as markup.
  EXPECT_EQ(detail->textFormat(), Qt::PlainText);
  EXPECT_EQ(detail->text(), "<b>x<b>.txt");
}

// --- Picker ------------------------------------------------------------------------------------

TEST_F(WidgetTest, SwapAndCompareNeedBothSlotsAndReturnStartsAQuickComparison) {
  auto root = showRoot();
  auto* swap = child<QPushButton>(root.get(), "swapButton");
  auto* compare = child<QPushButton>(root.get(), "compareButton");
  EXPECT_FALSE(swap->isEnabled());
  EXPECT_FALSE(compare->isEnabled());
  root->model()->setItem(a, CompareModel::Slot::a);
  // With one slot filled both buttons stay disabled, and Return starts no run.
  EXPECT_FALSE(swap->isEnabled());
  EXPECT_FALSE(compare->isEnabled());
  QTest::keyClick(root->currentScreen(), Qt::Key_Return);
  EXPECT_TRUE(service->runs.empty());

  root->model()->setItem(b, CompareModel::Slot::b);
  EXPECT_TRUE(swap->isEnabled());
  EXPECT_TRUE(compare->isEnabled());
  // Swap exchanges the slots, so b.txt moves into A and the Before well's label follows at once.
  QTest::mouseClick(swap, Qt::LeftButton);
  EXPECT_EQ(root->model()->itemA()->displayName(), "b.txt");
  EXPECT_EQ(child<QLabel>(child(root.get(), "beforeWell"), "dropWellDetail")->text(), "b.txt");

  // The screen is focused first so the Return key reaches its handler, which starts a quick
  // comparison.
  root->currentScreen()->setFocus();
  QTest::keyClick(root->currentScreen(), Qt::Key_Return);
  ASSERT_EQ(service->runs.size(), 1u);
  // The run records the options the model passed, so the depth chosen by Return can be read back.
  EXPECT_EQ(service->last()->options.depth, ComparisonOptions::Depth::quick);
  settle();
  // The progress screen appears only after settle delivers the run's queued hand-over.
  EXPECT_EQ(root->currentScreen()->objectName(), "progressScreen");
}

TEST_F(WidgetTest, TheRecentsMenuIsAbsentUntilAPairWasComparedThenReopensIt) {
  auto root = showRoot();
  // Hidden while no pair has been compared yet.
  EXPECT_FALSE(child<QPushButton>(root.get(), "recentsButton")->isVisible());

  // An ampersand in the name checks that the menu entry shows it literally.
  std::filesystem::path ampersand = write("R&D.txt");
  root->model()->setItem(ampersand, CompareModel::Slot::a);
  root->model()->setItem(b, CompareModel::Slot::b);
  root->model()->start(ComparisonOptions::Depth::quick);
  service->last()->out.yield(CompareEvent{ui_test::sampleVerdict("Done")});
  ASSERT_TRUE(QTest::qWaitFor([&] { return root->model()->verdict() != nullptr; }, test_support::kHangBoundMs));
  // Reset returns to the picker, where the recents button now lists the finished pair.
  root->model()->reset();
  settle();

  auto* recents = child<QPushButton>(root.get(), "recentsButton");
  ASSERT_NE(recents, nullptr);
  EXPECT_TRUE(recents->isVisible());
  QMenu* menu = recents->menu();
  ASSERT_EQ(menu->actions().size(), 1);
  // The action text carries the doubled ampersand; triggering it restarts the same pair as a new
  // run.
  EXPECT_EQ(menu->actions()[0]->text(), QString::fromUtf8("R&&D.txt \u2192 b.txt"));
  std::size_t runs = service->runs.size();
  menu->actions()[0]->trigger();
  settle();
  EXPECT_EQ(service->runs.size(), runs + 1);
  EXPECT_EQ(root->model()->phase().kind(), Kind::running);
  EXPECT_EQ(root->model()->itemA()->displayName(), "R&D.txt");
}

TEST_F(WidgetTest, WellsStandSideBySideInAWindowAndStackWhenNarrow) {
  auto root = showRoot();
  auto* wells = child<FitSwitcher>(root.get(), "wellArrangement");
  // The root window is wide enough for a row, with a right arrow between the wells.
  EXPECT_TRUE(wells->isRow());
  EXPECT_EQ(child<QLabel>(wells, "wellArrow")->property("symbol").toString(), "arrow.right");

  auto* before = new DropWell(localizedResource("ui.picker.before", "Before"), nullptr);
  auto* after = new DropWell(localizedResource("ui.picker.after", "After"), nullptr);
  // With 460 as the third argument and a width of 400, the switcher lays the wells out in a column
  // with a down arrow.
  FitSwitcher narrow(before, after, 460);
  narrow.resize(400, 500);
  narrow.show();
  settle();
  EXPECT_FALSE(narrow.isRow());
  EXPECT_EQ(child<QLabel>(&narrow, "wellArrow")->property("symbol").toString(), "arrow.down");
}

// --- Progress and failure ----------------------------------------------------------------------

TEST_F(WidgetTest, TheProgressScreenFollowsTheRunningComparisonAndCancelReturnsToThePicker) {
  auto root = showRoot();
  root->model()->setItem(a, CompareModel::Slot::a);
  root->model()->setItem(b, CompareModel::Slot::b);
  root->model()->start(ComparisonOptions::Depth::quick);
  settle();
  QWidget* screen = root->currentScreen();
  ASSERT_EQ(screen->objectName(), "progressScreen");
  auto* indicator = child<CircularProgress>(screen, "progressIndicator");
  // Before any update the indicator spins without a value, and the found label stays hidden until
  // changes arrive.
  EXPECT_TRUE(indicator->isSpinning());
  EXPECT_EQ(child<QLabel>(screen, "progressStage")->text(), "Starting…");
  EXPECT_FALSE(child<QLabel>(screen, "progressFound")->isVisible());

  auto run = service->last();
  // Stage text with markup must appear verbatim in plain text.
  run->out.yield(CompareEvent{ProgressUpdate{coreResource("s", "Reading <b>files</b>"), std::nullopt}});
  settle();
  EXPECT_TRUE(indicator->isSpinning());
  EXPECT_EQ(child<QLabel>(screen, "progressStage")->text(), "Reading <b>files</b>");
  EXPECT_EQ(child<QLabel>(screen, "progressStage")->textFormat(), Qt::PlainText);

  // A fraction of 0.25 gives the indicator a determinate value, and one change makes the found
  // count visible as 1.
  run->out.yield(CompareEvent{ProgressUpdate{coreResource("s", "Comparing"), 0.25}});
  run->out.yield(CompareEvent{ui_test::sampleChanges(1)});
  settle();
  ASSERT_TRUE(indicator->value());
  EXPECT_DOUBLE_EQ(*indicator->value(), 0.25);
  EXPECT_TRUE(child<QLabel>(screen, "progressFound")->isVisible());
  EXPECT_EQ(child<QLabel>(screen, "progressFound")->text(), "Found 1 change(s) so far…");

  QTest::mouseClick(child<QPushButton>(screen, "cancelButton"), Qt::LeftButton);
  // Cancel turns the phase idle at once, before settle; the picker screen appears only after it.
  EXPECT_EQ(root->model()->phase().kind(), Kind::idle);
  settle();
  EXPECT_EQ(root->currentScreen()->objectName(), "comparePicker");
  // The run's cancellation is observed asynchronously, so it is awaited up to the hang bound
  // rather than checked once.
  EXPECT_TRUE(QTest::qWaitFor([&] { return run->out.isCancelled(); }, test_support::kHangBoundMs));
}

TEST_F(WidgetTest, TheFailureScreenShowsTheReasonVerbatimAndBackKeepsTheItems) {
  auto root = showRoot();
  root->model()->setItem(a, CompareModel::Slot::a);
  root->model()->setItem(b, CompareModel::Slot::b);
  root->model()->start(ComparisonOptions::Depth::quick);
  // Finishing the stream with an error moves the phase to failed; the error's text must show
  // verbatim, markup included.
  service->last()->out.finish(std::make_exception_ptr(DrevalonError::unreadableItem("<i>Not</i> a decodable CSV file")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return root->model()->phase().kind() == Kind::failed; }, test_support::kHangBoundMs));
  settle();
  QWidget* screen = root->currentScreen();
  ASSERT_EQ(screen->objectName(), "failureScreen");
  EXPECT_EQ(child<QLabel>(screen, "failureTitle")->text(), "Comparison failed");
  auto* message = child<QLabel>(screen, "failureMessage");
  EXPECT_EQ(message->text(), "<i>Not</i> a decodable CSV file");
  EXPECT_EQ(message->textFormat(), Qt::PlainText);
  EXPECT_EQ(child<QLabel>(screen, "failureSymbol")->property("symbol").toString(), "exclamationmark.triangle");
  QTest::mouseClick(child<QPushButton>(screen, "failureBackButton"), Qt::LeftButton);
  settle();
  EXPECT_EQ(root->currentScreen()->objectName(), "comparePicker");
  // Back returns to the picker with both items still in their slots.
  EXPECT_EQ(root->model()->itemA()->displayName(), "a.txt");
  EXPECT_EQ(root->model()->itemB()->displayName(), "b.txt");
}

// --- Opened files ------------------------------------------------------------------------------

TEST_F(WidgetTest, OneOpenedFileFillsSlotAThenASecondComparesThem) {
  auto root = showRoot();
  AppNotifications::instance().postOpenFiles({QUrl::fromLocalFile(QString::fromStdString(a.string()))});
  // postOpenFiles is handled synchronously: one file fills A and stays idle, and a second fills B
  // and starts a run without settle.
  EXPECT_EQ(root->model()->itemA()->displayName(), "a.txt");
  EXPECT_EQ(root->model()->phase().kind(), Kind::idle);
  AppNotifications::instance().postOpenFiles({QUrl::fromLocalFile(QString::fromStdString(b.string()))});
  EXPECT_EQ(root->model()->phase().kind(), Kind::running);
}

TEST_F(WidgetTest, ThreeOpenedFilesCompareTheFirstTwo) {
  auto root = showRoot();
  std::filesystem::path c = write("c.txt");
  // URLs beyond two are ignored; the run gets the first as A and the second as B.
  root->handleOpenedURLs({QUrl::fromLocalFile(QString::fromStdString(a.string())),
                          QUrl::fromLocalFile(QString::fromStdString(b.string())),
                          QUrl::fromLocalFile(QString::fromStdString(c.string()))});
  ASSERT_EQ(service->runs.size(), 1u);
  EXPECT_EQ(service->last()->a.displayName(), "a.txt");
  EXPECT_EQ(service->last()->b.displayName(), "b.txt");
}

TEST_F(WidgetTest, TwoOpenedPathsWhoseFirstIsGoneShowTheFailureAndNeverTheOldBeforeItem) {
  auto root = showRoot();
  std::filesystem::path old = write("old.txt");
  root->model()->setItem(old, CompareModel::Slot::a);
  std::filesystem::path gone = dir.path() / "gone.txt";
  // gone.txt is never written, so the pair fails before any run starts and the failure message
  // names its path.
  root->handleOpenedURLs({QUrl::fromLocalFile(QString::fromStdString(gone.string())),
                          QUrl::fromLocalFile(QString::fromStdString(b.string()))});
  EXPECT_TRUE(service->runs.empty());
  ASSERT_EQ(root->model()->phase().kind(), Kind::failed);
  EXPECT_TRUE(root->model()->phase().failed()->message.contains(QString::fromStdString(gone.string())));
  // The previously set old.txt must not survive in A; the slot is cleared.
  EXPECT_FALSE(root->model()->itemA());
  settle();
  EXPECT_EQ(root->currentScreen()->objectName(), "failureScreen");
}

TEST_F(WidgetTest, ASavedReportOpensOverThePhaseAndClosesAgain) {
  auto root = showRoot();
  Verdict verdict = ui_test::sampleVerdict("Only the date changed");
  // The file holds an encoded verdict, so opening its .drevalon path shows a report instead of
  // filling a slot.
  std::filesystem::path report = write("r.drevalon", VerdictReport(verdict).encoded());
  root->handleOpenedURLs({QUrl::fromLocalFile(QString::fromStdString(report.string()))});
  settle();
  ASSERT_TRUE(root->openedReport());
  ASSERT_EQ(root->currentScreen()->objectName(), "reportScreen");
  EXPECT_EQ(child<QLabel>(root->currentScreen(), "reportHeadline")->text(), "Only the date changed");
  // Closing the report brings back the picker, since the phase beneath it was still idle.
  QTest::mouseClick(child<QPushButton>(root->currentScreen(), "closeReportButton"), Qt::LeftButton);
  settle();
  EXPECT_EQ(root->currentScreen()->objectName(), "comparePicker");
}

TEST_F(WidgetTest, AReportThatDoesNotDecodeSaysSoAndCapitalsAreOrdinaryFiles) {
  auto root = showRoot();
  // A .drevalon file that is not valid JSON shows the report failure screen and fills no slot.
  std::filesystem::path bad = write("bad.drevalon", "{not json");
  root->handleOpenedURLs({QUrl::fromLocalFile(QString::fromStdString(bad.string()))});
  settle();
  EXPECT_FALSE(root->openedReport());
  EXPECT_FALSE(root->model()->itemA());
  EXPECT_EQ(root->currentScreen()->objectName(), "reportFailureScreen");
  QTest::mouseClick(child<QPushButton>(root->currentScreen(), "failureBackButton"), Qt::LeftButton);
  settle();
  EXPECT_EQ(root->currentScreen()->objectName(), "comparePicker");

  // Only the lowercase extension marks a report; R.DREVALON is opened as an ordinary item into A.
  std::filesystem::path capital = write("R.DREVALON", "{}");
  root->handleOpenedURLs({QUrl::fromLocalFile(QString::fromStdString(capital.string()))});
  ASSERT_TRUE(root->model()->itemA());
  EXPECT_EQ(root->model()->itemA()->displayName(), "R.DREVALON");
}

TEST_F(WidgetTest, AReportDroppedOrChosenIntoEmptyWellsOpensTheReportViewer) {
  const std::filesystem::path report = write("r.drevalon", VerdictReport(ui_test::sampleVerdict("Only the date changed")).encoded());
  const std::filesystem::path folder = dir.path() / "folder.drevalon";
  std::filesystem::create_directory(folder);
  const QUrl reportURL = QUrl::fromLocalFile(QString::fromStdString(report.string()));
  // Each case puts the same report into empty wells in a different way.
  struct Case {
    const char* name;
    std::function<void(RootView&)> pick;
  };
  const std::vector<Case> cases{
      {"dropped on Before", [&](RootView& root) { dragAndDrop(child<DropWell>(root.currentScreen(), "beforeWell"), {reportURL}, true); }},
      {"dropped on After", [&](RootView& root) { dragAndDrop(child<DropWell>(root.currentScreen(), "afterWell"), {reportURL}, true); }},
      {"chosen in Before", [&](RootView& root) {
         // The chooser returns the report whatever kind is asked for; the fixture's TearDown
         // removes it afterwards.
         DropWell::setFileChooser([&](QWidget*, DropWell::ChooserKind) { return std::optional<std::filesystem::path>(report); });
         auto* well = child<DropWell>(root.currentScreen(), "beforeWell");
         QTest::mouseClick(well, Qt::LeftButton);
         ASSERT_NE(well->chooserMenu(), nullptr);
         well->chooserMenu()->actions()[0]->trigger();
       }},
  };
  // Every case gets a fresh root view, so a report opened by an earlier case does not carry over.
  for (const Case& c : cases) {
    auto root = showRoot();
    c.pick(*root);
    settle();
    ASSERT_TRUE(root->openedReport()) << c.name;
    EXPECT_EQ(root->currentScreen()->objectName(), "reportScreen") << c.name;
    EXPECT_FALSE(root->model()->itemA()) << c.name;
    EXPECT_FALSE(root->model()->itemB()) << c.name;
  }
  // With an item in a well, a report is the other side of that comparison; a folder named like a
  // report is an item too.
  auto root = showRoot();
  dragAndDrop(child<DropWell>(root->currentScreen(), "beforeWell"), {QUrl::fromLocalFile(QString::fromStdString(a.string()))}, true);
  // With a.txt already in Before, the report dropped on After becomes item B under its name.
  dragAndDrop(child<DropWell>(root->currentScreen(), "afterWell"), {reportURL}, true);
  settle();
  EXPECT_FALSE(root->openedReport());
  ASSERT_TRUE(root->model()->itemB());
  EXPECT_EQ(root->model()->itemB()->displayName(), "r.drevalon");
  auto fresh = showRoot();
  // A directory named like a report is an ordinary folder item, with neither an opened report nor
  // a report failure.
  dragAndDrop(child<DropWell>(fresh->currentScreen(), "beforeWell"), {QUrl::fromLocalFile(QString::fromStdString(folder.string()))}, true);
  settle();
  EXPECT_FALSE(fresh->openedReport());
  EXPECT_FALSE(fresh->reportFailure());
  ASSERT_TRUE(fresh->model()->itemA());
  EXPECT_TRUE(fresh->model()->itemA()->isDirectory());
}

TEST_F(WidgetTest, AFinishedComparisonShowsItsHeadlineUntilNewComparison) {
  auto root = showRoot();
  root->handleOpenedURLs({QUrl::fromLocalFile(QString::fromStdString(a.string())),
                          QUrl::fromLocalFile(QString::fromStdString(b.string()))});
  // Sent before settle: the verdict travels through the run's reader, so the test waits for the
  // model to hold it.
  service->last()->out.yield(CompareEvent{ui_test::sampleVerdict("<b>Two</b> words changed")});
  ASSERT_TRUE(QTest::qWaitFor([&] { return root->model()->verdict() != nullptr; }, test_support::kHangBoundMs));
  settle();
  ASSERT_EQ(root->currentScreen()->objectName(), "resultScreen");
  auto* headline = child<QLabel>(root->currentScreen(), "resultHeadline");
  EXPECT_EQ(headline->text(), "<b>Two</b> words changed");
  EXPECT_EQ(headline->textFormat(), Qt::PlainText);
  // New comparison leaves the result screen for the picker.
  QTest::mouseClick(child<QAbstractButton>(root->currentScreen(), "newComparisonButton"), Qt::LeftButton);
  settle();
  EXPECT_EQ(root->currentScreen()->objectName(), "comparePicker");
}

// --- Language ----------------------------------------------------------------------------------

TEST_F(WidgetTest, ChangingTheLanguageRebuildsTheScreenAndExplainsAVerdictAgain) {
  auto root = showRoot();
  QWidget* first = root->currentScreen();
  // Writing the override into the user defaults is enough to rebuild the screen once settle has
  // run.
  UserDefaults::standard().setValue(AppLanguage::overrideKey, "de");
  settle();
  EXPECT_NE(root->currentScreen(), first);
  EXPECT_EQ(child<QPushButton>(root.get(), "compareButton")->text(), "Vergleichen");
  // With no verdict yet there is nothing to re-explain.
  EXPECT_EQ(service->reexplainCalls, 0);

  root->handleOpenedURLs({QUrl::fromLocalFile(QString::fromStdString(a.string())),
                          QUrl::fromLocalFile(QString::fromStdString(b.string()))});
  service->last()->out.yield(CompareEvent{ui_test::sampleVerdict("Done")});
  ASSERT_TRUE(QTest::qWaitFor([&] { return root->model()->verdict() != nullptr; }, test_support::kHangBoundMs));
  // Now a verdict exists, so the switch to "fr" re-explains it once and relabels the result
  // screen.
  UserDefaults::standard().setValue(AppLanguage::overrideKey, "fr");
  settle();
  EXPECT_EQ(service->reexplainCalls, 1);
  EXPECT_EQ(DrevalonLocale::current().identifier(), "fr");
  EXPECT_EQ(child<QAbstractButton>(root->currentScreen(), "newComparisonButton")->text(), "Nouvelle comparaison");
  // Storing the same choice again rebuilds nothing.
  QWidget* shown = root->currentScreen();
  UserDefaults::standard().setValue(AppLanguage::overrideKey, "fr");
  settle();
  EXPECT_EQ(root->currentScreen(), shown);
  EXPECT_EQ(service->reexplainCalls, 1);
}

TEST_F(WidgetTest, TheIntroIsAskedForOnFirstAppearanceOnlyWhenTheSettingHolds) {
  // The key is written as its literal string here, the same one clearUserState sets to false.
  UserDefaults::standard().setValue("drevalon.showIntroOnLaunch", true);
  RootView root(ui_test::factoryOf(service));
  // The spy is attached before show so the request from the first appearance is counted.
  QSignalSpy intro(&root, &RootView::introRequested);
  root.show();
  settle();
  EXPECT_EQ(intro.count(), 1);
  UserDefaults::standard().setValue("drevalon.showIntroOnLaunch", false);
  RootView quiet(ui_test::factoryOf(service));
  QSignalSpy none(&quiet, &RootView::introRequested);
  quiet.show();
  settle();
  EXPECT_EQ(none.count(), 0);
  // An explicit show-intro request is forwarded even though the launch setting is off, and it is
  // counted at once.
  AppNotifications::instance().postShowIntro();
  EXPECT_EQ(none.count(), 1);
}

// --- Window ------------------------------------------------------------------------------------

TEST_F(WidgetTest, TheWindowHasItsSizeAndNoNewCommand) {
  MainWindow window(ui_test::factoryOf(service));
  // The same 720 by 560 the fixture gives root views.
  EXPECT_EQ(window.size(), QSize(720, 560));
  EXPECT_EQ(window.minimumSize(), QSize(540, 480));
  // Every action under the menu bar, at any depth, is checked, and a failing action's text is
  // printed.
  for (QAction* action : window.menuBar()->findChildren<QAction*>()) {
    EXPECT_NE(action->shortcut(), QKeySequence(QKeySequence::New)) << action->text().toStdString();
  }
}

}  // namespace
}  // namespace drevalon

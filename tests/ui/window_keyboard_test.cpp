// The window as a keyboard user and a report writer meet it: Return compares wherever the focus
// is, the change rows and the difference sheet are reached with Tab, Space and Return; exported
// reports always end in ".drevalon" and open as reports again; failure texts come in one language.
#include <cerrno>
#include <fstream>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "scripted_service.h"
#include "text/text_diff.h"
#include "test_support/hang_bound.h"
#include "test_support/temp_dir.h"
#include "ui/app_language.h"
#include "ui/change_list.h"
#include "ui/change_list_model.h"
#include "ui/compare_model.h"
#include "ui/comparison_screen.h"
#include "ui/drop_well.h"
#include "ui/error_message.h"
#include "ui/main_window.h"
#include "ui/report_export.h"
#include "ui/root_view.h"
#include "ui/settings_view.h"
#include "ui/theme.h"
#include "ui/user_defaults.h"
#include "ui_test_support.h"

namespace drevalon {
namespace {

using Kind = CompareModel::Phase::Kind;

// Each test gets its own temporary folder for input files and its own scripted service. Tests
// count that service's `runs` to tell whether a key started a comparison, and they drive its last
// run's `out` stream to finish one.
class WindowKeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // User state is cleared before the service is created, so defaults left over from an earlier
    // run cannot shape the window this test builds.
    ui_test::clearUserState();
    service = std::make_shared<ui_test::ScriptedService>();
  }
  // The file chooser, the save path provider and the language override are process-wide settings;
  // without resetting them here, one test's chooser lambda or language would leak into the next
  // test.
  void TearDown() override {
    DropWell::setFileChooser(nullptr);
    setSavePathProvider({});
    UserDefaults::standard().remove(QString::fromLatin1(AppLanguage::overrideKey));
  }

  // Writes in binary mode, so the "\n" in the texts reaches the file unchanged on every platform;
  // a second call with the same name replaces the file.
  std::filesystem::path write(const std::string& name, const std::string& text) {
    std::filesystem::path path = dir.path() / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // A main window, shown and active, so window shortcuts and the focus work as on a desktop.
  static std::unique_ptr<MainWindow> activeWindow(CompareModel::ServiceFactory factory) {
    auto window = std::make_unique<MainWindow>(std::move(factory));
    window->show();
    window->activateWindow();
    // EXPECT rather than ASSERT, because a fatal assertion cannot return from a function with a
    // value; if activation times out, the failure is recorded and the window is still returned.
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get(), test_support::kHangBoundMs));
    return window;
  }

  // Where a key goes: an open menu, else the focused widget, else the active window.
  static void press(QWidget* window, int key) {
    // Only when neither a popup nor a window is active; otherwise the click would fall to a widget
    // that no longer takes keys.
    if (!QApplication::activePopupWidget() && !QApplication::activeWindow()) {
      // A desktop gives the window back its activation when a menu closes; the offscreen
      // platform leaves none active, so the test gives it back.
      window->activateWindow();
      EXPECT_TRUE(QTest::qWaitForWindowActive(window, test_support::kHangBoundMs));
    }
    // The order matters: while a menu is open, the focused widget behind it must not get the arrow
    // or Return meant for the menu.
    QWidget* target = QApplication::activePopupWidget();
    if (!target) target = QApplication::focusWidget();
    if (!target) target = QApplication::activeWindow() ? QApplication::activeWindow() : window;
    // QTest::keyClick sends a press and a release and takes a Qt::Key, so the int from the callers
    // is cast back.
    QTest::keyClick(target, static_cast<Qt::Key>(key));
  }

  // Waits until the root view shows the screen named `name`; false when it never does.
  static bool reaches(RootView* root, const char* name, int timeout = test_support::kHangBoundMs) {
    // qWaitFor keeps the event loop running, so queued screen changes can happen while it polls
    // the current screen's object name.
    return QTest::qWaitFor([&] { return root->currentScreen()->objectName() == QLatin1String(name); }, timeout);
  }

  // Compares two small texts in `window` and waits for the result screen.
  void compareToResult(MainWindow* window) {
    RootView* root = window->rootView();
    // Slots A and B get two one-character files; both must be filled before start() can run.
    root->model()->setItem(write("a.txt", "x"), CompareModel::Slot::a);
    root->model()->setItem(write("b.txt", "y"), CompareModel::Slot::b);
    // The scripted run does nothing until the test gives it an event, so the screen stays on
    // progress until the yield below.
    root->model()->start(ComparisonOptions::Depth::quick);
    // The verdict sent through the last run's stream is what moves the root view to the result
    // screen.
    service->last()->out.yield(CompareEvent{ui_test::sampleVerdict("Done")});
    // A fatal failure here only leaves this void helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test too.
    ASSERT_TRUE(reaches(root, "resultScreen"));
  }

  // Presses Tab until the widget named `name` has the focus; false when a round of 40 never gets there.
  static bool tabTo(QWidget* window, const char* name) {
    // The focus is checked before each press, so a widget that already has the focus costs no Tab.
    // The bound of 40 ends a tab chain that cycles without ever reaching the name.
    for (int i = 0; i < 40; ++i) {
      QWidget* focus = QApplication::focusWidget();
      if (focus && focus->objectName() == QLatin1String(name)) return true;
      press(window, Qt::Key_Tab);
    }
    return false;
  }

  // Holds the input files for the test; each write() puts a file here.
  test_support::TempDir dir;
  // Shared, because factoryOf hands the same service to every model the test builds, and the test
  // reads its runs afterwards.
  std::shared_ptr<ui_test::ScriptedService> service;
};

// --- Return is the window's default action ------------------------------------------------------

TEST_F(WindowKeyboardTest, ReturnComparesAfterNewComparisonAndAfterCancelWhateverHasTheFocus) {
  auto window = activeWindow(ui_test::factoryOf(service));
  RootView* root = window->rootView();

  // Back to the picker by the result's New Comparison, then by the progress screen's Cancel.
  ASSERT_NO_FATAL_FAILURE(compareToResult(window.get()));
  // The button is clicked with the mouse, so the focus is not deliberately placed on any picker
  // control before Return.
  QTest::mouseClick(root->currentScreen()->findChild<QAbstractButton*>("newComparisonButton"), Qt::LeftButton);
  ASSERT_TRUE(reaches(root, "comparePicker"));
  press(window.get(), Qt::Key_Return);
  // Two runs: one from compareToResult and one from this Return.
  ASSERT_EQ(service->runs.size(), 2u) << "Return after New Comparison did not compare";
  ASSERT_TRUE(reaches(root, "progressScreen"));

  // Escape while the progress screen shows cancels the running comparison and brings back the
  // picker.
  press(window.get(), Qt::Key_Escape);  // Cancel
  ASSERT_TRUE(reaches(root, "comparePicker"));
  press(window.get(), Qt::Key_Return);
  // The third run shows that Return still compares after a cancel.
  ASSERT_EQ(service->runs.size(), 3u) << "Return after Cancel did not compare";

  // With the focus on any control of the picker, Return still compares (Swap does not swap).
  for (const char* focused : {"beforeWell", "afterWell", "swapButton", "compareButton"}) {
    // Each loop pass starts a run with its Return; cancelling it first brings back the picker with
    // both slots still filled.
    root->model()->cancel();
    ASSERT_TRUE(reaches(root, "comparePicker"));
    auto* control = root->currentScreen()->findChild<QWidget*>(QString::fromLatin1(focused));
    ASSERT_NE(control, nullptr) << focused;
    // TabFocusReason, so the focus arrives the way keyboard navigation would bring it.
    control->setFocus(Qt::TabFocusReason);
    const std::size_t before = service->runs.size();
    press(window.get(), Qt::Key_Return);
    EXPECT_EQ(service->runs.size(), before + 1) << "focus on " << focused;
    // Slot A still holding a.txt shows that Return did not activate the focused Swap button.
    EXPECT_EQ(root->model()->itemA()->displayName(), "a.txt") << "focus on " << focused;
  }
}

TEST_F(WindowKeyboardTest, TheFirstTabStopAfterNewComparisonShowsItsFocus) {
  auto window = activeWindow(ui_test::factoryOf(service));
  RootView* root = window->rootView();
  ASSERT_NO_FATAL_FAILURE(compareToResult(window.get()));
  ASSERT_TRUE(tabTo(window.get(), "newComparisonButton"));
  press(window.get(), Qt::Key_Return);
  ASSERT_TRUE(reaches(root, "comparePicker"));

  press(window.get(), Qt::Key_Tab);
  QWidget* stop = QApplication::focusWidget();
  ASSERT_NE(stop, nullptr);
  // A Tab that lands on the screen widget itself would leave nothing visibly focused.
  EXPECT_NE(stop, root->currentScreen()) << "the picker itself, which draws no focus, took the Tab";
  // Pending paints are flushed before each grab, so each image shows the widget's current focus
  // state.
  ui_test::flush();
  const QImage focused = stop->grab().toImage();
  stop->clearFocus();
  ui_test::flush();
  // The two grabs must differ, which means focus changes what the widget draws.
  EXPECT_NE(focused, stop->grab().toImage()) << stop->objectName().toStdString() << " looks the same focused";
}

TEST_F(WindowKeyboardTest, EscapeCancelsTheMomentTheKeyGoesDown) {
  std::filesystem::path a = write("a.txt", "x");
  std::filesystem::path b = write("b.txt", "y");
  auto window = activeWindow(ui_test::factoryOf(service));
  RootView* root = window->rootView();
  root->model()->setItem(a, CompareModel::Slot::a);
  root->model()->setItem(b, CompareModel::Slot::b);
  root->model()->start(ComparisonOptions::Depth::quick);
  ASSERT_TRUE(reaches(root, "progressScreen"));
  // Both slots are set and start() is called directly, so the run stays running until the key
  // below.
  ASSERT_EQ(root->model()->phase().kind(), Kind::running);

  // Only the key press, and no event loop after it: no animated click may stand between.
  QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
  // keyPress alone, with no release and no event loop, so the check just after it sees what the
  // press itself did.
  QTest::keyPress(target, Qt::Key_Escape);
  // The model is already idle before the release.
  EXPECT_EQ(root->model()->phase().kind(), Kind::idle);
  QTest::keyRelease(target, Qt::Key_Escape);
  // The scripted run's stream learns of the cancel later, so this is waited for rather than
  // checked at once.
  EXPECT_TRUE(QTest::qWaitFor([&] { return service->last()->out.isCancelled(); }, test_support::kHangBoundMs));
}

TEST_F(WindowKeyboardTest, ReturnDoesNothingUntilBothSlotsAreFilled) {
  auto window = activeWindow(ui_test::factoryOf(service));
  // Only slot A is filled; slot B stays empty.
  window->rootView()->model()->setItem(write("a.txt", "x"), CompareModel::Slot::a);
  press(window.get(), Qt::Key_Return);
  // No run was started and the phase stays idle.
  EXPECT_TRUE(service->runs.empty());
  EXPECT_EQ(window->rootView()->model()->phase().kind(), Kind::idle);
}

// --- Keyboard only -----------------------------------------------------------------------------

TEST_F(WindowKeyboardTest, TwoFilesAreComparedARowExpandedAndTheDifferencesOpenedWithTheKeyboardAlone) {
  std::filesystem::path before = write("notes-v1.txt", "alpha\nbravo\ncharlie\ndelta\n");
  std::filesystem::path after = write("notes-v2.txt", "alpha\nbravo two\ncharlie\necho\n");
  std::vector<std::filesystem::path> chosen{before, after};
  // The chooser hands out the two paths in order, first for the Before well and then for the After
  // well, and answers nullopt once the list is empty.
  DropWell::setFileChooser([&](QWidget*, DropWell::ChooserKind) -> std::optional<std::filesystem::path> {
    if (chosen.empty()) return std::nullopt;
    std::filesystem::path next = chosen.front();
    chosen.erase(chosen.begin());
    return next;
  });
  // The real engine, not the scripted service, so the change rows come from actually comparing the
  // two texts.
  auto window = activeWindow(CompareModel::engineServiceFactory());
  RootView* root = window->rootView();

  // Each well: Tab to it, Space opens its menu, Down and Return choose "Choose File…".
  for (const char* well : {"beforeWell", "afterWell"}) {
    ASSERT_TRUE(tabTo(window.get(), well)) << well;
    press(window.get(), Qt::Key_Space);
    // Space must open the well's menu before the arrow key is sent, or Down and Return would go to
    // the well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }, test_support::kHangBoundMs));
    press(window.get(), Qt::Key_Down);
    press(window.get(), Qt::Key_Return);
    // The menu must be closed before the next tabTo, because press sends keys to an open popup
    // first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() == nullptr; }, test_support::kHangBoundMs));
  }
  // Choosing can finish after the menu closes, so the test waits for both slots rather than
  // checking at once.
  ASSERT_TRUE(QTest::qWaitFor([&] { return root->model()->canCompare(); }, test_support::kHangBoundMs));
  EXPECT_EQ(root->model()->itemA()->displayName(), "notes-v1.txt");
  EXPECT_EQ(root->model()->itemB()->displayName(), "notes-v2.txt");

  press(window.get(), Qt::Key_Return);
  // On failure, the message names the screen that showed and, if the comparison failed, its error
  // text.
  ASSERT_TRUE(reaches(root, "resultScreen"))
      << root->currentScreen()->objectName().toStdString() << " "
      << (root->model()->phase().failed() ? root->model()->phase().failed()->message.toStdString() : "");
  auto* screen = qobject_cast<ComparisonScreen*>(root->currentScreen());
  ASSERT_NE(screen, nullptr);
  ASSERT_NE(screen->changeList(), nullptr);

  // Tab reaches the rows; Down moves to the first change that has details; Space expands it.
  ChangeRowsView* rows = screen->changeList()->rows();
  ChangeListModel* changes = screen->changeList()->model();
  ASSERT_TRUE(tabTo(window.get(), "changeRows"));
  EXPECT_EQ(rows->currentRow(), 0);
  int withDetails = -1;
  // Looks for the first row whose change has details, because only such a row has something to
  // expand. offsetAt maps a row to the change it shows.
  for (int row = 0; row < changes->rowCount(); ++row) {
    if (!changes->change(changes->offsetAt(row)).details().empty()) {
      withDetails = row;
      break;
    }
  }
  ASSERT_GE(withDetails, 0) << "the pair gave no change with details";
  // The current row starts at 0, so withDetails presses of Down reach that row; for example,
  // withDetails 2 needs two presses.
  for (int row = 0; row < withDetails; ++row) press(window.get(), Qt::Key_Down);
  EXPECT_EQ(rows->currentRow(), withDetails);
  // Space expands the current row; each Return after it toggles it, first collapsing and then
  // expanding again.
  press(window.get(), Qt::Key_Space);
  EXPECT_TRUE(changes->isExpanded(changes->offsetAt(withDetails)));
  press(window.get(), Qt::Key_Return);
  EXPECT_FALSE(changes->isExpanded(changes->offsetAt(withDetails)));
  press(window.get(), Qt::Key_Return);
  EXPECT_TRUE(changes->isExpanded(changes->offsetAt(withDetails)));

  // Tab goes on to Show Differences; Space opens the sheet, Escape closes it.
  ASSERT_TRUE(tabTo(window.get(), "showDiffButton"));
  press(window.get(), Qt::Key_Space);
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->diffSheet() && screen->diffSheet()->isVisible(); }, test_support::kHangBoundMs));
  // The sheet is its own window; Escape is only sent once it is active, so the key goes to the
  // sheet and not to the main window.
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == screen->diffSheet(); }, test_support::kHangBoundMs));
  press(window.get(), Qt::Key_Escape);
  // showDiff() turning false is what the test counts as the sheet being closed.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->showDiff(); }, test_support::kHangBoundMs));
}

TEST_F(WindowKeyboardTest, ReturnPressesTheFocusedButtonOfTheResultBar) {
  auto window = activeWindow(ui_test::factoryOf(service));
  RootView* root = window->rootView();
  ASSERT_NO_FATAL_FAILURE(compareToResult(window.get()));

  // Export Report: Return asks where to save.
  int asked = 0;
  // The provider counts the asks and answers at once with an empty path.
  setSavePathProvider([&](QWidget*, const QString&, std::function<void(const QString&)> done) {
    ++asked;
    done(QString());
  });
  ASSERT_TRUE(tabTo(window.get(), "exportReportButton"));
  press(window.get(), Qt::Key_Return);
  // Exactly one ask shows that Return pressed the focused Export Report button once.
  EXPECT_TRUE(QTest::qWaitFor([&] { return asked == 1; }, test_support::kHangBoundMs));

  // New Comparison: Return goes back to the picker.
  ASSERT_TRUE(tabTo(window.get(), "newComparisonButton"));
  press(window.get(), Qt::Key_Return);
  EXPECT_TRUE(reaches(root, "comparePicker"));
  // Still one run, the one from compareToResult.
  EXPECT_EQ(service->runs.size(), 1u) << "Return compared again instead of pressing New Comparison";
}

// --- Export ------------------------------------------------------------------------------------

TEST_F(WindowKeyboardTest, ReportPathsAlwaysEndInTheReportExtension) {
  struct Case {
    const char* chosen;
    const char* saved;
  };
  for (const Case& c : std::vector<Case>{
           {"/d/release-notes-v1.txt vs release-notes-v2.txt", "/d/release-notes-v1.txt vs release-notes-v2.txt.drevalon"},
           {"/d/r.drevalon", "/d/r.drevalon"},
           {"/d/r.DREVALON", "/d/r.DREVALON.drevalon"},  // opening is case-sensitive
           {"/d/a vs b", "/d/a vs b.drevalon"},
           {"/d/.drevalon", "/d/.drevalon.drevalon"},  // a hidden name has no extension
       }) {
    // For example, "/d/a vs b" has no ".drevalon" ending and gains one, while "/d/r.drevalon"
    // already ends in it and is kept as it is.
    EXPECT_EQ(reportFilePath(QString::fromUtf8(c.chosen)), QString::fromUtf8(c.saved)) << c.chosen;
  }
}

TEST_F(WindowKeyboardTest, AnExportedTextPairIsSavedAsAReportAndOpensInTheReportViewer) {
  // No window is shown; the model and screen are built directly and export is triggered by a call.
  CompareModel model(ui_test::factoryOf(service));
  Verdict verdict = ui_test::sampleVerdict("Two lines changed");
  verdict.result.items.a.displayName = "release-notes-v1.txt";
  verdict.result.items.b.displayName = "release-notes-v2.txt";
  // The verdict's two display names are what the suggested report name is built from.
  ComparisonScreen screen(&model, verdict);
  QString offered;
  // The save panel takes the offered name as it is, as a person pressing Save would.
  setSavePathProvider([&](QWidget*, const QString& name, std::function<void(const QString&)> done) {
    offered = name;
    // The chosen path is the temp folder plus the offered name, with no extension added by the
    // provider.
    done(QString::fromStdString((dir.path() / name.toStdString()).string()));
  });
  QSignalSpy finished(&screen, &ComparisonScreen::exportFinished);
  screen.exportReport();
  // exportFinished arrives asynchronously; its first argument is true when the export succeeded.
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, test_support::kHangBoundMs));
  ASSERT_TRUE(finished.first().first().toBool());
  // The offered name joins the Before and After display names with " vs ".
  EXPECT_EQ(offered, "release-notes-v1.txt vs release-notes-v2.txt");
  const std::filesystem::path saved = dir.path() / "release-notes-v1.txt vs release-notes-v2.txt.drevalon";
  // The report exists only under the name with ".drevalon" appended, not under the bare name the
  // panel returned.
  ASSERT_TRUE(std::filesystem::exists(saved));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "release-notes-v1.txt vs release-notes-v2.txt"));

  RootView root(ui_test::factoryOf(service));
  // The saved file is handed over as an opened local URL.
  root.handleOpenedURLs({QUrl::fromLocalFile(QString::fromStdString(saved.string()))});
  ASSERT_TRUE(root.openedReport());
  EXPECT_EQ(root.openedReport()->headline, "Two lines changed");
  // Opening a report shows it in the report viewer and leaves the comparison slots empty.
  EXPECT_FALSE(root.model()->itemA());
}

// --- Failure texts -----------------------------------------------------------------------------

TEST_F(WindowKeyboardTest, TheSuggestedReportNameIsInTheInterfaceLanguage) {
  Verdict verdict = ui_test::sampleVerdict("Done");
  // The slash in "a/1.txt" becomes "-" in the suggested name, as every expected case shows.
  verdict.result.items.a.displayName = "a/1.txt";
  verdict.result.items.b.displayName = "b.txt";
  struct Case {
    const char* code;
    const char* name;
  };
  for (const Case& c : {Case{"en", "a-1.txt vs b.txt"}, Case{"de", "a-1.txt gegen b.txt"},
                        Case{"ja", "a-1.txt と b.txt の比較"}}) {
    // Only the language changes between cases; the same verdict yields the joining word of each
    // language.
    UserDefaults::standard().setValue(AppLanguage::overrideKey, c.code);
    EXPECT_EQ(defaultExportName(verdict), QString::fromUtf8(c.name)) << c.code;
  }
}

TEST_F(WindowKeyboardTest, SystemErrorsAreDescribedInTheInterfaceLanguage) {
  UserDefaults::standard().setValue(QString::fromLatin1(AppLanguage::overrideKey), QStringLiteral("de"));
  // Each errno value is wrapped in a generic-category error_code, whose message() is the system's
  // own text.
  for (int code : {ENOENT, EACCES, EPERM, ENOTDIR, EISDIR, ELOOP, ENAMETOOLONG, EIO, ENXIO, ENODEV, EBUSY, ETXTBSY,
                   EMFILE, ENFILE, ENOMEM, EFBIG, EOVERFLOW, ESTALE, ETIMEDOUT, EINVAL, EAGAIN, EINTR}) {
    const std::error_code error(code, std::generic_category());
    const QString reason = systemReason(error);
    EXPECT_FALSE(reason.isEmpty()) << code;
    // A translated reason must differ from the system's message.
    EXPECT_NE(reason.toStdString(), error.message()) << "untranslated: " << error.message();
    // The language switches to English and back on each pass, so that every code's German text is
    // compared with its English one.
    UserDefaults::standard().setValue(QString::fromLatin1(AppLanguage::overrideKey), QStringLiteral("en"));
    EXPECT_NE(systemReason(error), reason) << "the German text is also the English one: " << reason.toStdString();
    UserDefaults::standard().setValue(QString::fromLatin1(AppLanguage::overrideKey), QStringLiteral("de"));
  }
  // A filesystem_error built from EISDIR for the path "notes" in the temp folder.
  const QString message = userMessage(std::make_exception_ptr(std::filesystem::filesystem_error(
      "read", dir.path() / "notes", std::error_code(EISDIR, std::generic_category()))));
  // The user message carries the German reason, not the system's English, and also names the path.
  EXPECT_TRUE(message.contains(QStringLiteral("Es ist ein Ordner"))) << message.toStdString();
  EXPECT_FALSE(message.contains(QStringLiteral("Is a directory"))) << message.toStdString();
  EXPECT_TRUE(message.contains(QString::fromStdString((dir.path() / "notes").string())));
}

TEST_F(WindowKeyboardTest, AFailedComparisonOfAFolderWithAFileSaysSo) {
  UserDefaults::standard().setValue(QString::fromLatin1(AppLanguage::overrideKey), QStringLiteral("de"));
  std::filesystem::create_directory(dir.path() / "folder");
  const std::filesystem::path file = write("file.txt", "x");
  const std::filesystem::path other = write("other.txt", "y");
  // Each of the three runs is ended by this same exception, which names the folder.
  const auto isADirectory = std::make_exception_ptr(
      std::filesystem::filesystem_error("read", dir.path() / "folder", std::error_code(EISDIR, std::generic_category())));
  struct Case {
    std::filesystem::path a, b;
    bool folderWithFile;
  };
  // The folder once in slot A and once in slot B; the third case is two plain files.
  for (const Case& c : {Case{dir.path() / "folder", file, true}, Case{file, dir.path() / "folder", true},
                        Case{file, other, false}}) {
    CompareModel model(ui_test::factoryOf(service));
    model.setItem(c.a, CompareModel::Slot::a);
    model.setItem(c.b, CompareModel::Slot::b);
    model.start(ComparisonOptions::Depth::quick);
    // finish() with the exception ends the scripted run, which is expected to turn the phase into
    // failed.
    service->last()->out.finish(isADirectory);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.phase().kind() == Kind::failed; }, test_support::kHangBoundMs));
    const QString message = model.phase().failed()->message;
    // With a folder in one slot and a file in the other, the expected message is the dedicated
    // sentence; with two files, the same exception gives the general German reason.
    if (c.folderWithFile) {
      EXPECT_EQ(message, "Ein Ordner kann nicht mit einer Datei verglichen werden.");
    } else {
      EXPECT_TRUE(message.contains(QStringLiteral("Es ist ein Ordner"))) << message.toStdString();
    }
  }

  // The assembled engine, too: never the system's English text.
  CompareModel model(CompareModel::engineServiceFactory());
  model.setItem(dir.path() / "folder", CompareModel::Slot::a);
  model.setItem(file, CompareModel::Slot::b);
  model.start(ComparisonOptions::Depth::quick);
  // It waits only until the run leaves running, then requires that it failed rather than finished.
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.phase().kind() != Kind::running; }, test_support::kHangBoundMs));
  ASSERT_EQ(model.phase().kind(), Kind::failed);
  EXPECT_EQ(model.phase().failed()->message, "Ein Ordner kann nicht mit einer Datei verglichen werden.");
}

TEST_F(WindowKeyboardTest, TheLanguageListKeepsTheFocusSoTheNextArrowKeyGoesOn) {
  SettingsView settings;
  settings.show();
  settings.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&settings, test_support::kHangBoundMs));
  // The picker is looked up again on every call, because the form is rebuilt after a change and an
  // earlier pointer would point at the old combo box.
  auto picker = [&] { return settings.content()->findChild<QComboBox*>("languagePicker"); };
  picker()->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(QTest::qWaitFor([&] { return picker()->hasFocus(); }, test_support::kHangBoundMs));
  const int first = picker()->currentIndex();
  QTest::keyClick(picker(), Qt::Key_Down);  // rebuilds the form in the next language
  // The index moves one step and the new picker holds the focus.
  ASSERT_TRUE(QTest::qWaitFor([&] { return picker()->currentIndex() == first + 1 && picker()->hasFocus(); }, test_support::kHangBoundMs));
  // Sent to whatever now has the focus; a second step shows that the focus stayed on the picker.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
  EXPECT_TRUE(QTest::qWaitFor([&] { return picker()->currentIndex() == first + 2; }, test_support::kHangBoundMs));
}

// --- Prominent buttons -------------------------------------------------------------------------

TEST_F(WindowKeyboardTest, ProminentButtonsKeepTheirTextReadableOnTheAccent) {
  struct Case {
    const char* highlight;
    const char* text;
  };
  // Light and dark themes' accents, under white and under black button text.
  for (const Case& c : {Case{"#308cc6", "#ffffff"}, Case{"#7ab8f5", "#ffffff"}, Case{"#2a82da", "#ffffff"},
                        Case{"#0a84ff", "#ffffff"}, Case{"#ffd60a", "#000000"}, Case{"#1c3d5a", "#000000"}}) {
    QPalette palette;
    palette.setColor(QPalette::Highlight, QColor(c.highlight));
    palette.setColor(QPalette::HighlightedText, QColor(c.text));
    // prominentFill gets the accent and the button text from the palette and returns the fill the
    // button uses.
    const QColor fill = Theme::prominentFill(palette);
    // Every fill must reach a contrast of at least 4.5 against its text colour.
    EXPECT_GE(Theme::contrast(fill, QColor(c.text)), 4.5) << c.highlight << " under " << c.text;
    // Only as far as needed: an accent that already reads well is kept.
    if (Theme::contrast(QColor(c.highlight), QColor(c.text)) >= 4.5) {
      EXPECT_EQ(fill, QColor(c.highlight)) << c.highlight;
    }
  }
  // White on black gives about 21, the highest value the contrast measure can give.
  EXPECT_NEAR(Theme::contrast(Qt::white, Qt::black), 21.0, 0.01);

  CompareModel model(ui_test::factoryOf(service));
  Verdict verdict = ui_test::sampleVerdict("x");
  // With a text-diff payload, the screen is expected to have a Show Differences button.
  verdict.result.payload = std::make_shared<TextDiffPayload>();
  ComparisonScreen screen(&model, verdict);
  auto* show = screen.findChild<QPushButton*>("showDiffButton");
  ASSERT_NE(show, nullptr);
  EXPECT_TRUE(show->property("prominent").toBool());
  // The button's own palette in the Active group must keep the same 4.5 contrast between fill and
  // text.
  EXPECT_GE(Theme::contrast(show->palette().color(QPalette::Active, QPalette::Button),
                            show->palette().color(QPalette::Active, QPalette::ButtonText)),
            4.5);
}

// --- Right-to-left languages ------------------------------------------------------------------

TEST_F(WindowKeyboardTest, ArabicAndUrduMirrorTheWindowAndIsolateQuotedNamesAndKeepMenuWordsJoined) {
  CompareModel model(ui_test::factoryOf(service));
  struct Case {
    const char* language;
    Qt::LayoutDirection direction;
  };
  // Two right-to-left and two left-to-right languages, so both directions are checked.
  for (const Case& c : {Case{"ar", Qt::RightToLeft}, Case{"ur", Qt::RightToLeft}, Case{"de", Qt::LeftToRight},
                        Case{"ja", Qt::LeftToRight}}) {
    UserDefaults::standard().setValue(QString::fromLatin1(AppLanguage::overrideKey), QString::fromLatin1(c.language));
    // A root view is built after each language change; the test expects it to leave the
    // application direction matching that language.
    RootView root(ui_test::factoryOf(service));
    EXPECT_EQ(QApplication::layoutDirection(), c.direction) << c.language;
    EXPECT_EQ(root.currentScreen()->layoutDirection(), c.direction) << c.language;
    // The verdict card's arrow points from the Before name to the After name in reading order.
    Verdict verdict = ui_test::sampleVerdict("x");
    ComparisonScreen screen(&model, verdict);
    // A fixed size gives the card's layout room, so the two names get distinct positions.
    screen.resize(700, 500);
    auto* arrow = screen.findChild<QLabel*>("verdictArrow");
    auto* nameA = screen.findChild<QWidget*>("verdictNameA");
    auto* nameB = screen.findChild<QWidget*>("verdictNameB");
    ASSERT_TRUE(arrow && nameA && nameB);
    screen.show();
    // Geometry is read only after the window is exposed, when the layout has placed the widgets.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen, test_support::kHangBoundMs));
    // In a right-to-left window the Before name sits to the right of the After name; in a
    // left-to-right window it sits to the left.
    const bool aFirstOnTheRight = nameA->geometry().center().x() > nameB->geometry().center().x();
    EXPECT_EQ(aFirstOnTheRight, c.direction == Qt::RightToLeft) << c.language;
  }

  // A key path quoted in an Arabic sentence keeps its own order.
  UserDefaults::standard().setValue(QString::fromLatin1(AppLanguage::overrideKey), QStringLiteral("ar"));
  LocalizedStringResource summary = coreResource("sample.keyPath", "%@ changed", {std::string("$.server.host")});
  // In Arabic, the argument is wrapped in U+202A (left-to-right embedding) and U+202C (pop
  // directional formatting), so the dots and dollar sign stay in their order.
  EXPECT_EQ(engineText(summary), QString::fromUtf8("\u202A$.server.host\u202C changed"));
  // isolated wraps the Arabic name in U+202B (right-to-left embedding) and U+202C.
  EXPECT_EQ(QString::fromStdString(isolated("\u0645\u0644\u0641.txt")), QString::fromUtf8("\u202B\u0645\u0644\u0641.txt\u202C"));
  // In Arabic, menuText drops a single "&" mnemonic marker but keeps "&&", the escaped ampersand.
  EXPECT_EQ(menuText(QString::fromUtf8("&\u0645\u0644\u0641")), QString::fromUtf8("\u0645\u0644\u0641"));
  EXPECT_EQ(menuText(QString::fromUtf8("R&&D \u0645")), QString::fromUtf8("R&&D \u0645"));
  UserDefaults::standard().setValue(QString::fromLatin1(AppLanguage::overrideKey), QStringLiteral("en"));
  // In English, neither the marks nor a mnemonic change is added.
  EXPECT_EQ(engineText(summary), QStringLiteral("$.server.host changed"));
  EXPECT_EQ(menuText(QStringLiteral("&File")), QStringLiteral("&File"));
  // Removing the override and applying the direction again sets the application back to
  // left-to-right, so the tests after this one are not mirrored.
  UserDefaults::standard().remove(QString::fromLatin1(AppLanguage::overrideKey));
  applyLayoutDirection();
  EXPECT_EQ(QApplication::layoutDirection(), Qt::LeftToRight);
}

}  // namespace
}  // namespace drevalon

/*
 * Exercises the settings window and what depends on it: the version string, the language picker,
 * the show-intro toggle and button, the single settings window, the main window's Preferences
 * action and intro sheet, and a language switch that re-explains an existing verdict. Each fixture
 * test starts from cleared user state and resets the locale afterwards. open() records every
 * language code the view asks to apply before applying it, so tests can check how often and in
 * what order a language was applied.
 */
#include "ui/settings_view.h"

#include <fstream>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "core/localization.h"
#include "scripted_service.h"
#include "test_support/hang_bound.h"
#include "test_support/temp_dir.h"
#include "ui/app_language.h"
#include "ui/app_notifications.h"
#include "ui/intro_view.h"
#include "ui/main_window.h"
#include "ui/root_view.h"
#include "ui/user_defaults.h"
#include "ui/version_string.h"
#include "ui_test_support.h"

namespace drevalon {
namespace {

using ui_test::child;


// One row of the parameterised version test: the gtest name, the two optional inputs and the text
// expected from versionString.
struct VersionCase {
  const char* name;
  std::optional<QString> shortVersion;
  std::optional<QString> build;
  QString expected;
};

class VersionStringTest : public ::testing::TestWithParam<VersionCase> {};

// Each missing part is replaced by an em dash, e.g. no build gives "1.4 (—)" and neither part
// gives "— (—)".
TEST_P(VersionStringTest, JoinsVersionAndBuildWithADashForWhatIsMissing) {
  EXPECT_EQ(versionString(GetParam().shortVersion, GetParam().build), GetParam().expected);
}

// The last argument names each instance after its case's name field, so a failure reads as
// .../Both, .../Neither or .../NoBuild.
INSTANTIATE_TEST_SUITE_P(Cases, VersionStringTest,
                         ::testing::Values(VersionCase{"Both", "1.4", "27", "1.4 (27)"},
                                           VersionCase{"Neither", std::nullopt, std::nullopt, QString::fromUtf8("— (—)")},
                                           VersionCase{"NoBuild", "1.4", std::nullopt, QString::fromUtf8("1.4 (—)")}),
                         [](const ::testing::TestParamInfo<VersionCase>& info) { return std::string(info.param.name); });

TEST(VersionStringOfThisBuildTest, CarriesTheProjectVersion) {
  // The overload without arguments must begin with the project version and an opening parenthesis;
  // the build part is not checked, and the whole string is printed on failure.
  EXPECT_TRUE(versionString().startsWith(QStringLiteral("0.1.0 ("))) << versionString().toStdString();
}

class SettingsViewTest : public ::testing::Test {
 protected:
  // Each test starts with no stored language, no recents file and the intro setting off.
  void SetUp() override { ui_test::clearUserState(); }
  void TearDown() override { DrevalonLocale::resetForTesting(); }

  std::unique_ptr<SettingsView> open() {
    // The callback records the code first and then applies it for real, so tests see both the call
    // count and the resulting locale.
    auto view = std::make_unique<SettingsView>(UserDefaults::standard(), [this](const std::string& code) {
      applied.push_back(code);
      AppLanguage::apply(code);
    });
    view->show();
    // Delivers the layout and other posted events of show() before a test reads sizes or children.
    ui_test::flush();
    return view;
  }

  std::vector<std::string> applied;
};

TEST_F(SettingsViewTest, OpeningShowsTheStoredChoiceWithoutApplyingIt) {
  UserDefaults::standard().setValue(AppLanguage::overrideKey, "de");
  auto view = open();
  auto* picker = child<QComboBox>(view->content(), "languagePicker");
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->currentData().toString(), "de");
  // Opening only reads the stored code; applied stays empty because no selection change reached
  // the callback.
  EXPECT_TRUE(applied.empty());
  EXPECT_EQ(view->content()->width(), 380);
  // The count pins the full list, so adding or removing a language means updating this test along
  // with the entries at index 0 and 3.
  ASSERT_EQ(picker->count(), 16);
  EXPECT_EQ(picker->itemData(0).toString(), "system");
  EXPECT_EQ(picker->itemText(3), QString::fromUtf8("简体中文"));
}

TEST_F(SettingsViewTest, ChoosingALanguageStoresItAppliesItOnceAndSwitchesTheTexts) {
  auto view = open();
  EXPECT_EQ(view->windowTitle(), "Settings");
  auto* picker = child<QComboBox>(view->content(), "languagePicker");
  picker->setCurrentIndex(picker->findData("de"));
  ui_test::flush();
  EXPECT_EQ(UserDefaults::standard().value(AppLanguage::overrideKey).toString(), "de");
  EXPECT_EQ(applied, (std::vector<std::string>{"de"}));
  EXPECT_EQ(DrevalonLocale::current().identifier(), "de");
  EXPECT_EQ(view->windowTitle(), "Einstellungen");
  EXPECT_EQ(child<QGroupBox>(view->content(), "settingsGeneral")->title(), "Allgemein");
  EXPECT_EQ(child<QCheckBox>(view->content(), "showIntroToggle")->text(), QString::fromUtf8("Einführung beim Start zeigen"));
  // The rebuilt picker shows the choice and applies nothing more.
  EXPECT_EQ(child<QComboBox>(view->content(), "languagePicker")->currentData().toString(), "de");
  EXPECT_EQ(applied.size(), 1u);

  // The picker is looked up again because the switch rebuilt the content; the earlier pointer need
  // not be the live widget.
  auto* rebuilt = child<QComboBox>(view->content(), "languagePicker");
  // Index 0 is the system entry, stored as the literal "system" and passed to the callback like
  // any other code.
  rebuilt->setCurrentIndex(0);
  ui_test::flush();
  EXPECT_EQ(UserDefaults::standard().value(AppLanguage::overrideKey).toString(), "system");
  EXPECT_EQ(applied, (std::vector<std::string>{"de", "system"}));
}

TEST_F(SettingsViewTest, ShowIntroNowPostsTheRequestAndKeepsTheSetting) {
  UserDefaults::standard().setValue(AppPreferences::showIntroKey, false);
  auto view = open();
  // The spy is attached before the click so the single emission on AppNotifications is counted.
  QSignalSpy spy(&AppNotifications::instance(), &AppNotifications::showIntro);
  auto* button = child<QPushButton>(view->content(), "showIntroNowButton");
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(spy.count(), 1);
  // The button shows the intro now but leaves the launch setting false, as it was stored.
  EXPECT_FALSE(AppPreferences::showIntroOnLaunch(UserDefaults::standard()));
  EXPECT_TRUE(view->isVisible());
}

TEST_F(SettingsViewTest, TheToggleAndTheIntroCheckboxShareOneSetting) {
  UserDefaults::standard().setValue(AppPreferences::showIntroKey, true);
  auto view = open();
  IntroView intro;
  intro.show();
  ui_test::flush();
  auto* toggle = child<QCheckBox>(view->content(), "showIntroToggle");
  auto* box = child<CheckboxLikeToggle>(intro.content(), "dontShowAgain");
  EXPECT_TRUE(toggle->isChecked());
  // The two controls state the setting in opposite senses: a checked toggle means show, an on box
  // means don't show again.
  EXPECT_FALSE(box->isOn());
  toggle->click();
  EXPECT_FALSE(AppPreferences::showIntroOnLaunch(UserDefaults::standard()));
  // The box follows the toggle through the shared setting without a flush, so the update is
  // synchronous.
  EXPECT_TRUE(box->isOn());
  QTest::mouseClick(box, Qt::LeftButton);
  EXPECT_TRUE(AppPreferences::showIntroOnLaunch(UserDefaults::standard()));
  EXPECT_TRUE(toggle->isChecked());
}

TEST_F(SettingsViewTest, OnlyOneSettingsWindowAtATime) {
  // The second call returns the window that is already open instead of creating another.
  SettingsView* first = SettingsView::showSingle();
  SettingsView* second = SettingsView::showSingle();
  EXPECT_EQ(first, second);
  first->close();
  ui_test::flush();
}

// The main window.

class MainWindowSettingsTest : public SettingsViewTest {};

TEST_F(MainWindowSettingsTest, PreferencesSitsInTheEditMenuWithControlComma) {
  auto service = std::make_shared<ui_test::ScriptedService>();
  // The scripted service is never driven here; the window only needs a factory to be built.
  MainWindow window(ui_test::factoryOf(service));
  QAction* preferences = window.findChild<QAction*>("preferencesAction");
  ASSERT_NE(preferences, nullptr);
  EXPECT_EQ(preferences->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
  EXPECT_EQ(preferences->text(), QString::fromUtf8("&Preferences…"));
  auto* edit = window.findChild<QMenu*>("editMenu");
  ASSERT_NE(edit, nullptr);
  EXPECT_TRUE(edit->actions().contains(preferences));
}

TEST_F(MainWindowSettingsTest, TheIntroShowsOnceAtTheFirstShowWhenTheSettingSaysSo) {
  UserDefaults::standard().setValue(AppPreferences::showIntroKey, true);
  auto service = std::make_shared<ui_test::ScriptedService>();
  {
    MainWindow window(ui_test::factoryOf(service));
    window.show();
    // The intro appears after show() rather than during it, so the test waits for it up to the
    // hang bound instead of a fixed time.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.intro() != nullptr; }, test_support::kHangBoundMs));
    EXPECT_TRUE(window.intro()->isVisible());
    // The show-intro request raises the same sheet.
    IntroView* shown = window.intro();
    // A show-intro request while the sheet is open must reuse it; comparing pointers catches a
    // second sheet.
    AppNotifications::instance().postShowIntro();
    ui_test::flush();
    EXPECT_EQ(window.intro(), shown);
    window.intro()->accept();
    ui_test::flush();
    EXPECT_EQ(window.intro(), nullptr);
    // After the sheet is closed, a further request opens it again asynchronously, hence the wait.
    AppNotifications::instance().postShowIntro();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.intro() != nullptr; }, test_support::kHangBoundMs));
    window.intro()->accept();
    ui_test::flush();
  }
  // With the setting false, a second window on the same service shows no intro at its first show.
  UserDefaults::standard().setValue(AppPreferences::showIntroKey, false);
  MainWindow quiet(ui_test::factoryOf(service));
  quiet.show();
  ui_test::flush();
  EXPECT_EQ(quiet.intro(), nullptr);
}

// Language switching end to end.

// Re-explains under whatever comparison locale is current, as the engine does, and counts calls.
class LocaleRecordingService : public ui_test::ScriptedService {
 public:
  // Records the locale current at the moment of the call, so the test can tell which language the
  // re-explanation ran under.
  Verdict reexplain(const CompareResult& result) override {
    ++reexplainCalls;
    locales.push_back(DrevalonLocale::current().identifier());
    Verdict verdict = ui_test::sampleVerdict("x");
    verdict.headline = coreResource("core.verdict.identical", "The items are identical.");
    verdict.result = result;
    return verdict;
  }
  std::vector<std::string> locales;
};

TEST_F(SettingsViewTest, AGermanResultIsExplainedAgainInJapaneseWithoutComparingAgain) {
  test_support::TempDir dir;
  std::ofstream(dir.path() / "a.txt") << "a";
  std::ofstream(dir.path() / "b.txt") << "b";
  UserDefaults::standard().setValue(AppLanguage::overrideKey, "de");
  auto service = std::make_shared<LocaleRecordingService>();
  RootView root(ui_test::factoryOf(service));
  root.show();
  ui_test::flush();
  EXPECT_EQ(DrevalonLocale::current().identifier(), "de");
  root.handleOpenedURLs({QUrl::fromLocalFile(QString::fromStdString((dir.path() / "a.txt").string())),
                         QUrl::fromLocalFile(QString::fromStdString((dir.path() / "b.txt").string()))});
  ASSERT_EQ(service->runs.size(), 1u);
  Verdict german = ui_test::sampleVerdict("x");
  german.headline = coreResource("core.verdict.identical", "The items are identical.");
  // The verdict is fed by hand through the scripted run and reaches the model through its reading
  // thread, hence the wait below.
  service->last()->out.yield(CompareEvent{german});
  ASSERT_TRUE(QTest::qWaitFor([&] { return root.model()->verdict() != nullptr; }, test_support::kHangBoundMs));
  const QString germanText = engineText(root.model()->verdict()->headline);
  // Under "de" the headline is rendered from its key, not from the English fallback text.
  EXPECT_NE(germanText, "The items are identical.");

  auto view = open();
  auto* picker = child<QComboBox>(view->content(), "languagePicker");
  picker->setCurrentIndex(picker->findData("ja"));
  ui_test::flush();

  // Switching to Japanese must re-explain the stored result exactly once, under "ja", without
  // starting a second run.
  EXPECT_EQ(service->runs.size(), 1u);
  EXPECT_EQ(service->reexplainCalls, 1);
  EXPECT_EQ(service->locales, std::vector<std::string>{"ja"});
  ASSERT_NE(root.model()->verdict(), nullptr);
  EXPECT_EQ(engineText(root.model()->verdict()->headline), QString::fromUtf8("項目は同一です。"));
  // Only "ja" went through the view's callback; the earlier "de" locale came from the stored
  // setting before the view was opened.
  EXPECT_EQ(applied, std::vector<std::string>{"ja"});
}

}  // namespace
}  // namespace drevalon

/*
 * Tests for the intro dialog, its language menu, the terminal install command and the search for a
 * bundled tool. The fixture builds each IntroView with injected hooks: a tool locator that reads
 * the fixture's `tool` member each time it is called, a language applier that records codes in
 * `applied`, and a fixed clock. Tests drive the dialog through clicks and `setPage`, then find
 * widgets by object name. SetUp clears the stored user state and TearDown resets the locale, so
 * preferences and a chosen language do not carry over from one test to the next. Because the
 * locator reads `tool` lazily, a test can change it after construction and the next page rebuild
 * sees the new value.
 */
#include "ui/intro_view.h"

#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include "core/localization.h"
#include "test_support/hang_bound.h"
#include "test_support/temp_dir.h"
#include "ui/app_language.h"
#include "ui/command_line_hint.h"
#include "ui/language_menu.h"
#include "ui/user_defaults.h"
#include "ui_test_support.h"
#include "scripted_service.h"

namespace drevalon {
namespace {

using PageKind = IntroPageKind;

using ui_test::child;


class IntroViewTest : public ::testing::Test {
 protected:
  void SetUp() override { ui_test::clearUserState(); }
  // Needed because the language test switches the whole interface to German.
  void TearDown() override { DrevalonLocale::resetForTesting(); }

  // An intro whose tool is present when `tool` is set.
  std::unique_ptr<IntroView> makeIntro() {
    IntroView::Options options;
    // Captures `this` rather than a copy of `tool`, so later changes to `tool` reach the view.
    options.toolLocator = [this]() -> std::optional<QString> { return tool; };
    options.applyLanguage = [this](const std::string& code) { applied.push_back(code); };
    // A constant time of 100.0, so nothing the view reads from its clock depends on the real time.
    options.clock = [] { return 100.0; };
    auto intro = std::make_unique<IntroView>(UserDefaults::standard(), options);
    // Shown and flushed before returning, so callers look up children and check visibility on a
    // settled dialog.
    intro->show();
    ui_test::flush();
    return intro;
  }

  // Probes pageDot_0 through pageDot_4 and counts the ones that exist; five pages is the most any
  // test expects, so a sixth dot would go uncounted. Without a tool this gives 4.
  static int dotCount(IntroView& intro) {
    int count = 0;
    for (int raw = 0; raw <= 4; ++raw) count += child(intro.content(), QStringLiteral("pageDot_%1").arg(raw)) ? 1 : 0;
    return count;
  }
  static QString title(IntroView& intro) { return child<QLabel>(intro.content(), "introTitle")->text(); }
  // Returns nullptr when no child has that name, which lets tests check that Next is gone on the
  // last page.
  static QPushButton* button(IntroView& intro, const char* name) {
    return child<QPushButton>(intro.content(), QString::fromLatin1(name));
  }
  static void click(QWidget* widget) {
    // An ASSERT inside a void helper only returns from the helper; the calling test goes on
    // running.
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
    ui_test::flush();
  }

  // Empty by default, so an intro starts with four pages unless a test sets a path first.
  std::optional<QString> tool;
  // Each code passed to applyLanguage, in call order.
  std::vector<std::string> applied;
};

TEST_F(IntroViewTest, WithoutTheToolFourPagesTheFinderPageLastWithGetStarted) {
  auto intro = makeIntro();
  EXPECT_EQ(intro->size(), QSize(600, 560));
  EXPECT_EQ(intro->windowModality(), Qt::WindowModal);
  EXPECT_EQ(dotCount(*intro), 4);
  EXPECT_EQ(title(*intro), "Drop two versions");
  EXPECT_TRUE(child(intro->content(), "pageDot_0")->property("lit").toBool());

  // The titles of pages 1 to 3 in order; each click on Next must land on the next one.
  const char* titles[] = {"Read the answer", "Dig in when you want", "Compare straight from your file manager"};
  for (const char* expected : titles) {
    click(button(*intro, "introNextButton"));
    EXPECT_EQ(title(*intro), expected);
  }
  EXPECT_EQ(intro->page(), 3);
  EXPECT_EQ(button(*intro, "introNextButton"), nullptr);
  ASSERT_NE(button(*intro, "introStartButton"), nullptr);
  EXPECT_EQ(button(*intro, "introStartButton")->text(), "Get Started");
  EXPECT_EQ(child(intro->content(), "commandLineHint"), nullptr);

  // Tapping the first dot goes straight back.
  click(child(intro->content(), "pageDot_0"));
  EXPECT_EQ(intro->page(), 0);
  EXPECT_EQ(title(*intro), "Drop two versions");
}

TEST_F(IntroViewTest, WithTheToolFivePagesAndTheLastCarriesTheHint) {
  tool = QStringLiteral("/opt/drevalon/libexec/drevalon/drevalon");
  auto intro = makeIntro();
  EXPECT_EQ(dotCount(*intro), 5);
  // Jumps straight to page 3 without clicking, so the test only exercises the step from 3 to 4.
  intro->setPage(3);
  ui_test::flush();
  ASSERT_NE(button(*intro, "introNextButton"), nullptr);
  click(button(*intro, "introNextButton"));
  EXPECT_EQ(intro->page(), 4);
  EXPECT_EQ(title(*intro), "Or from the terminal");
  EXPECT_NE(button(*intro, "introStartButton"), nullptr);
  EXPECT_NE(child(intro->content(), "commandLineHint"), nullptr);
  // The example command is the same with any tool path.
  EXPECT_EQ(child<QLabel>(intro->content(), "commandLineExample")->text(), "drevalon-cli before.txt after.txt");
  EXPECT_TRUE(child(intro->content(), "pageDot_4")->property("lit").toBool());
}

TEST_F(IntroViewTest, ThePageListFollowsTheToolAndAnUnknownPageShowsTheFirstWithNoDotLit) {
  tool = QStringLiteral("/x/drevalon");
  auto intro = makeIntro();
  // Shows the terminal page while the tool still exists, before the tool is taken away.
  intro->setPage(4);
  ui_test::flush();
  tool.reset();  // the tool vanished while its page was on screen
  // pages() asks the locator again, so it already drops the terminal page, while the page shown is
  // still raw value 4, which is now past the end and reports the drop kind.
  EXPECT_EQ(intro->pages().size(), 4u);
  EXPECT_EQ(intro->shownKind(), PageKind::drop);
  intro->setPage(4);  // same raw value: no rebuild
  intro->setPage(2);
  // Going through page 2 makes this a real change of page, so the dots are rebuilt from a
  // four-page list and raw page 4 matches none of them.
  intro->setPage(4);  // rebuilt without the tool
  ui_test::flush();
  EXPECT_EQ(dotCount(*intro), 4);
  EXPECT_EQ(title(*intro), "Drop two versions");
  for (int raw = 0; raw < 4; ++raw) {
    EXPECT_FALSE(child(intro->content(), QStringLiteral("pageDot_%1").arg(raw))->property("lit").toBool());
  }
  // An unknown page still offers Get Started.
  EXPECT_NE(button(*intro, "introStartButton"), nullptr);
  // Next from an unknown page that is past every page wraps to the first.
  intro->advance();
  EXPECT_EQ(intro->page(), 0);
}

TEST_F(IntroViewTest, TheCheckboxIsTheInverseOfTheStoredSettingAndWritesAtOnce) {
  UserDefaults& defaults = UserDefaults::standard();
  // Stored false means the intro is not shown at launch, so the box starts ticked.
  defaults.setValue(AppPreferences::showIntroKey, false);
  auto intro = makeIntro();
  auto* box = child<CheckboxLikeToggle>(intro->content(), "dontShowAgain");
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isOn());
  EXPECT_EQ(box->property("symbol").toString(), "checkmark.square.fill");
  EXPECT_EQ(box->text(), "Don't show this again");
  // One click sets the stored value to true at once, and a second click sets it back to false,
  // with no dialog closing in between.
  click(box);
  EXPECT_FALSE(box->isOn());
  EXPECT_EQ(box->property("symbol").toString(), "square");
  EXPECT_TRUE(AppPreferences::showIntroOnLaunch(defaults));
  click(box);
  EXPECT_FALSE(AppPreferences::showIntroOnLaunch(defaults));
  // A change made elsewhere shows here.
  defaults.setValue(AppPreferences::showIntroKey, true);
  // Stored true means showing the intro, so the box reads as off.
  EXPECT_FALSE(box->isOn());
}

TEST_F(IntroViewTest, GetStartedClosesAndLeavesTheSettingAlone) {
  UserDefaults::standard().setValue(AppPreferences::showIntroKey, true);
  auto intro = makeIntro();
  intro->setPage(3);
  ui_test::flush();
  click(button(*intro, "introStartButton"));
  EXPECT_FALSE(intro->isVisible());
  EXPECT_EQ(intro->result(), QDialog::Accepted);
  // Accepting the dialog does not touch the launch setting; true stays true.
  EXPECT_TRUE(AppPreferences::showIntroOnLaunch(UserDefaults::standard()));
}

TEST_F(IntroViewTest, NoPictureAnimatesWhileTheIntroIsHidden) {
  auto intro = makeIntro();
  auto* picture = child<IntroIllustration>(intro->content(), "introIllustration");
  ASSERT_NE(picture, nullptr);
  EXPECT_TRUE(picture->isAnimating());
  intro->hide();
  EXPECT_FALSE(picture->isAnimating());
  // Every illustration in the dialog, not just the named one, must stop once the dialog is hidden.
  for (IntroIllustration* any : intro->findChildren<IntroIllustration*>()) EXPECT_FALSE(any->isAnimating());
}

TEST_F(IntroViewTest, ALanguageChosenInTheMenuRebuildsThePageInPlace) {
  auto intro = makeIntro();
  intro->setPage(2);
  ui_test::flush();
  auto* menu = child<LanguageMenu>(intro->content(), "languageMenu");
  ASSERT_NE(menu, nullptr);
  // Choosing a language stores it, hands the code to applyLanguage once and rebuilds the current
  // page in German without changing the page index.
  menu->choose("de");
  ui_test::flush();
  EXPECT_EQ(applied, (std::vector<std::string>{"de"}));
  EXPECT_EQ(AppLanguage::overrideValue(), "de");
  EXPECT_EQ(intro->page(), 2);
  EXPECT_EQ(title(*intro), "Ins Detail gehen, wenn du willst");
  EXPECT_EQ(button(*intro, "introNextButton")->text(), "Weiter");
  // Looked up again by name rather than through `menu`, since the page was rebuilt.
  EXPECT_EQ(child<LanguageMenu>(intro->content(), "languageMenu")->text(), "Deutsch");
}

TEST_F(IntroViewTest, TheCopiedStateStartsOverWhenThePageIsShownAgain) {
  // A path with a space, so the clipboard text shows it inside double quotes.
  tool = QStringLiteral("/opt/My Apps/libexec/drevalon/drevalon");
  auto intro = makeIntro();
  intro->setPage(4);
  ui_test::flush();
  auto* copy = child<QPushButton>(intro->content(), "copyCommandButton");
  EXPECT_EQ(copy->text(), "Copy command");
  click(copy);
  EXPECT_EQ(copy->text(), "Command copied");
  EXPECT_EQ(QApplication::clipboard()->text(),
            "sudo ln -s \"/opt/My Apps/libexec/drevalon/drevalon\" /usr/local/bin/drevalon-cli");
  // Leaving the terminal page and coming back puts the copy button back to its first label.
  intro->setPage(0);
  intro->setPage(4);
  ui_test::flush();
  EXPECT_EQ(child<QPushButton>(intro->content(), "copyCommandButton")->text(), "Copy command");
}

// The menu.

class LanguageMenuTest : public IntroViewTest {};

TEST_F(LanguageMenuTest, TheLabelNamesTheChoiceOrTheCodeItself) {
  // An English system locale fixes how "system" is labelled; a known code shows its own name and
  // an unknown code shows as it stands.
  setSystemLocaleProviderForTesting([] { return Locale("en"); });
  EXPECT_EQ(languageMenuLabel("system"), "System");
  EXPECT_EQ(languageMenuLabel("de"), "Deutsch");
  EXPECT_EQ(languageMenuLabel("xx"), "xx");
  // Cleared so later tests see the real system locale again.
  setSystemLocaleProviderForTesting(nullptr);
}

TEST_F(LanguageMenuTest, ItemsAreSystemADividerAndTheLanguagesWithTheChoiceChecked) {
  UserDefaults& defaults = UserDefaults::standard();
  defaults.setValue(AppLanguage::overrideKey, "ja");
  LanguageMenu menu(defaults, nullptr, [this](const std::string& code) { applied.push_back(code); });
  EXPECT_EQ(menu.text(), QString::fromUtf8("日本語"));
  EXPECT_EQ(menu.property("symbol").toString(), "globe");
  QList<QAction*> actions = menu.languages()->actions();
  // System, a separator, then fifteen languages from English at index 2 to Korean at index 16.
  ASSERT_EQ(actions.size(), 17);
  EXPECT_EQ(actions[0]->data().toString(), "system");
  EXPECT_TRUE(actions[1]->isSeparator());
  QStringList checked;
  for (QAction* action : actions) {
    // An item counts as checked by its "checkmark" symbol property.
    if (action->property("symbol").toString() == "checkmark") checked << action->data().toString();
  }
  EXPECT_EQ(checked, QStringList{"ja"});
  EXPECT_EQ(actions[2]->text(), "English");
  EXPECT_EQ(actions[16]->text(), QString::fromUtf8("한국어"));

  // Choosing System stores "system", then applies it; choosing it again applies it again.
  actions[0]->trigger();
  EXPECT_EQ(defaults.value(AppLanguage::overrideKey).toString(), "system");
  menu.choose("system");
  // Two entries: the triggered action and choose() each apply the code, even though the value was
  // unchanged.
  EXPECT_EQ(applied, (std::vector<std::string>{"system", "system"}));

  // An unknown stored code is shown as it stands and checks nothing.
  defaults.setValue(AppLanguage::overrideKey, "xx");
  menu.refresh();
  EXPECT_EQ(menu.text(), "xx");
  // Not merely some other symbol: no item has a symbol property at all.
  for (QAction* action : menu.languages()->actions()) EXPECT_FALSE(action->property("symbol").isValid());
}

// The command line.

TEST(InstallCommandTest, AnOrdinaryPathStandsUnchangedBetweenDoubleQuotes) {
  EXPECT_EQ(installCommand("/opt/My Apps/drevalon"), "sudo ln -s \"/opt/My Apps/drevalon\" /usr/local/bin/drevalon-cli");
  // The fallback path is quoted like any other.
  EXPECT_EQ(installCommand(QString::fromLatin1(fallbackToolPath)),
            "sudo ln -s \"/usr/libexec/drevalon/drevalon\" /usr/local/bin/drevalon-cli");
}

// `name` becomes the test's suffix and `path` is the string the shell must keep whole.
struct AwkwardPath {
  const char* name;
  const char* path;
};

class InstallCommandShellTest : public ::testing::TestWithParam<AwkwardPath> {};

// The shell is given the command with sudo replaced by printf, which prints each word it receives
// on a line: the link must get exactly -s, the path as it stands and the link's place.
TEST_P(InstallCommandShellTest, TheShellReadsThePathAsOneLiteralWord) {
  ui_test::application();
  const QString path = QString::fromUtf8(GetParam().path);
  QString command = installCommand(path);
  ASSERT_TRUE(command.startsWith("sudo ln -s "));
  // The first four characters, "sudo", become printf '%s\n', so the shell runs printf '%s\n' ln -s
  // "<path>" /usr/local/bin/drevalon-cli and prints one argument per line.
  command.replace(0, 4, QStringLiteral("printf '%s\\n'"));
  QProcess shell;
  shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
  // Bounded wait, so a shell that hangs fails the test instead of stalling the run.
  ASSERT_TRUE(shell.waitForFinished(test_support::kHangBoundMs));
  EXPECT_EQ(shell.exitCode(), 0);
  const QStringList words = QString::fromUtf8(shell.readAllStandardOutput()).split('\n');
  // The last entry is empty because printf ends the final word with a newline before split().
  EXPECT_EQ(words, (QStringList{"ln", "-s", path, "/usr/local/bin/drevalon-cli", ""}));
}

// Each path holds characters that the shell treats specially inside or outside double quotes;
// Everything mixes them all. The name lambda turns each case into a readable test suffix such as
// Spaces.
INSTANTIATE_TEST_SUITE_P(Paths, InstallCommandShellTest,
                         ::testing::Values(AwkwardPath{"Spaces", "/opt/My Apps/drevalon"},
                                           AwkwardPath{"DoubleQuote", "/opt/a\"b/drevalon"},
                                           AwkwardPath{"Backslash", "/opt/a\\b/drevalon"},
                                           AwkwardPath{"Dollar", "/opt/$HOME/drevalon"},
                                           AwkwardPath{"Backquote", "/opt/`id`/drevalon"},
                                           AwkwardPath{"Bang", "/opt/wow!/drevalon"},
                                           AwkwardPath{"SingleQuote", "/opt/it's/drevalon"},
                                           AwkwardPath{"Everything", "/opt/'\"$(x)`!\\ */drevalon"}),
                         [](const ::testing::TestParamInfo<AwkwardPath>& info) { return std::string(info.param.name); });

// The program sits in dir/bin and the tool at dir/libexec/drevalon/drevalon; the tool counts only
// once it is a file with the owner's execute bit set.
TEST(BundledToolTest, OnlyAnExecutableFileBesideTheProgramCounts) {
  test_support::TempDir dir;
  const std::filesystem::path bin = dir.path() / "bin";
  const std::filesystem::path tool = dir.path() / "libexec" / "drevalon" / "drevalon";
  std::filesystem::create_directories(bin);
  const QString appDir = QString::fromStdString(bin.string());
  EXPECT_FALSE(bundledToolPath(appDir));

  std::filesystem::create_directories(tool.parent_path());
  std::ofstream(tool) << "#!/bin/sh\n";
  // Without perm_options this replaces the permissions, leaving a readable file that cannot be
  // executed.
  std::filesystem::permissions(tool, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_FALSE(bundledToolPath(appDir));

  // Adds execute while keeping read and write.
  std::filesystem::permissions(tool, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
  std::optional<QString> found = bundledToolPath(appDir);
  ASSERT_TRUE(found);
  // Compared after lexical normalisation, so the found path has no ".." segments left from going
  // up out of bin.
  EXPECT_EQ(*found, QString::fromStdString(tool.lexically_normal().string()));
  // The same locator drives the page list: five pages with the tool, four once it is gone.
  EXPECT_EQ(IntroView::pages([&] { return bundledToolPath(appDir); }).size(), 5u);

  std::filesystem::remove(tool);
  std::filesystem::create_directories(tool);  // a directory is no tool
  EXPECT_FALSE(bundledToolPath(appDir));
  EXPECT_EQ(IntroView::pages([&] { return bundledToolPath(appDir); }).size(), 4u);
}

}  // namespace
}  // namespace drevalon

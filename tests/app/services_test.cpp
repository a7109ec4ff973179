/*
 * Tests three pieces of the services and instance layer. servicesSelection turns "--services"
 * arguments into exactly two local URLs, resolving relative names against a given folder. uiText
 * translates the refusal text by locale. handleInstanceRequest takes the strings another instance
 * sent, plus a callback that yields the window; on acceptance it emits AppNotifications::openFiles
 * and asks for the window once. The Posted helper records those emissions. A last test checks the
 * main window's menus.
 */
#include "app/services.h"

#include <QApplication>
#include <QKeySequence>
#include <QMenuBar>
#include <gtest/gtest.h>

#include "app/instance_requests.h"
#include "platform/locale.h"
#include "ui/app_language.h"
#include "ui/app_notifications.h"
#include "ui/main_window.h"

namespace drevalon {
namespace {

// The English refusal both servicesSelection and handleInstanceRequest must return for any
// selection other than two local items.
const QString kRefusal = QStringLiteral("Select exactly two files or folders to compare.");

struct SelectionCase {
  const char* name;
  QStringList arguments;
  QStringList expectedPaths;  // empty: refused
};

// Parameterised over the SelectionCase table below; each case runs as its own named test.
class ServicesSelectionTable : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(ServicesSelectionTable, AcceptsExactlyTwoLocalItems) {
  const SelectionCase& c = GetParam();
  // "/home/ann" is the folder relative names resolve against, so "b.txt" must come back as
  // "/home/ann/b.txt".
  ServicesSelection selection = servicesSelection(c.arguments, QStringLiteral("/home/ann"));
  if (c.expectedPaths.isEmpty()) {
    EXPECT_FALSE(selection.accepted());
    EXPECT_EQ(selection.error, kRefusal);
    EXPECT_TRUE(selection.urls.isEmpty());
  } else {
    ASSERT_TRUE(selection.accepted()) << selection.error.toStdString();
    QStringList paths;
    // Compared as local file paths, so URL encoding such as "%20" is checked in decoded form.
    for (const QUrl& url : selection.urls) paths << url.toLocalFile();
    EXPECT_EQ(paths, c.expectedPaths);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Selections, ServicesSelectionTable,
    ::testing::Values(
        SelectionCase{"NoPath", {}, {}},
        SelectionCase{"OnePath", {"a.txt"}, {}},
        SelectionCase{"TwoPaths", {"b.txt", "/tmp/a.txt"}, {"/home/ann/b.txt", "/tmp/a.txt"}},
        SelectionCase{"ThreePaths", {"a", "b", "c"}, {}},
        SelectionCase{"TwoFolders", {"/srv/old/", "/srv/new"}, {"/srv/old", "/srv/new"}},
        SelectionCase{"FileURLs", {"file:///tmp/x%20y", "file:///tmp/z"}, {"/tmp/x y", "/tmp/z"}},
        SelectionCase{"RemoteURLIsNotCounted", {"/tmp/a", "sftp://host/b"}, {}},
        SelectionCase{"RemoteURLDroppedFromThree", {"/tmp/a", "https://example.org/b", "/tmp/c"}, {"/tmp/a", "/tmp/c"}},
        SelectionCase{"FileURLOfAnotherHost", {"/tmp/a", "file://elsewhere/b"}, {}},
        SelectionCase{"NamesWithNewlines", {"/tmp/line\none", "two\nlines"}, {"/tmp/line\none", "/home/ann/two\nlines"}}),
    [](const ::testing::TestParamInfo<SelectionCase>& info) { return std::string(info.param.name); });

// The resource is keyed by its English text, so the same refusal string finds its German and
// Japanese translations when the locale changes.
TEST(ServicesSelection, RefusalIsLookedUpByItsEnglishText) {
  LocalizedStringResource resource = localizedResource("Select exactly two files or folders to compare.",
                                                       "Select exactly two files or folders to compare.");
  resource.locale = Locale("de");
  EXPECT_EQ(uiText(resource), QStringLiteral("Wählen Sie genau zwei Dateien oder Ordner zum Vergleichen aus."));
  resource.locale = Locale("ja");
  EXPECT_EQ(uiText(resource), QStringLiteral("比較するファイルまたはフォルダをちょうど 2 つ選択してください。"));
}

// Records every list emitted through AppNotifications::openFiles while it lives; the destructor
// disconnects so later emissions never reach a destroyed object.
struct Posted {
  QList<QList<QUrl>> lists;
  QMetaObject::Connection connection;
  Posted() {
    connection = QObject::connect(&AppNotifications::instance(), &AppNotifications::openFiles,
                                  [this](const QList<QUrl>& urls) { lists << urls; });
  }
  ~Posted() { QObject::disconnect(connection); }
};

// The order "/c", "/a", "/b" is not sorted, so the test shows paths are posted as given, in one
// list, with the window asked for exactly once.
TEST(InstanceRequests, OpenPostsEveryPathInOrder) {
  Posted posted;
  int windowAsked = 0;
  InstanceReply reply = handleInstanceRequest({"open", "/c", "/a", "/b"}, [&]() -> QWidget* {
    ++windowAsked;
    return nullptr;
  });
  EXPECT_TRUE(reply.accepted);
  ASSERT_EQ(posted.lists.size(), 1);
  EXPECT_EQ(posted.lists[0], (QList<QUrl>{QUrl::fromLocalFile("/c"), QUrl::fromLocalFile("/a"), QUrl::fromLocalFile("/b")}));
  EXPECT_EQ(windowAsked, 1);
}

// A refused request must neither post files nor ask for the window; only the two-path request
// afterwards does both, once.
TEST(InstanceRequests, ServicesOfOtherThanTwoIsRefusedAndPostsNothing) {
  Posted posted;
  int windowAsked = 0;
  auto window = [&]() -> QWidget* {
    ++windowAsked;
    return nullptr;
  };
  for (const QStringList& request : {QStringList{"services", "/a"}, QStringList{"services", "/a", "/b", "/c"}}) {
    InstanceReply reply = handleInstanceRequest(request, window);
    EXPECT_FALSE(reply.accepted);
    EXPECT_EQ(reply.error, kRefusal);
  }
  EXPECT_TRUE(posted.lists.isEmpty());
  EXPECT_EQ(windowAsked, 0) << "a refused selection brings no window forward";

  InstanceReply reply = handleInstanceRequest({"services", "/x/old", "/x/new"}, window);
  EXPECT_TRUE(reply.accepted);
  ASSERT_EQ(posted.lists.size(), 1);
  EXPECT_EQ(posted.lists[0], (QList<QUrl>{QUrl::fromLocalFile("/x/old"), QUrl::fromLocalFile("/x/new")}));
  EXPECT_EQ(windowAsked, 1);
}

// An empty request, an unknown command and a relative path are each refused, and nothing is
// posted.
TEST(InstanceRequests, UnknownCommandsAndRelativePathsAreRefused) {
  Posted posted;
  auto window = []() -> QWidget* { return nullptr; };
  EXPECT_FALSE(handleInstanceRequest({}, window).accepted);
  EXPECT_FALSE(handleInstanceRequest({"run", "/bin/sh"}, window).accepted);
  EXPECT_FALSE(handleInstanceRequest({"open", "relative.txt"}, window).accepted);
  EXPECT_TRUE(posted.lists.isEmpty());
}

// The flag picks the first string, "services" for true and "open" for false; paths keep spaces and
// newlines, and an empty URL list gives just the command.
TEST(InstanceRequests, RequestCarriesAbsolutePaths) {
  EXPECT_EQ(instanceRequest(true, {QUrl::fromLocalFile("/a b"), QUrl::fromLocalFile("/c\nd")}),
            (QStringList{"services", "/a b", "/c\nd"}));
  EXPECT_EQ(instanceRequest(false, {}), (QStringList{"open"}));
}

// ASSERT_NE demands every top-level menu-bar action carry a menu; then no item may use the
// standard New shortcut or contain "New" in any case.
TEST(MainWindowMenus, TheMenuBarHasNoNewCommand) {
  MainWindow window;
  const QList<QAction*> menus = window.menuBar()->actions();
  ASSERT_FALSE(menus.isEmpty());
  for (QAction* menu : menus) {
    ASSERT_NE(menu->menu(), nullptr);
    for (QAction* action : menu->menu()->actions()) {
      EXPECT_NE(action->shortcut(), QKeySequence(QKeySequence::New)) << action->text().toStdString();
      EXPECT_FALSE(action->text().contains(QStringLiteral("New"), Qt::CaseInsensitive)) << action->text().toStdString();
    }
  }
}

}  // namespace
}  // namespace drevalon

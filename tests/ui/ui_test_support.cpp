/*
 * Sets up the process-wide test environment on first use: testHome creates one temporary directory
 * and points the XDG data and config variables into it, application creates the single offscreen
 * QApplication after that, and clearUserState resets stored settings between tests.
 */
#include "ui_test_support.h"

#include <cstdlib>
#include <string>

#include "ui/app_language.h"
#include "ui/user_defaults.h"

// Fontconfig keeps its caches until the process ends; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

namespace drevalon::ui_test {

const std::filesystem::path& testHome() {
  static const std::filesystem::path home = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "drevalon-ui-test-XXXXXX").string();
    // Abort rather than let the tests write into the real user folders.
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    std::filesystem::path dir = pattern;
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    // Registered inside the initialiser, so the directory is removed at exit only once it has been
    // created.
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(testHome(), ec);
    });
    return dir;
  }();
  return home;
}

QApplication& application() {
  static QApplication* app = [] {
    // testHome runs first so the XDG variables are set before QApplication is constructed.
    testHome();
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The tests choose the system language themselves; a LANGUAGE of the shell would override it.
    unsetenv("LANGUAGE");
    // Static, because QApplication keeps references to argc and argv for its whole lifetime.
    static int argc = 1;
    static char name[] = "drevalon_ui_tests";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *app;
}

void clearUserState() {
  application();
  std::error_code ec;
  std::filesystem::remove(testHome() / "data" / "Drevalon" / "recents.json", ec);
  UserDefaults& defaults = UserDefaults::standard();
  defaults.remove(QString::fromLatin1(AppLanguage::overrideKey));
  defaults.remove(QString::fromLatin1(AppLanguage::preferredLanguagesKey));
  // The intro is off by default, so showing a window does not open it unless a test asks.
  defaults.setValue(QStringLiteral("drevalon.showIntroOnLaunch"), false);
}

}  // namespace drevalon::ui_test

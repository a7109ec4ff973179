// `drevalon --help` and `drevalon --version` answer on standard output and end, without a window
// and without taking the option for a file to compare.
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include "app/app_arguments.h"
#include "test_support/hang_bound.h"
#include "test_support/temp_dir.h"
#include "ui/version_string.h"

namespace drevalon {
namespace {

TEST(CommandLine, HelpAndVersionAreAnsweredOnlyBeforeTheEndOfOptions) {
  struct Case {
    QStringList arguments;
    const char* expected;  // a piece of the answer; nullptr when the arguments ask for none
  };
  const QString version = QStringLiteral("drevalon ") + versionString() + QLatin1Char('\n');
  const std::vector<Case> cases{
      {{"--help"}, "Usage: drevalon [BEFORE AFTER]\nUsage: drevalon --services PATH...\n"},
      {{"-h"}, "--version  show the version and exit"},
      {{"a.txt", "--help"}, "Usage: drevalon"},
      {{"--version", "--help"}, "Usage: drevalon"},  // help wins, as it says more
      {{"--version"}, nullptr},                      // checked below: exactly the version line
      {{"--", "--help"}, nullptr},
      {{"a.txt", "b.txt"}, nullptr},
      {{"-help"}, nullptr},
      {{}, nullptr},
  };
  for (const Case& c : cases) {
    std::optional<QString> text = informationText(c.arguments, QStringLiteral("drevalon"));
    const std::string name = c.arguments.join(' ').toStdString();
    if (c.arguments == QStringList{"--version"}) {
      ASSERT_TRUE(text) << name;
      EXPECT_EQ(*text, version);
    } else if (c.expected) {
      ASSERT_TRUE(text) << name;
      EXPECT_TRUE(text->contains(QString::fromUtf8(c.expected))) << name << ":\n" << text->toStdString();
    } else {
      EXPECT_FALSE(text) << name;
    }
  }
}

TEST(CommandLine, HelpIsWhollyInTheInterfaceLanguageAndInColumn) {
  // The interface language with no choice in Settings: the environment's, as a German desktop sets it.
  const char* const names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  std::vector<std::optional<std::string>> saved;
  for (const char* name : names) {
    const char* value = std::getenv(name);
    saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    ::unsetenv(name);
  }
  ::setenv("LANG", "de_DE.UTF-8", 1);
  const std::optional<QString> text = informationText({"--help"}, QStringLiteral("drevalon"));
  for (std::size_t i = 0; i < saved.size(); ++i) {
    if (saved[i]) {
      ::setenv(names[i], saved[i]->c_str(), 1);
    } else {
      ::unsetenv(names[i]);
    }
  }
  ASSERT_TRUE(text);
  const QStringList lines = text->split(QLatin1Char('\n'));
  ASSERT_GE(lines.size(), 2);
  EXPECT_EQ(lines[0], QStringLiteral("Aufruf: drevalon [VORHER NACHHER]"));
  EXPECT_EQ(lines[1], QStringLiteral("Aufruf: drevalon --services PFAD..."));
  EXPECT_FALSE(text->contains(QStringLiteral("PATH")));
}

TEST(CommandLine, TheEndOfOptionsNamesNoFileAndLetsADashedNameBeOpened) {
  QList<QUrl> urls = openedURLs({"--", "--help", "--"}, "/home/ann");
  ASSERT_EQ(urls.size(), 2);
  EXPECT_EQ(urls[0].toLocalFile(), "/home/ann/--help");
  EXPECT_EQ(urls[1].toLocalFile(), "/home/ann/--");
}

TEST(CommandLine, TheProgramPrintsHelpAndVersionAndEndsWithoutADisplay) {
  const char* app = std::getenv("DREVALON_APP");
  ASSERT_NE(app, nullptr) << "DREVALON_APP names the program under test";
  test_support::TempDir dir;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // No display at all: a window would fail to open and end the program with an error instead.
  environment.remove("DISPLAY");
  environment.remove("WAYLAND_DISPLAY");
  environment.remove("QT_QPA_PLATFORM");
  environment.insert("XDG_CONFIG_HOME", QString::fromStdString((dir.path() / "config").string()));
  environment.insert("XDG_DATA_HOME", QString::fromStdString((dir.path() / "data").string()));
  environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(dir.path().string()));
  environment.insert("LANG", "C.UTF-8");
  environment.remove("LANGUAGE");
  environment.remove("LC_ALL");
  environment.remove("LC_MESSAGES");

  for (const QString& option : {QStringLiteral("--help"), QStringLiteral("--version")}) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QString::fromUtf8(app), {option});
    ASSERT_TRUE(process.waitForFinished(test_support::kHangBoundMs)) << option.toStdString() << " did not end";
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    if (option == QLatin1String("--help")) {
      EXPECT_TRUE(out.startsWith(QStringLiteral("Usage: drevalon [BEFORE AFTER]\n"))) << out.toStdString();
    } else {
      EXPECT_EQ(out, QStringLiteral("drevalon ") + versionString() + QLatin1Char('\n'));
    }
  }
  // Nothing of the user's was written: no settings, no recents.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "config" / "Drevalon"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "data" / "Drevalon"));
}

}  // namespace
}  // namespace drevalon

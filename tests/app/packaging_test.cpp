// The files through which the desktop starts Drevalon: every file-manager entry runs the program
// directly (no shell in between) with the selection as separate arguments, so any file name
// reaches it intact.
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <string>

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include "test_support/hang_bound.h"
#include "test_support/temp_dir.h"
#include "test_support/file_text.h"

namespace drevalon {
namespace {

const std::filesystem::path kPackaging = std::filesystem::path(DREVALON_SOURCE_DIR) / "packaging";

using test_support::readFile;

// The values of every line "key=value" in a key file (desktop entry, service menu, action).
std::vector<std::string> values(const std::string& text, const std::string& key) {
  std::vector<std::string> found;
  std::regex line("^" + key + "=(.*)$", std::regex::multiline);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it) {
    found.push_back((*it)[1].str());
  }
  return found;
}

TEST(Packaging, EveryCompareEntryRunsTheProgramWithTheSelection) {
  for (const char* file : {"drevalon-compare.desktop", "drevalon-compare.nemo_action"}) {
    EXPECT_EQ(values(readFile(kPackaging / file), "Exec"), std::vector<std::string>{"drevalon --services %F"}) << file;
  }
  const std::string thunar = readFile(kPackaging / "drevalon-uca.xml");
  EXPECT_NE(thunar.find("<command>drevalon --services %F</command>"), std::string::npos);
  EXPECT_EQ(values(readFile(kPackaging / "com.drevalon.Drevalon.desktop"), "Exec"), std::vector<std::string>{"drevalon %F"});
  EXPECT_EQ(values(readFile(kPackaging / "com.drevalon.Drevalon.Preview.desktop"), "Exec"),
            std::vector<std::string>{"drevalon-preview %f"});
  EXPECT_EQ(values(readFile(kPackaging / "drevalon.thumbnailer"), "Exec"),
            std::vector<std::string>{"drevalon-thumbnailer -s %s %i %o"});
}

TEST(Packaging, TheReportTypeIsDeclaredByItsExtension) {
  const std::string mime = readFile(kPackaging / "drevalon.xml");
  EXPECT_NE(mime.find("<mime-type type=\"application/x-drevalon-report\">"), std::string::npos);
  EXPECT_NE(mime.find("<glob pattern=\"*.drevalon\" case-sensitive=\"true\"/>"), std::string::npos);
  EXPECT_EQ(mime.find("sub-class-of"), std::string::npos);
  for (const char* file : {"com.drevalon.Drevalon.desktop", "com.drevalon.Drevalon.Preview.desktop", "drevalon.thumbnailer"}) {
    std::vector<std::string> types = values(readFile(kPackaging / file), "MimeType");
    ASSERT_EQ(types.size(), 1u) << file;
    EXPECT_NE(types[0].find("application/x-drevalon-report;"), std::string::npos) << file;
  }
}

TEST(Packaging, InstallingClaimsNoTypeButTheReport) {
  // A type named here makes Drevalon the default application for it on a desktop without its own
  // defaults: a folder or a text file opened anywhere would start it. Comparing goes through the
  // file managers' two-item actions and the command line instead.
  for (const char* file : {"com.drevalon.Drevalon.desktop", "com.drevalon.Drevalon.Preview.desktop"}) {
    EXPECT_EQ(values(readFile(kPackaging / file), "MimeType"), std::vector<std::string>{"application/x-drevalon-report;"})
        << file;
  }
  EXPECT_EQ(values(readFile(kPackaging / "drevalon-compare.desktop"), "MimeType"), std::vector<std::string>{"all/all;"});
}

TEST(Packaging, EveryCompareActionShowsForTwoItemsOnly) {
  // The program refuses any other selection; an entry offered for it would fail without a word.
  EXPECT_EQ(values(readFile(kPackaging / "drevalon-compare.nemo_action"), "Selection"), std::vector<std::string>{"2"});
  const std::string dolphin = readFile(kPackaging / "drevalon-compare.desktop");
  EXPECT_EQ(values(dolphin, "X-KDE-MinNumberOfUrls"), std::vector<std::string>{"2"});
  EXPECT_EQ(values(dolphin, "X-KDE-MaxNumberOfUrls"), std::vector<std::string>{"2"});
  EXPECT_NE(readFile(kPackaging / "drevalon-uca.xml").find("<range>2-2</range>"), std::string::npos);
}

TEST(Packaging, TheNautilusScriptPassesNamesWithNewlinesIntact) {
  // A stand-in `drevalon` first on the PATH writes each argument it gets, NUL-terminated.
  test_support::TempDir dir;
  const auto fake = dir.path() / "drevalon";
  std::ofstream(fake) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done\n";
  std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
  const auto script = kPackaging / "Compare with Drevalon";
  ASSERT_NE(std::filesystem::status(script).permissions() & std::filesystem::perms::owner_exec,
            std::filesystem::perms::none) << "the script must be executable";

  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("PATH", QString::fromStdString(dir.path().string()) + ":" + environment.value("PATH"));
  environment.insert("NAUTILUS_SCRIPT_SELECTED_FILE_PATHS", "/wrong\n/values\n");
  process.setProcessEnvironment(environment);
  process.start(QString::fromStdString(script.string()), {"first\nline.txt", "-n", "two words.txt"});
  ASSERT_TRUE(process.waitForFinished(test_support::kHangBoundMs));
  EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
  EXPECT_EQ(process.readAllStandardOutput(), QByteArray("--services\0first\nline.txt\0-n\0two words.txt\0", 43));
}

}  // namespace
}  // namespace drevalon

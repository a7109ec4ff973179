// The real program under a virtual X display: `drevalon a.txt b.txt` compares at once and records
// the pair in the recents file once the comparison has finished.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "test_support/temp_dir.h"

namespace drevalon {
namespace {

class VirtualDisplay {
 public:
  VirtualDisplay() {
    // Xvfb writes the number of the display it chose to its standard output.
    xvfb_.start("Xvfb", {"-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp"});
    if (!xvfb_.waitForStarted(5000)) return;
    for (int i = 0; i < 100 && !xvfb_.canReadLine(); ++i) xvfb_.waitForReadyRead(100);
    QString number = QString::fromUtf8(xvfb_.readLine()).trimmed();
    if (!number.isEmpty()) name_ = ":" + number;
  }
  ~VirtualDisplay() {
    xvfb_.terminate();
    if (!xvfb_.waitForFinished(3000)) xvfb_.kill();
  }
  const QString& name() const { return name_; }

 private:
  QProcess xvfb_;
  QString name_;
};

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(EndToEnd, TwoPathsOnTheCommandLineAreComparedAndRecorded) {
  const char* app = std::getenv("DREVALON_APP");
  ASSERT_NE(app, nullptr) << "DREVALON_APP names the program under test";
  VirtualDisplay display;
  ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";

  test_support::TempDir dir;
  std::ofstream(dir.path() / "a.txt") << "The cat sat on the mat.\n";
  std::ofstream(dir.path() / "b.txt") << "The dog sat on the mat.\n";
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("DISPLAY", display.name());
  environment.remove("QT_QPA_PLATFORM");
  environment.insert("XDG_DATA_HOME", QString::fromStdString((dir.path() / "data").string()));
  environment.insert("XDG_CONFIG_HOME", QString::fromStdString((dir.path() / "config").string()));

  QProcess program;
  program.setProcessEnvironment(environment);
  program.setWorkingDirectory(QString::fromStdString(dir.path().string()));
  program.start(QString::fromUtf8(app), {"a.txt", "b.txt"});
  ASSERT_TRUE(program.waitForStarted(10000));

  const std::filesystem::path recents = dir.path() / "data" / "Drevalon" / "recents.json";
  nlohmann::json list;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline && program.state() == QProcess::Running) {
    if (std::filesystem::exists(recents)) {
      list = nlohmann::json::parse(readFile(recents), nullptr, false);
      if (list.is_array() && !list.empty()) break;
    }
    program.waitForFinished(100);
  }
  EXPECT_EQ(program.state(), QProcess::Running) << "the window went away: "
                                                << program.readAllStandardError().toStdString();
  program.terminate();
  if (!program.waitForFinished(10000)) program.kill();

  ASSERT_TRUE(list.is_array() && list.size() == 1) << readFile(recents);
  EXPECT_EQ(list[0]["nameA"], "a.txt");
  EXPECT_EQ(list[0]["nameB"], "b.txt");
}

TEST(EndToEnd, APathThatDoesNotExistLeavesTheWindowOpenAndRecordsNothing) {
  const char* app = std::getenv("DREVALON_APP");
  ASSERT_NE(app, nullptr);
  VirtualDisplay display;
  ASSERT_FALSE(display.name().isEmpty());
  test_support::TempDir dir;
  std::ofstream(dir.path() / "b.txt") << "x\n";
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("DISPLAY", display.name());
  environment.remove("QT_QPA_PLATFORM");
  environment.insert("XDG_DATA_HOME", QString::fromStdString((dir.path() / "data").string()));
  environment.insert("XDG_CONFIG_HOME", QString::fromStdString((dir.path() / "config").string()));
  QProcess program;
  program.setProcessEnvironment(environment);
  program.setWorkingDirectory(QString::fromStdString(dir.path().string()));
  program.start(QString::fromUtf8(app), {"missing.txt", "b.txt"});
  ASSERT_TRUE(program.waitForStarted(10000));
  EXPECT_FALSE(program.waitForFinished(4000)) << "the program ended: " << program.readAllStandardError().toStdString();
  program.terminate();
  if (!program.waitForFinished(10000)) program.kill();
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "data" / "Drevalon" / "recents.json"));
}

}  // namespace
}  // namespace drevalon

// The real program under a virtual X display: `drevalon a.txt b.txt` compares at once and records
// the pair in the recents file once the comparison has finished.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "test_support/temp_dir.h"
#include "test_support/file_text.h"
#include "test_support/hang_bound.h"

namespace drevalon {
namespace {

// Runs an Xvfb server for the object's lifetime. name() is ":N" for the display Xvfb chose, or
// empty if it failed to start or printed nothing within the hang bound; each test asserts it is
// non-empty before launching the program.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    // Xvfb writes the number of the display it chose to its standard output.
    xvfb_.start("Xvfb", {"-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp"});
    // If Xvfb never starts, name_ stays empty and the test's assertion reports it.
    if (!xvfb_.waitForStarted(test_support::kHangBoundMs)) return;
    QElapsedTimer waited;
    waited.start();
    // Waits in 100 ms steps until a whole line is readable, Xvfb exits, or the hang bound passes;
    // the read below takes whatever line arrived, possibly none.
    while (!xvfb_.canReadLine() && xvfb_.state() == QProcess::Running && waited.elapsed() < test_support::kHangBoundMs) {
      xvfb_.waitForReadyRead(100);
    }
    // Example: output "99\n" gives the name ":99"; no output leaves name_ empty.
    QString number = QString::fromUtf8(xvfb_.readLine()).trimmed();
    if (!number.isEmpty()) name_ = ":" + number;
  }
  // Asks Xvfb to end and kills it if it has not ended within 3 s, so no server outlives the test.
  ~VirtualDisplay() {
    xvfb_.terminate();
    if (!xvfb_.waitForFinished(3000)) xvfb_.kill();
  }
  const QString& name() const { return name_; }

 private:
  QProcess xvfb_;
  QString name_;
};

using test_support::readFile;

// Each test gets its own runtime folder, so its program never meets another test's instance.
QString privateRuntimeFolder(const test_support::TempDir& dir) {
  // A folder named "run" inside the test's own temporary folder, so each test has its own socket
  // place.
  const auto folder = dir.path() / "run";
  std::filesystem::create_directory(folder);
  // Mode 0700: instanceSocketPath passes over a runtime folder others can open and falls back
  // elsewhere, so the folder must be private for the socket to land here.
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  return QString::fromStdString(folder.string());
}

// Polls the recents file until it parses to a non-empty JSON array, the program exits, or the hang
// bound passes. It returns the last parse: null if the file never appeared, or a discarded value
// if the last read did not parse.
nlohmann::json waitForRecents(const std::filesystem::path& recents, QProcess& program) {
  nlohmann::json list;
  auto deadline = std::chrono::steady_clock::now() + test_support::kHangBound;
  while (std::chrono::steady_clock::now() < deadline && program.state() == QProcess::Running) {
    if (std::filesystem::exists(recents)) {
      // Exceptions are off, so a half-written file yields a discarded value instead of throwing,
      // and the loop simply tries again.
      list = nlohmann::json::parse(readFile(recents), nullptr, false);
      if (list.is_array() && !list.empty()) break;
    }
    // Serves as a 100 ms pause that ends early if the program exits.
    program.waitForFinished(100);
  }
  return list;
}

TEST(EndToEnd, TwoPathsOnTheCommandLineAreComparedAndRecorded) {
  const char* app = std::getenv("DREVALON_APP");
  // The path of the built program comes from the environment; without it the test cannot run.
  ASSERT_NE(app, nullptr) << "DREVALON_APP names the program under test";
  VirtualDisplay display;
  ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";

  test_support::TempDir dir;
  // The two files differ in one word, so there is a real difference to compare.
  std::ofstream(dir.path() / "a.txt") << "The cat sat on the mat.\n";
  std::ofstream(dir.path() / "b.txt") << "The dog sat on the mat.\n";
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // The program draws on the virtual display.
  environment.insert("DISPLAY", display.name());
  // An inherited QT_QPA_PLATFORM such as offscreen is removed; under offscreen the program takes
  // no instance requests.
  environment.remove("QT_QPA_PLATFORM");
  // Recents and settings go under the temporary folder, never the user's own data and config
  // folders.
  environment.insert("XDG_DATA_HOME", QString::fromStdString((dir.path() / "data").string()));
  environment.insert("XDG_CONFIG_HOME", QString::fromStdString((dir.path() / "config").string()));
  environment.insert("XDG_RUNTIME_DIR", privateRuntimeFolder(dir));

  QProcess program;
  program.setProcessEnvironment(environment);
  program.setWorkingDirectory(QString::fromStdString(dir.path().string()));
  // The relative names resolve against the working directory set just above.
  program.start(QString::fromUtf8(app), {"a.txt", "b.txt"});
  ASSERT_TRUE(program.waitForStarted(test_support::kHangBoundMs));

  // The recents file the program writes under XDG_DATA_HOME.
  const std::filesystem::path recents = dir.path() / "data" / "Drevalon" / "recents.json";
  nlohmann::json list;
  auto deadline = std::chrono::steady_clock::now() + test_support::kHangBound;
  while (std::chrono::steady_clock::now() < deadline && program.state() == QProcess::Running) {
    if (std::filesystem::exists(recents)) {
      list = nlohmann::json::parse(readFile(recents), nullptr, false);
      if (list.is_array() && !list.empty()) break;
    }
    program.waitForFinished(100);
  }
  // The window must still be open once the pair is recorded; its standard error is shown if it
  // closed.
  EXPECT_EQ(program.state(), QProcess::Running) << "the window went away: "
                                                << program.readAllStandardError().toStdString();
  // The program is asked to end, then killed if it lingers beyond 10 s.
  program.terminate();
  if (!program.waitForFinished(10000)) program.kill();

  // Exactly one entry must exist; on failure the raw file text is printed.
  ASSERT_TRUE(list.is_array() && list.size() == 1) << readFile(recents);
  // The entry holds the names as given on the command line, not absolute paths.
  EXPECT_EQ(list[0]["nameA"], "a.txt");
  EXPECT_EQ(list[0]["nameB"], "b.txt");
}

TEST(EndToEnd, APathThatDoesNotExistLeavesTheWindowOpenAndRecordsNothing) {
  const char* app = std::getenv("DREVALON_APP");
  ASSERT_NE(app, nullptr);
  VirtualDisplay display;
  ASSERT_FALSE(display.name().isEmpty());
  test_support::TempDir dir;
  // Only b.txt exists, so "missing.txt" names nothing.
  std::ofstream(dir.path() / "b.txt") << "x\n";
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("DISPLAY", display.name());
  environment.remove("QT_QPA_PLATFORM");
  environment.insert("XDG_DATA_HOME", QString::fromStdString((dir.path() / "data").string()));
  environment.insert("XDG_CONFIG_HOME", QString::fromStdString((dir.path() / "config").string()));
  environment.insert("XDG_RUNTIME_DIR", privateRuntimeFolder(dir));
  QProcess program;
  program.setProcessEnvironment(environment);
  program.setWorkingDirectory(QString::fromStdString(dir.path().string()));
  program.start(QString::fromUtf8(app), {"missing.txt", "b.txt"});
  ASSERT_TRUE(program.waitForStarted(test_support::kHangBoundMs));
  // False means the program was still running after 4 s: a missing path keeps the window open
  // instead of ending it.
  EXPECT_FALSE(program.waitForFinished(4000)) << "the program ended: " << program.readAllStandardError().toStdString();
  program.terminate();
  if (!program.waitForFinished(10000)) program.kill();
  // No comparison happened, so no recents file may exist at all.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "data" / "Drevalon" / "recents.json"));
}

// Result of a program run to its end; exitCode stays -1 after a crash or a run that had to be
// killed.
struct ProgramRun {
  int exitCode = -1;
  std::string errors;
};

// Starts the program and waits up to the hang bound. A run that has not ended by then is killed,
// reported as "did not end", and leaves exitCode at -1.
ProgramRun runToEnd(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
             const std::filesystem::path& workingDirectory) {
  QProcess process;
  process.setProcessEnvironment(environment);
  process.setWorkingDirectory(QString::fromStdString(workingDirectory.string()));
  process.start(program, arguments);
  ProgramRun run;
  if (!process.waitForFinished(test_support::kHangBoundMs)) {
    process.kill();
    process.waitForFinished(5000);
    run.errors = "did not end";
    return run;
  }
  // An exit code only means something after a normal exit; a crash maps to -1.
  run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.errors = process.readAllStandardError().toStdString();
  return run;
}

TEST(EndToEnd, ServicesWithoutAPairPrintsTheTranslatedErrorAndOpensNoWindow) {
  const char* app = std::getenv("DREVALON_APP");
  ASSERT_NE(app, nullptr);
  test_support::TempDir dir;
  std::filesystem::create_directories(dir.path() / "config" / "Drevalon");
  // The German language override makes the refusal appear in German, the translation checked in
  // services_test.
  std::ofstream(dir.path() / "config" / "Drevalon" / "Drevalon.conf") << "[General]\ndrevalon.languageOverride=de\n";
  // No display at all: the program must decide and end before it needs one.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // With no display variable at all, a program that tried to open a window could not, so each run
  // shows the decision comes first.
  environment.remove("DISPLAY");
  environment.remove("WAYLAND_DISPLAY");
  environment.remove("QT_QPA_PLATFORM");
  environment.insert("XDG_CONFIG_HOME", QString::fromStdString((dir.path() / "config").string()));
  environment.insert("XDG_RUNTIME_DIR", privateRuntimeFolder(dir));

  // None, one, three, and one local name beside an https URL: remote URLs are not counted, so none
  // of these is exactly two local items.
  for (const QStringList& arguments : {QStringList{"--services"}, QStringList{"--services", "one.txt"},
                                       QStringList{"--services", "a", "b", "c"},
                                       QStringList{"--services", "a", "https://example.org/b"}}) {
    ProgramRun run = runToEnd(QString::fromUtf8(app), arguments, environment, dir.path());
    // Exit code 2 marks a refused selection.
    EXPECT_EQ(run.exitCode, 2) << arguments.join(' ').toStdString() << ": " << run.errors;
    EXPECT_NE(run.errors.find("Wählen Sie genau zwei Dateien oder Ordner zum Vergleichen aus."), std::string::npos)
        << run.errors;
  }
}

TEST(EndToEnd, ASecondProgramHandsItsFilesToTheFirst) {
  const char* app = std::getenv("DREVALON_APP");
  ASSERT_NE(app, nullptr);
  VirtualDisplay display;
  ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
  test_support::TempDir dir;
  std::filesystem::create_directory(dir.path() / "work");
  std::ofstream(dir.path() / "work" / "old.txt") << "The cat sat on the mat.\n";
  std::ofstream(dir.path() / "work" / "new.txt") << "The dog sat on the mat.\n";
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("DISPLAY", display.name());
  environment.remove("WAYLAND_DISPLAY");
  environment.remove("QT_QPA_PLATFORM");
  environment.insert("XDG_DATA_HOME", QString::fromStdString((dir.path() / "data").string()));
  environment.insert("XDG_CONFIG_HOME", QString::fromStdString((dir.path() / "config").string()));
  const QString runtime = privateRuntimeFolder(dir);
  environment.insert("XDG_RUNTIME_DIR", runtime);

  QProcess first;
  first.setProcessEnvironment(environment);
  first.setWorkingDirectory(QString::fromStdString(dir.path().string()));
  // The first program starts without files and becomes the instance the second one reaches.
  first.start(QString::fromUtf8(app), {});
  ASSERT_TRUE(first.waitForStarted(test_support::kHangBoundMs));
  // Drops the leading colon, so ":99" becomes "99".
  const std::string display_name = display.name().mid(1).toStdString();
  // Example: display ":99" gives "run/drevalon-_99.sock", the same pattern as "drevalon-_7.sock"
  // in the SocketPlace tests.
  const std::filesystem::path socket = runtime.toStdString() + "/drevalon-_" + display_name + ".sock";
  QElapsedTimer waited;
  waited.start();
  // Waits until the first program has created its socket, so the later runs find a listening
  // instance.
  while (!std::filesystem::is_socket(socket) && first.state() == QProcess::Running &&
         waited.elapsed() < test_support::kHangBoundMs) {
    first.waitForFinished(100);
  }
  ASSERT_TRUE(std::filesystem::is_socket(socket)) << first.readAllStandardError().toStdString();

  // Relative names are resolved in the second program's own folder, then sent on.
  ProgramRun refused = runToEnd(QString::fromUtf8(app), {"--services", "old.txt"}, environment, dir.path() / "work");
  // A single file is refused with exit code 2 even when an instance is running.
  EXPECT_EQ(refused.exitCode, 2) << refused.errors;
  // Exit code 0 means the running instance accepted the forwarded pair.
  ProgramRun pair = runToEnd(QString::fromUtf8(app), {"--services", "old.txt", "new.txt"}, environment, dir.path() / "work");
  EXPECT_EQ(pair.exitCode, 0) << pair.errors;

  // The first program, not the second, writes the recents file, so the wait watches the first one.
  nlohmann::json list = waitForRecents(dir.path() / "data" / "Drevalon" / "recents.json", first);
  EXPECT_EQ(first.state(), QProcess::Running) << first.readAllStandardError().toStdString();
  first.terminate();
  if (!first.waitForFinished(10000)) first.kill();
  // One entry only: the refused request recorded nothing.
  ASSERT_TRUE(list.is_array() && list.size() == 1) << list.dump();
  // The entry holds bare file names, even though the pair arrived as paths resolved in the work
  // folder.
  EXPECT_EQ(list[0]["nameA"], "old.txt");
  EXPECT_EQ(list[0]["nameB"], "new.txt");
}

}  // namespace
}  // namespace drevalon

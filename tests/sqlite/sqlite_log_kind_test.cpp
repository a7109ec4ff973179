// A log's name beside a database that holds something other than a regular file (a FIFO, a device,
// a folder, or a link to one): two databases of equal bytes are refused, naming the side, the
// database and the log, and are never called identical.
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "core/compare_service.h"
#include "core/localization.h"
#include "sqlite/sqlite_module.h"
#include "service_run.h"
#include "test_database.h"
#include "test_support/temp_dir.h"

namespace drevalon {
namespace {

namespace fs = std::filesystem;

enum class LogKind { fifo, characterDevice, folder, linkToFIFO, linkToCharacterDevice, linkToFolder, emptyFile };

// Puts `kind` at `path`; false when this process may not make it (a device node without the right).
bool putAtLog(LogKind kind, const fs::path& path) {
  const fs::path aside = path.parent_path() / ("aside-" + path.filename().string());
  switch (kind) {
    case LogKind::fifo:
      return ::mkfifo(path.c_str(), 0600) == 0;
    case LogKind::characterDevice:
      if (::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) return true;  // the numbers of /dev/null
      if (errno != EPERM) ADD_FAILURE() << "mknod " << path << ": " << std::strerror(errno);
      return false;
    case LogKind::folder:
      return fs::create_directory(path);
    case LogKind::linkToFIFO:
      if (::mkfifo(aside.c_str(), 0600) != 0) return false;
      fs::create_symlink(aside, path);
      return true;
    case LogKind::linkToCharacterDevice:
      fs::create_symlink("/dev/null", path);
      return true;
    case LogKind::linkToFolder:
      fs::create_directory(aside);
      fs::create_symlink(aside, path);
      return true;
    case LogKind::emptyFile:
      return ::close(::creat(path.c_str(), 0600)) == 0;
  }
  return false;
}

class SQLiteLogKindTest : public ::testing::Test {
 protected:
  void SetUp() override { DrevalonLocale::setCurrent(Locale("en")); }
  void TearDown() override { DrevalonLocale::resetForTesting(); }
  test_support::TempDir dir;
};

TEST_F(SQLiteLogKindTest, ALogThatIsNoRegularFileIsRefusedNamingTheSideTheDatabaseAndTheLog) {
  struct Case {
    const char* name;
    LogKind kind;
  };
  const Case cases[] = {
      {"a FIFO", LogKind::fifo},
      {"a character device", LogKind::characterDevice},
      {"a folder", LogKind::folder},
      {"a link to a FIFO", LogKind::linkToFIFO},
      {"a link to a character device", LogKind::linkToCharacterDevice},
      {"a link to a folder", LogKind::linkToFolder},
  };
  const fs::path root = fs::canonical(dir.path());
  const fs::path database = sqlite_test::makeDatabase(root / "made.db", "CREATE TABLE t(x); INSERT INTO t VALUES (1);");
  bool devicesSkipped = false;
  int index = 0;
  for (const Case& c : cases) {
    for (const char* suffix : {"-wal", "-journal"}) {
      for (const bool after : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + " as the " + (after ? "After" : "Before") + "'s " + suffix);
        // Two main files of the same bytes, which alone would be identical.
        const fs::path folder = root / std::to_string(++index);
        fs::create_directories(folder / "a");
        fs::create_directories(folder / "b");
        const fs::path a = folder / "a" / "x.db";
        const fs::path b = folder / "b" / "x.db";
        fs::copy_file(database, a);
        fs::copy_file(database, b);
        const fs::path& side = after ? b : a;
        const fs::path log = side.native() + suffix;
        if (!putAtLog(c.kind, log)) {
          devicesSkipped = true;
          continue;
        }

        const sqlite_test::ServiceRun r = sqlite_test::compareThroughService(a, b);
        EXPECT_FALSE(r.verdict) << (r.verdict ? drevalonLocalized(r.verdict->headline) : "");
        EXPECT_EQ(r.error, std::string("The ") + (after ? "After" : "Before") + " database \u201C" + side.string() +
                               "\u201D cannot be read: its journal \u201C" + log.string() +
                               "\u201D is not a regular file.");
      }
    }
  }
  if (devicesSkipped) GTEST_SKIP() << "the cases of a device node were not run: this process may not make one";
}

// What is refused is the kind of thing at the log's name, not a file there: an empty regular file is
// no log, and two equal main files beside it stay identical by their bytes.
TEST_F(SQLiteLogKindTest, AnEmptyRegularFileAtTheLogsNameIsNoLog) {
  const fs::path root = fs::canonical(dir.path());
  const fs::path database = sqlite_test::makeDatabase(root / "made.db", "CREATE TABLE t(x); INSERT INTO t VALUES (1);");
  for (const char* suffix : {"-wal", "-journal"}) {
    SCOPED_TRACE(suffix);
    const fs::path folder = root / (std::string("empty") + suffix);
    fs::create_directories(folder / "a");
    fs::create_directories(folder / "b");
    fs::copy_file(database, folder / "a" / "x.db");
    fs::copy_file(database, folder / "b" / "x.db");
    ASSERT_TRUE(putAtLog(LogKind::emptyFile, folder / "b" / (std::string("x.db") + suffix)));
    const sqlite_test::ServiceRun r = sqlite_test::compareThroughService(folder / "a" / "x.db", folder / "b" / "x.db");
    ASSERT_TRUE(r.verdict) << r.error.value_or("");
    EXPECT_TRUE(r.verdict->result.identical);
    EXPECT_EQ(drevalonLocalized(r.verdict->headline), "The items are identical.");
  }
}

}  // namespace
}  // namespace drevalon

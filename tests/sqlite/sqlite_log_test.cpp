// Databases beside logs that are hostile, unreadable or no logs at all, and temporary folders that
// cannot hold a private copy: compared through the measuring harness (drevalon-bench) as the program
// compares them, with what the comparison says, which files stay as they were and, watched with
// strace, which files the SQLite library reaches and what the temporary folder receives. Also the
// private copy's own file system, asked directly.
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/drevalon_error.h"
#include "core/localization.h"
#include "sqlite/internal/connection.h"
#include "test_database.h"
#include "test_support/bounded_run.h"
#include "test_support/byte_patterns.h"
#include "test_support/file_text.h"
#include "test_support/temp_dir.h"

extern char** environ;

namespace drevalon {
namespace {

namespace fs = std::filesystem;
using sqlite_test::makeDatabase;
using test_support::readFile;


// Whether `file` still holds `bytes` (a failure names the file, not its megabytes).
::testing::AssertionResult holds(const fs::path& file, const std::string& bytes) {
  if (!fs::is_regular_file(file)) return ::testing::AssertionFailure() << file << " is gone";
  if (readFile(file) != bytes) return ::testing::AssertionFailure() << file << " was changed";
  return ::testing::AssertionSuccess();
}

void writeBytes(const fs::path& file, std::string_view bytes) {
  std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// `size` bytes that begin with neither log's magic number, the same in every run.
std::string noise(std::size_t size) {
  const std::vector<std::uint8_t> pattern = test_support::pattern(size);
  std::string bytes(pattern.begin(), pattern.end());
  if (!bytes.empty()) bytes[0] = '\xA5';
  return bytes;
}

void putBigEndian(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// The rollback journal a writer leaves when it stops while committing `after` over `before` (the
// bytes of two database files of the same page size): a header, then for every page that differs
// the page as `before` holds it, so that rolling the journal back makes `after` into `before`. A
// non-empty `superJournal` ends it with the record a transaction over several databases writes
// there: the name of its super-journal, its length, its checksum and the journal's magic bytes.
std::string hotJournal(const std::string& before, const std::string& after, std::string_view superJournal) {
  static const std::string kMagic("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8);
  constexpr std::uint32_t kSector = 512;
  constexpr std::uint32_t kChecksumStart = 0x5EED1234;
  const auto byteAt = [](const std::string& s, std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[i])); };
  std::uint32_t pageSize = byteAt(before, 16) << 8 | byteAt(before, 17);
  if (pageSize == 1) pageSize = 65536;
  std::string records;
  std::uint32_t count = 0;
  for (std::size_t page = 0; (page + 1) * pageSize <= before.size(); ++page) {
    const std::string old = before.substr(page * pageSize, pageSize);
    if (after.compare(page * pageSize, pageSize, old) == 0) continue;
    putBigEndian(records, static_cast<std::uint32_t>(page + 1));
    records += old;
    std::uint32_t checksum = kChecksumStart;
    for (std::uint32_t i = pageSize - 200; i > 0 && i < pageSize; i -= 200) checksum += byteAt(old, i);
    putBigEndian(records, checksum);
    ++count;
  }
  std::string journal = kMagic;
  for (std::uint32_t field : {count, kChecksumStart, static_cast<std::uint32_t>(before.size() / pageSize), kSector, pageSize}) {
    putBigEndian(journal, field);
  }
  journal.resize(kSector, '\0');
  journal += records;
  journal.resize((journal.size() + kSector - 1) / kSector * kSector, '\0');
  if (!superJournal.empty()) {
    putBigEndian(journal, 0x40000000 / pageSize + 1);  // the page number that marks the record
    journal += superJournal;
    std::uint32_t checksum = 0;
    for (char c : superJournal) checksum += static_cast<std::uint32_t>(static_cast<signed char>(c));
    putBigEndian(journal, static_cast<std::uint32_t>(superJournal.size()));
    putBigEndian(journal, checksum);
    journal += kMagic;
  }
  return journal;
}

// 400 rows "row 1" … "row 400", and the same database with every value upper-cased.
std::pair<fs::path, fs::path> originalAndUpdated(const fs::path& folder) {
  fs::create_directories(folder);
  const fs::path original = makeDatabase(folder / "original.db", "CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT);");
  sqlite_test::fillRows(original, "t", 400);
  const fs::path updated = folder / "updated.db";
  fs::copy_file(original, updated);
  sqlite_test::Writer(updated).exec("UPDATE t SET v = upper(v);");
  return {original, updated};
}

struct Pair {
  fs::path before, after;
};

// "a/<name>" and "b/<name>" under `root`: copies of `before` and `after`.
Pair placePair(const fs::path& root, const std::string& name, const fs::path& before, const fs::path& after) {
  fs::create_directories(root / "a");
  fs::create_directories(root / "b");
  const Pair pair{root / "a" / name, root / "b" / name};
  fs::copy_file(before, pair.before);
  fs::copy_file(after, pair.after);
  return pair;
}

// "a/db.sqlite" holding the 400 rows, and "b/db.sqlite" holding them upper-cased with beside it the
// journal that would roll that update back, naming `superJournal` as its super-journal.
Pair updateWithSuperJournal(const fs::path& root, std::string_view superJournal) {
  const auto [original, updated] = originalAndUpdated(root / "made");
  const Pair pair = placePair(root, "db.sqlite", original, updated);
  writeBytes(pair.after.native() + "-journal", hotJournal(readFile(original), readFile(updated), superJournal));
  return pair;
}

// "a/x.db" and "b/x.db" holding the 400 rows, the After's upper-cased.
Pair originalAndUpdatedPair(const fs::path& root) {
  const auto [original, updated] = originalAndUpdated(root / "made");
  return placePair(root, "x.db", original, updated);
}

// "a/x.db" and "b/x.db" with the same bytes (the 400 rows, upper-cased), and nothing beside them.
Pair equalMainFiles(const fs::path& root) {
  const auto [original, updated] = originalAndUpdated(root / "made");
  return placePair(root, "x.db", updated, updated);
}

// Equal main files; beside the After a hot journal that rolls the upper-casing back.
Pair equalMainFilesWithHotJournal(const fs::path& root) {
  const Pair pair = equalMainFiles(root);
  writeBytes(pair.after.native() + "-journal", hotJournal(readFile(root / "made" / "original.db"), readFile(pair.after), ""));
  return pair;
}

// Equal main files; beside the After a write-ahead log holding one more committed row, taken while
// its writer still had it open.
Pair equalMainFilesWithWriteAheadLog(const fs::path& root) {
  fs::create_directories(root / "made");
  const fs::path live = root / "made" / "live.db";
  sqlite_test::Writer writer(live);
  writer.exec("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; CREATE TABLE t(id INTEGER PRIMARY KEY, v);"
              "INSERT INTO t VALUES (1, 'a'); PRAGMA wal_checkpoint(TRUNCATE); INSERT INTO t VALUES (2, 'b');");
  const Pair pair = placePair(root, "x.db", live, live);
  fs::copy_file(live.native() + "-wal", pair.after.native() + "-wal");
  return pair;
}

// ---- running the harness ------------------------------------------------------------------------

struct Launch {
  std::vector<std::string> prefix;  // a program that runs the harness (strace, setpriv) and its arguments
  fs::path folder;                  // the working folder
  std::vector<std::pair<std::string, std::string>> environment;  // set over the test's own
  std::chrono::seconds limit{test_support::kHangBound};
  std::function<void()> settle{};  // stops what races the run (see runBounded)
  std::chrono::milliseconds settleAfter{0};
};

struct Outcome {
  int status = -1;  // the exit status; -1 when it was killed
  bool timedOut = false;
  bool endedUnsettled = false;  // ended while what races it still ran
  std::string out, err;

  nlohmann::json result() const { return nlohmann::json::parse(out, nullptr, false); }
  // The harness's "error: " line, without those words; "" when there is none.
  std::string error() const {
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("error: ")) return line.substr(7);
    }
    return "";
  }
  std::string describe() const {
    return "exit " + std::to_string(status) + (timedOut ? " (killed: it hangs)" : "") + "\n" + err;
  }
};

// Runs `argv` as its own process group with `how`, its output in files of `scratch`; kills the
// group when it runs past the limit (a read that blocks for ever must not hold the test).
Outcome run(std::vector<std::string> argv, const Launch& how, const fs::path& scratch) {
  argv.insert(argv.begin(), how.prefix.begin(), how.prefix.end());
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const bool replaced = std::any_of(how.environment.begin(), how.environment.end(),
                                      [&](const auto& set) { return entry.starts_with(set.first + "="); });
    if (!replaced) environment.push_back(entry);
  }
  for (const auto& [name, value] : how.environment) environment.push_back(name + "=" + value);
  const fs::path out = scratch / "stdout", err = scratch / "stderr";
  test_support::BoundedRun r =
      test_support::runBounded(std::move(argv), out, err, how.limit,
                               {.environment = &environment, .folder = how.folder, .settle = how.settle,
                                .settleAfter = how.settleAfter});
  return Outcome{r.status, r.timedOut, r.endedUnsettled, std::move(r.out), std::move(r.err)};
}

// Whether `name` is a program on $PATH.
bool onPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (!folder.empty() && ::access((fs::path(folder) / name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// A file call strace saw: the call's line, the names it passed (made absolute against the working
// folder; a name relative to another folder's descriptor is left out, and marked), and whether it
// was made from within the SQLite library (a frame of libsqlite3 on its stack).
struct FileCall {
  std::string line;
  std::string call;
  std::vector<fs::path> names;
  bool nameRelativeToDescriptor = false;
  bool nameRelativeToWorkingFolder = false;
  bool fromLibrary = false;
};

// The calls of every trace file in `traceFolder` (strace -ff -k).
std::vector<FileCall> fileCalls(const fs::path& traceFolder, const fs::path& workingFolder) {
  static const std::regex callLine(R"(^([a-z0-9_]+)\((.*)$)");
  std::vector<FileCall> calls;
  for (const auto& entry : fs::directory_iterator(traceFolder)) {
    std::istringstream lines(readFile(entry.path()));
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with(" > ")) {
        if (!calls.empty() && line.find("libsqlite3") != std::string::npos) calls.back().fromLibrary = true;
        continue;
      }
      std::smatch m;
      if (!std::regex_match(line, m, callLine)) {
        calls.push_back(FileCall{line, "", {}, false, false, false});  // a signal or an exit: no names
        continue;
      }
      FileCall call{line, m[1].str(), {}, false, false, false};
      const std::string args = m[2].str();
      const bool descriptorFirst = !args.empty() && args[0] >= '0' && args[0] <= '9';
      bool first = true;
      for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] != '"') continue;
        std::string name;
        for (++i; i < args.size() && args[i] != '"'; ++i) {
          if (args[i] == '\\' && i + 1 < args.size()) name.push_back(args[i++]);
          name.push_back(args[i]);
        }
        const bool relative = first && descriptorFirst;
        first = false;
        if (name.empty()) continue;  // the descriptor's own file (fstat and the like)
        if (relative) {
          call.nameRelativeToDescriptor = true;
          continue;
        }
        if (!name.starts_with('/')) call.nameRelativeToWorkingFolder = true;
        call.names.push_back(name.starts_with('/') ? fs::path(name).lexically_normal()
                                                   : (workingFolder / name).lexically_normal());
      }
      calls.push_back(std::move(call));
    }
  }
  return calls;
}

bool isWithin(const fs::path& name, const fs::path& folder) {
  const std::string n = name.native(), f = folder.native();
  return n.size() > f.size() && n.starts_with(f) && n[f.size()] == '/';
}

// Whether the call only looks at or reads what it names: an open without a write or create flag,
// a stat, an access test, or reading a symbolic link.
bool onlyReads(const FileCall& call) {
  if (call.call == "open" || call.call == "openat") {
    static const std::regex writes(R"(O_WRONLY|O_RDWR|O_CREAT|O_TRUNC)");
    return !std::regex_search(call.line, writes);
  }
  return call.call.find("stat") != std::string::npos || call.call.starts_with("access") ||
         call.call.starts_with("faccessat") || call.call == "readlink";
}

// Whether `name` is one of the pair's files or a folder above one.
bool isInputOrAbove(const fs::path& name, const Pair& pair) {
  return name == pair.before || name == pair.after || isWithin(pair.before, name) || isWithin(pair.after, name);
}

// Whether `name` is a private copy's folder in `temporary`, or a file in one.
bool isPrivateCopyFile(const fs::path& name, const fs::path& temporary) {
  const auto privateFolder = [&](const fs::path& folder) {
    return folder.parent_path() == temporary && folder.filename().native().starts_with("drevalon-sqlite-");
  };
  return privateFolder(name) || privateFolder(name.parent_path());
}

enum class Named { file, fifo, before };

// A hot journal whose super-journal record names `target` (relative to the case's folder).
struct SuperJournalCase {
  std::string name;
  std::string target;
  bool relativeName;  // named by a path relative to the working folder, not by an absolute one
  Named kind;
  std::size_t size;  // of a file of noise; 0 for a line of text
};

// A comparison of such a pair watched by strace, and what its files held before it.
struct SuperJournalRun {
  fs::path folder, target, traces;
  Pair pair;
  std::string targetBytes, beforeBytes, afterBytes, journalBytes;
  Outcome outcome;
};

class SQLiteLogHarnessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* bench = std::getenv("DREVALON_BENCH");
    if (bench == nullptr) GTEST_SKIP() << "the measuring harness is not built (DREVALON_BUILD_BENCH=OFF)";
    bench_ = bench;
    ASSERT_TRUE(fs::exists(bench_)) << bench_ << " is missing: build the target drevalon-bench";
    root_ = fs::canonical(dir_.path());
  }

  // A fresh folder for one case, with a temporary folder "tmp" of its own and a scratch folder.
  fs::path caseFolder(const std::string& name) {
    const fs::path folder = root_ / name;
    fs::create_directories(folder / "tmp");
    fs::create_directories(folder / "scratch");
    return folder;
  }

  Outcome compare(const Pair& pair, const Launch& how, const fs::path& scratch) const {
    return run({bench_.native(), pair.before.native(), pair.after.native()}, how, scratch);
  }

  // A sanitizer's leak check stops the world with ptrace, which a traced process cannot do.
  static std::pair<std::string, std::string> untracedLeakCheck() {
    const char* options = std::getenv("ASAN_OPTIONS");
    return {"ASAN_OPTIONS", std::string(options != nullptr ? options : "") + ":detect_leaks=0"};
  }

  // Makes `c`'s pair in the folder `name` ("a/db.sqlite" and the upper-cased "b/db.sqlite" with a
  // journal naming the target) and compares it under `strace -ff` with `options`, that folder the
  // working folder and its "tmp" the temporary folder.
  SuperJournalRun compareWithSuperJournal(const SuperJournalCase& c, const std::string& name,
                                          const std::vector<std::string>& options) {
    SuperJournalRun run;
    run.folder = caseFolder(name);
    run.target = run.folder / c.target;
    run.pair = updateWithSuperJournal(run.folder, c.relativeName ? c.target : run.target.native());
    if (c.kind == Named::file) {
      run.targetBytes = c.size > 0 ? noise(c.size) : std::string("precious\n");
      writeBytes(run.target, run.targetBytes);
    } else if (c.kind == Named::fifo) {
      EXPECT_EQ(::mkfifo(run.target.c_str(), 0644), 0);
    }
    run.beforeBytes = readFile(run.pair.before);
    run.afterBytes = readFile(run.pair.after);
    run.journalBytes = readFile(run.pair.after.native() + "-journal");
    run.traces = run.folder / "trace";
    fs::create_directories(run.traces);
    Launch how{{"strace", "-ff", "-qq"}, run.folder, {{"TMPDIR", (run.folder / "tmp").native()}, untracedLeakCheck()}};
    how.prefix.insert(how.prefix.end(), options.begin(), options.end());
    how.prefix.insert(how.prefix.end(), {"-o", (run.traces / "call").native()});
    run.outcome = compare(run.pair, how, run.folder / "scratch");
    return run;
  }

  // The comparison ends, reading the After as its main file stands (the journal taken for one of a
  // committed multi-database transaction, whose super-journal is gone), and no file anywhere is
  // changed or removed.
  static void expectNothingChanged(const SuperJournalCase& c, const SuperJournalRun& run) {
    const Outcome& r = run.outcome;
    EXPECT_FALSE(r.timedOut) << r.describe();
    EXPECT_EQ(r.status, 0) << r.describe();
    const nlohmann::json result = r.result();
    EXPECT_TRUE(result.is_object() && result["comparator"] == "sqlite" && result["identical"] == false &&
                result["changes"].size() == 1 && result["changes"][0]["summary"] == "Table t: +0 \u22120 ~400 row(s).")
        << r.out;
    if (c.kind == Named::file) {
      EXPECT_TRUE(holds(run.target, run.targetBytes));
    } else if (c.kind == Named::fifo) {
      EXPECT_TRUE(fs::is_fifo(run.target));
    }
    EXPECT_TRUE(holds(run.pair.before, run.beforeBytes));
    EXPECT_TRUE(holds(run.pair.after, run.afterBytes));
    EXPECT_TRUE(holds(run.pair.after.native() + "-journal", run.journalBytes));
    EXPECT_TRUE(fs::is_empty(run.folder / "tmp"));
  }

  test_support::TempDir dir_;
  fs::path root_;
  fs::path bench_;
};

// ---- a super-journal named in a hot journal ------------------------------------------------------

TEST_F(SQLiteLogHarnessTest, AHotJournalsSuperJournalReachesNoFile) {
  ASSERT_TRUE(onPath("strace")) << "strace is needed (scripts/install-deps.sh installs it)";
  const SuperJournalCase cases[] = {
      {"an absolute path", "precious.txt", false, Named::file, 0},
      {"a path relative to the working folder", "relative.txt", true, Named::file, 0},
      {"the Before database itself", "a/db.sqlite", false, Named::before, 0},
      {"a FIFO", "pipe", false, Named::fifo, 0},
      {"a large file", "large.bin", false, Named::file, std::size_t{4} << 20},
  };
  int index = 0;
  for (const SuperJournalCase& c : cases) [&] {
    SCOPED_TRACE(c.name);
    const SuperJournalRun run = compareWithSuperJournal(c, "super-" + std::to_string(++index), {"-e", "trace=%file"});
    expectNothingChanged(c, run);
    // The names any call passed: none relative to the working folder (the inputs are given whole),
    // and within the case's folder only the inputs, the logs looked for beside them, the folders
    // above them and the private copies in the temporary folder. The named file is reached by no
    // call, and the Before database, when it is the one named, only read.
    const fs::path temporary = run.folder / "tmp";
    for (const FileCall& call : fileCalls(run.traces, run.folder)) {
      EXPECT_FALSE(call.nameRelativeToWorkingFolder) << call.line;
      for (const fs::path& name : call.names) {
        if (c.kind != Named::before) {
          EXPECT_NE(name, run.target) << call.line;
        }
        if (name == run.pair.before) {
          EXPECT_TRUE(onlyReads(call)) << call.line;
        }
        if (name != run.folder && !isWithin(name, run.folder)) continue;
        const bool input = isInputOrAbove(name, run.pair) || name == run.pair.before.native() + "-wal" ||
                           name == run.pair.before.native() + "-journal" || name == run.pair.after.native() + "-wal" ||
                           name == run.pair.after.native() + "-journal";
        EXPECT_TRUE(input || name == temporary || isPrivateCopyFile(name, temporary)) << call.line;
      }
    }
  }();
}

TEST_F(SQLiteLogHarnessTest, TheLibraryReachesOnlyThePrivateFolder) {
  // Each call watched with the stack it was made from (strace -k), so that the library's own calls
  // are told apart from the program's: the program opens the inputs and hands them to the library
  // open, so the library names neither them nor anything beside or above them; it works in the
  // private folder, and anything else it names it only reads. The journal names the Before
  // database as its super-journal: the library, following that name, would read it as a list of
  // journal names and test each of them.
  ASSERT_TRUE(onPath("strace")) << "strace is needed (scripts/install-deps.sh installs it)";
  const SuperJournalCase c{"the Before database itself", "a/db.sqlite", false, Named::before, 0};
  const SuperJournalRun run = compareWithSuperJournal(c, "stacks", {"-k", "-e", "trace=%file"});
  expectNothingChanged(c, run);
  const fs::path temporary = run.folder / "tmp";
  int libraryCallsInPrivateFolder = 0;
  for (const FileCall& call : fileCalls(run.traces, run.folder)) {
    if (!call.fromLibrary) continue;
    EXPECT_FALSE(call.nameRelativeToWorkingFolder || call.nameRelativeToDescriptor) << call.line;
    for (const fs::path& name : call.names) {
      if (isPrivateCopyFile(name, temporary)) {
        ++libraryCallsInPrivateFolder;
        continue;
      }
      EXPECT_FALSE(isInputOrAbove(name, run.pair) || isWithin(name, run.folder)) << "the library reached " << name << ": " << call.line;
      EXPECT_TRUE(onlyReads(call)) << call.line;
    }
  }
  // The trace does tell the library's calls apart: it is seen working on the private copy.
  EXPECT_GT(libraryCallsInPrivateFolder, 0);
}

// ---- a log that cannot be read -------------------------------------------------------------------

TEST_F(SQLiteLogHarnessTest, ALogThatCannotBeReadFailsTheComparisonNamingIt) {
  // Only a user without the right to read it meets an unreadable log; the superuser reads any file.
  std::vector<std::string> asUser;
  if (::geteuid() == 0) {
    const struct passwd* nobody = ::getpwnam("nobody");
    if (!onPath("setpriv") || nobody == nullptr) GTEST_SKIP() << "no way to run as another user";
    asUser = {"setpriv", "--reuid=" + std::to_string(nobody->pw_uid), "--regid=" + std::to_string(nobody->pw_gid),
              "--clear-groups", "--"};
  }
  struct Case {
    std::string name;
    Pair (*make)(const fs::path&);
    std::string log;  // the log made unreadable; "" when it stays readable
  };
  const Case cases[] = {
      {"a hot journal the user cannot read", &equalMainFilesWithHotJournal, "-journal"},
      {"a write-ahead log the user cannot read", &equalMainFilesWithWriteAheadLog, "-wal"},
      {"the same hot journal, readable", &equalMainFilesWithHotJournal, ""},
  };
  // The folders must be open to that user, and so must the harness with everything it loads: a
  // build kept where that user cannot reach it (under a home of mode 700, say) leaves no way to
  // run as another user. Only a whole comparison of a readable pair shows it can; the usage text
  // shows nothing (a failure to start the harness can end with the same status).
  fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
  if (!asUser.empty()) {
    const fs::path probe = caseFolder("probe");
    const Pair pair = originalAndUpdatedPair(probe);
    fs::permissions(probe / "tmp", fs::perms::all | fs::perms::sticky_bit);
    fs::permissions(probe / "scratch", fs::perms::all);
    const Outcome r = compare(pair, Launch{asUser, probe, {{"TMPDIR", (probe / "tmp").native()}}}, probe / "scratch");
    const nlohmann::json result = r.result();
    if (r.status != 0 || !result.is_object() || result["comparator"] != "sqlite") {
      GTEST_SKIP() << "the harness cannot compare as user nobody, so an unreadable log cannot be shown: "
                   << r.describe();
    }
  }
  int index = 0;
  for (const Case& c : cases) [&] {
    SCOPED_TRACE(c.name);
    const fs::path folder = caseFolder("unreadable-" + std::to_string(++index));
    const Pair pair = c.make(folder);
    fs::permissions(folder / "tmp", fs::perms::all | fs::perms::sticky_bit);
    fs::permissions(folder / "scratch", fs::perms::all);
    if (!c.log.empty()) fs::permissions(pair.after.native() + c.log, fs::perms::none);
    const Outcome r = compare(pair, Launch{asUser, folder, {{"TMPDIR", (folder / "tmp").native()}}}, folder / "scratch");
    ASSERT_FALSE(r.timedOut) << r.describe();
    if (c.log.empty()) {
      // Read, the journal rolls the After back to the rows before the update.
      ASSERT_EQ(r.status, 0) << r.describe();
      const nlohmann::json result = r.result();
      EXPECT_EQ(result["identical"], false);
      ASSERT_EQ(result["changes"].size(), 1u) << result.dump();
      EXPECT_EQ(result["changes"][0]["summary"], "Table t: +0 \u22120 ~400 row(s).");
      return;
    }
    EXPECT_EQ(r.status, 1) << r.describe();
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_EQ(r.error(), "The After database “" + pair.after.native() + "” cannot be read: its journal “" +
                             pair.after.native() + c.log + "” cannot be read: Permission denied.")
        << r.err;
  }();
}

// ---- an input that changes under the comparison -----------------------------------------------

TEST_F(SQLiteLogHarnessTest, AnInputThatIsNoRegularFileEndsTheComparisonAtOnce) {
  // The smallest cases of what is not a regular file where a database or its log should be. Each
  // comparison must end, with the outcome given: one that opened a FIFO waiting for a writer would
  // never end, as nothing here ever opens one for writing.
  struct Case {
    std::string name;
    Pair (*make)(const fs::path&);
    std::string replaced;  // the After's file put aside, by its suffix ("" for the database itself)
    enum { fifo, folder, linkToFIFO } what;
    // The one change read ("" when the pair is identical); none when the After cannot be read.
    std::optional<std::string> change;
  };
  const Case cases[] = {
      {"a FIFO as the database", &originalAndUpdatedPair, "", Case::fifo, std::nullopt},
      {"a folder as the database", &originalAndUpdatedPair, "", Case::folder, std::nullopt},
      {"a link to a FIFO as the database", &originalAndUpdatedPair, "", Case::linkToFIFO, std::nullopt},
      // A log that is no regular file is refused, never taken for an absent log.
      {"a FIFO as its write-ahead log", &equalMainFilesWithWriteAheadLog, "-wal", Case::fifo, std::nullopt},
      {"a FIFO as its rollback journal", &originalAndUpdatedPair, "-journal", Case::fifo, std::nullopt},
  };
  int index = 0;
  for (const Case& c : cases) [&] {
    SCOPED_TRACE(c.name);
    const fs::path folder = caseFolder("not-regular-" + std::to_string(++index));
    const Pair pair = c.make(folder);
    const fs::path replaced = pair.after.native() + c.replaced;
    fs::remove(replaced);
    if (c.what == Case::fifo) {
      ASSERT_EQ(::mkfifo(replaced.c_str(), 0644), 0);
    }
    if (c.what == Case::folder) fs::create_directory(replaced);
    if (c.what == Case::linkToFIFO) {
      ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0644), 0);
      fs::create_symlink(folder / "pipe", replaced);
    }
    const Outcome r = compare(pair, Launch{{}, folder, {{"TMPDIR", (folder / "tmp").native()}}}, folder / "scratch");
    ASSERT_FALSE(r.timedOut) << r.describe();
    if (c.change) {
      EXPECT_EQ(r.status, 0) << r.describe();
      const nlohmann::json result = r.result();
      ASSERT_TRUE(result.is_object()) << r.out;
      EXPECT_EQ(result["identical"], c.change->empty()) << r.out;
      if (!c.change->empty()) {
        EXPECT_TRUE(result["changes"].size() == 1 && result["changes"][0]["summary"] == *c.change) << r.out;
      }
    } else {
      EXPECT_EQ(r.status, 1) << r.describe();
      EXPECT_THAT(r.error(), ::testing::HasSubstr(pair.after.native())) << r.err;
    }
    EXPECT_TRUE(fs::is_empty(folder / "tmp"));
  }();
}

TEST_F(SQLiteLogHarnessTest, AFIFORenamedOverTheInputNeverHoldsTheComparison) {
  // While a comparison runs, the After database and a FIFO beside it change places again and again
  // (a rename exchange). Whenever the FIFO stands at the path the reader looked at, or the library
  // opens, a comparison that opened the path and waited for a writer would hang. Every comparison
  // must end: with a verdict (the program's, on whatever it found at the path: a database, or an
  // item of another type), or saying the After cannot be read. The swapping stops after a few
  // seconds of a run, far longer than a run takes on a quiet machine, and leaves the database in
  // its place: a comparison waiting on the FIFO then waits for ever, while one slowed down by a busy
  // machine ends.
  struct Case {
    std::string name;
    Pair (*make)(const fs::path&);
  };
  const Case cases[] = {
      {"a database alone", &originalAndUpdatedPair},
      {"a database with a write-ahead log beside it", &equalMainFilesWithWriteAheadLog},
  };
  constexpr int kRuns = 40;
  int index = 0;
  for (const Case& c : cases) [&] {
    SCOPED_TRACE(c.name);
    const fs::path folder = caseFolder("swap-" + std::to_string(++index));
    const Pair pair = c.make(folder);
    const fs::path pipe = pair.after.parent_path() / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> exchanges{0};
    int step = 0;  // carried from run to run, so that the pauses keep varying
    const auto swap = [&] {
      // The FIFO stands at the path for a short while, the database for a little longer; each
      // step puts the database back.
      for (; !stop.load(); ++step) {
        if (::renameat2(AT_FDCWD, pair.after.c_str(), AT_FDCWD, pipe.c_str(), RENAME_EXCHANGE) != 0) return;
        std::this_thread::sleep_for(std::chrono::microseconds(20 + (step * 37) % 200));
        if (::renameat2(AT_FDCWD, pair.after.c_str(), AT_FDCWD, pipe.c_str(), RENAME_EXCHANGE) != 0) return;
        exchanges += 2;
        std::this_thread::sleep_for(std::chrono::microseconds(50 + (step * 53) % 400));
      }
    };
    int databaseVerdicts = 0, otherVerdicts = 0, refusals = 0, swappedThroughout = 0;
    std::vector<std::string> failures;
    for (int run = 0; run < kRuns && failures.size() < 3; ++run) {
      const fs::path scratch = folder / "scratch";
      stop = false;
      std::thread swapper(swap);
      Launch how{{}, folder, {{"TMPDIR", (folder / "tmp").native()}}};
      how.settle = [&] {
        stop = true;
        swapper.join();
      };
      how.settleAfter = std::chrono::seconds(3);
      const Outcome r = compare(pair, how, scratch);
      if (r.endedUnsettled) ++swappedThroughout;
      const nlohmann::json result = r.result();
      if (!r.timedOut && r.status == 0 && result.is_object() && result["comparator"] == "sqlite") {
        ++databaseVerdicts;
      } else if (!r.timedOut && r.status == 0 && result.is_object()) {
        ++otherVerdicts;
      } else if (!r.timedOut && r.status == 1 && r.error().find(pair.after.native()) != std::string::npos) {
        ++refusals;
      } else {
        failures.push_back("run " + std::to_string(run + 1) + ": " + r.describe() + r.out);
        if (r.timedOut) break;  // one hang shows it; each costs the whole bound
      }
    }
    const std::string counts = std::to_string(databaseVerdicts) + " verdicts on the databases, " +
                               std::to_string(otherVerdicts) + " on other items, " + std::to_string(refusals) +
                               " refusals over " + std::to_string(exchanges.load()) + " exchanges; " +
                               std::to_string(swappedThroughout) + " of the runs swapped from start to end";
    EXPECT_THAT(failures, ::testing::IsEmpty()) << counts;
    // The loop did swap the files, and comparisons did read the databases between swaps.
    EXPECT_GT(exchanges.load(), kRuns);
    EXPECT_GT(databaseVerdicts, 0) << counts;
    std::cout << "[ swaps    ] " << c.name << ": " << counts << "\n";
  }();
}

// ---- a log that is not a log ---------------------------------------------------------------------

// Bytes written into files under `folder`, as strace -ff -y saw the writes in `traceFolder`.
std::uint64_t bytesWrittenUnder(const fs::path& traceFolder, const fs::path& folder) {
  // The descriptor written to: the first argument, or the third of copy_file_range; -y adds its path.
  static const std::regex write(R"(^(?:write|pwrite64|pwritev|pwritev2)\(\d+<([^>]*)>.*\) += (\d+)$)");
  static const std::regex copy(R"(^copy_file_range\(\d+<[^>]*>, [^,]*, \d+<([^>]*)>.*\) += (\d+)$)");
  std::uint64_t bytes = 0;
  for (const auto& entry : fs::directory_iterator(traceFolder)) {
    std::istringstream lines(readFile(entry.path()));
    for (std::string line; std::getline(lines, line);) {
      std::smatch m;
      if ((std::regex_match(line, m, write) || std::regex_match(line, m, copy)) && isWithin(fs::path(m[1].str()), folder)) {
        bytes += std::stoull(m[2].str());
      }
    }
  }
  return bytes;
}

TEST_F(SQLiteLogHarnessTest, ALogWhoseHeaderIsNoLogsIsNotCopied) {
  ASSERT_TRUE(onPath("strace")) << "strace is needed (scripts/install-deps.sh installs it)";
  constexpr std::size_t kNoise = std::size_t{3} << 20;
  struct Case {
    std::string name;
    Pair (*make)(const fs::path&);
    std::string log;  // a log of noise beside the After's equal main file; "" to keep what `make` made
    bool identical;
    std::uint64_t leastCopied, mostCopied;  // bytes written into the temporary folder
  };
  const Case cases[] = {
      {"3 MiB of noise as a write-ahead log", &equalMainFiles, "-wal", true, 0, 0},
      {"3 MiB of noise as a rollback journal", &equalMainFiles, "-journal", true, 0, 0},
      // A real log is still copied with its database, and read.
      {"a write-ahead log holding a committed row", &equalMainFilesWithWriteAheadLog, "", false, 4096,
       std::uint64_t{1} << 20},
  };
  int index = 0;
  for (const Case& c : cases) [&] {
    SCOPED_TRACE(c.name);
    const fs::path folder = caseFolder("noise-" + std::to_string(++index));
    const Pair pair = c.make(folder);
    if (!c.log.empty()) writeBytes(pair.after.native() + c.log, noise(kNoise));
    const fs::path traces = folder / "trace";
    fs::create_directories(traces);
    const Launch how{{"strace", "-ff", "-qq", "-y", "-e", "trace=write,pwrite64,pwritev,pwritev2,copy_file_range", "-o",
                      (traces / "call").native()},
                     folder,
                     {{"TMPDIR", (folder / "tmp").native()}, untracedLeakCheck()}};
    const Outcome r = compare(pair, how, folder / "scratch");
    ASSERT_FALSE(r.timedOut) << r.describe();
    ASSERT_EQ(r.status, 0) << r.describe();
    const nlohmann::json result = r.result();
    EXPECT_EQ(result["identical"], c.identical) << result.dump();
    if (c.identical) {
      // Two equal main files without a log beside either: equal bytes settle it.
      EXPECT_THAT(result["reasoning"].dump(), ::testing::HasSubstr("byte for byte"));
    }
    const std::uint64_t copied = bytesWrittenUnder(traces, folder / "tmp");
    EXPECT_GE(copied, c.leastCopied);
    EXPECT_LE(copied, c.mostCopied);
    EXPECT_TRUE(fs::is_empty(folder / "tmp"));
  }();
}

// ---- a temporary folder that cannot be used ------------------------------------------------------

TEST_F(SQLiteLogHarnessTest, ATemporaryFolderThatCannotHoldTheCopyIsNamed) {
  // The system's reason is in the comparison's language, as the sentence around it is.
  struct Case {
    std::string name;
    std::string temporary;  // relative to the case's folder
    std::string locale;
    std::string error;  // "{db}" stands for the After database, "{tmp}" for the temporary folder
  };
  const Case cases[] = {
      {"a folder that does not exist", "missing", "en",
       "The After database “{db}” cannot be read: its latest changes can only be read from a private copy, which "
       "cannot be made in the temporary folder “{tmp}”: No such file or folder."},
      {"a file", "file.txt", "en",
       "The After database “{db}” cannot be read: its latest changes can only be read from a private copy, which "
       "cannot be made in the temporary folder “{tmp}”: A part of the path is not a folder."},
      {"a folder that does not exist, in German", "missing", "de",
       "Die Nachher-Datenbank „{db}“ kann nicht gelesen werden: ihre neuesten Änderungen lassen sich nur aus einer "
       "privaten Kopie lesen, die sich im temporären Ordner „{tmp}“ nicht anlegen lässt: Datei oder Ordner nicht "
       "vorhanden."},
  };
  int index = 0;
  for (const Case& c : cases) [&] {
    SCOPED_TRACE(c.name);
    const fs::path folder = caseFolder("temporary-" + std::to_string(++index));
    const Pair pair = equalMainFilesWithWriteAheadLog(folder);
    writeBytes(folder / "file.txt", "not a folder");
    const fs::path temporary = folder / c.temporary;
    const Outcome r = run({bench_.native(), "--locale", c.locale, pair.before.native(), pair.after.native()},
                          Launch{{}, folder, {{"TMPDIR", temporary.native()}}}, folder / "scratch");
    ASSERT_FALSE(r.timedOut) << r.describe();
    EXPECT_EQ(r.status, 1) << r.describe();
    std::string expected = c.error;
    expected.replace(expected.find("{db}"), 4, pair.after.native());
    expected.replace(expected.find("{tmp}"), 5, temporary.native());
    EXPECT_EQ(r.error(), expected) << r.err;
  }();
}

// ---- the private copy itself ---------------------------------------------------------------------

TEST(SQLitePrivateCopyTest, LeavesOutALogWhoseHeaderIsNoLogs) {
  // The reader makes no copy for such a file; should one appear between that look and the copy,
  // the copy leaves it out all the same.
  using Companion = sqlite_internal::PrivateCopy::Companion;
  test_support::TempDir dir;
  const fs::path database = makeDatabase(dir.path() / "x.db", "CREATE TABLE t(x); INSERT INTO t VALUES (1);");
  const fs::path folder = dir.path() / "tmp";
  fs::create_directory(folder);
  for (const auto& [companion, suffix] : {std::pair{Companion::writeAheadLog, "-wal"}, std::pair{Companion::rollbackJournal, "-journal"}}) {
    SCOPED_TRACE(suffix);
    const fs::path log = database.native() + suffix;
    writeBytes(log, noise(std::size_t{3} << 20));
    EXPECT_FALSE(companion == Companion::writeAheadLog ? sqlite_internal::hasPendingWriteAheadLog(database)
                                                       : sqlite_internal::hasRollbackJournal(database));
    const sqlite_internal::PrivateCopy copy(database, log, companion, {.folder = folder});
    std::uint64_t held = 0;
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      struct stat info {};
      ASSERT_EQ(::stat(entry.path().c_str(), &info), 0);
      held += static_cast<std::uint64_t>(info.st_blocks) * 512;
      names.push_back(entry.path().filename().string());
    }
    EXPECT_THAT(names, ::testing::UnorderedElementsAre(copy.folder().filename().string(), "database.db"));
    EXPECT_LT(held, std::uint64_t{1} << 20);
    fs::remove(log);
  }
}

TEST(SQLitePrivateCopyTest, ItsFailuresGiveTheSystemsReasonInTheComparisonLanguage) {
  using Companion = sqlite_internal::PrivateCopy::Companion;
  test_support::TempDir dir;
  const fs::path database = makeDatabase(dir.path() / "x.db", "CREATE TABLE t(x);");
  const fs::path log = database.native() + "-wal";
  writeBytes(log, "");
  const fs::path missingDatabase = dir.path() / "missing.db";
  const fs::path missingLog = missingDatabase.native() + "-wal";
  const fs::path folder = dir.path() / "tmp";
  fs::create_directory(folder);
  struct Case {
    std::string name;
    fs::path database, log;
    std::string error;
  };
  const Case cases[] = {
      {"a log that cannot be opened", database, missingLog,
       "ihr Journal „" + missingLog.native() + "“ kann nicht gelesen werden: Datei oder Ordner nicht vorhanden."},
      {"a database that cannot be opened", missingDatabase, log,
       "Von „" + missingDatabase.native() + "“ lässt sich keine private Kopie zum Lesen anlegen: Datei oder Ordner "
       "nicht vorhanden"},
  };
  struct German {
    German() { DrevalonLocale::setCurrent(Locale("de")); }
    ~German() { DrevalonLocale::resetForTesting(); }
  } german;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      const sqlite_internal::PrivateCopy copy(c.database, c.log, Companion::writeAheadLog, {.folder = folder});
      ADD_FAILURE() << "a copy was made in " << copy.folder();
    } catch (const DrevalonError& e) {
      EXPECT_EQ(e.reason(), c.error);
    }
  }
  EXPECT_TRUE(fs::is_empty(folder));
}

TEST(SQLitePrivateCopyTest, ItsConnectionReachesOnlyTheCopysFolder) {
  // Two copies open at once, as the two sides of a comparison are read: each connection's file
  // system answers for the files of its own copy's folder and for nothing else.
  test_support::TempDir dir;
  const fs::path database = makeDatabase(dir.path() / "x.db", "PRAGMA journal_mode = WAL; CREATE TABLE t(x);");
  writeBytes(database.native() + "-wal", "");  // beside it, but empty: nothing to copy for the log
  const fs::path elsewhere = dir.path() / "elsewhere.txt";
  writeBytes(elsewhere, "elsewhere");
  const fs::path temporary = dir.path() / "tmp";
  fs::create_directory(temporary);
  using Companion = sqlite_internal::PrivateCopy::Companion;
  const sqlite_internal::PrivateCopy mine(database, database.native() + "-wal", Companion::writeAheadLog, {.folder = temporary});
  const sqlite_internal::PrivateCopy other(database, database.native() + "-wal", Companion::writeAheadLog, {.folder = temporary});
  const auto connection = sqlite_internal::Connection::openPrivateCopy(mine, true);
  sqlite3_vfs* vfs = nullptr;
  ASSERT_EQ(sqlite3_file_control(connection.get(), "main", SQLITE_FCNTL_VFS_POINTER, &vfs), SQLITE_OK);
  ASSERT_NE(vfs, nullptr);

  const std::string folder = mine.folder().native();
  struct Case {
    std::string name;
    bool reachable;
  };
  const Case cases[] = {
      {mine.database().native(), true},
      {folder + "/database.db-journal-to-be", true},
      {elsewhere.native(), false},
      {"elsewhere.txt", false},
      {folder, false},
      {folder + "/../" + elsewhere.filename().native(), false},
      {folder + "/./database.db", false},
      {folder + "/sub/database.db", false},
      {folder + "x/database.db", false},
      {other.database().native(), false},
      {"/dev/urandom", false},
  };
  std::vector<char> file(static_cast<std::size_t>(vfs->szOsFile));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int exists = -1;
    ASSERT_EQ(vfs->xAccess(vfs, c.name.c_str(), SQLITE_ACCESS_EXISTS, &exists), SQLITE_OK);
    EXPECT_EQ(exists, c.reachable && fs::exists(c.name) ? 1 : 0);
    std::vector<char> full(static_cast<std::size_t>(vfs->mxPathname) + 1);
    EXPECT_EQ(vfs->xFullPathname(vfs, c.name.c_str(), static_cast<int>(full.size()), full.data()) == SQLITE_OK,
              c.reachable);
    if (c.reachable) continue;
    auto* f = reinterpret_cast<sqlite3_file*>(file.data());
    int flags = 0;
    EXPECT_EQ(vfs->xOpen(vfs, c.name.c_str(), f, SQLITE_OPEN_READONLY | SQLITE_OPEN_SUPER_JOURNAL, &flags), SQLITE_CANTOPEN);
    EXPECT_EQ(f->pMethods, nullptr);
    EXPECT_NE(vfs->xDelete(vfs, c.name.c_str(), 0), SQLITE_OK);
  }
  EXPECT_EQ(readFile(elsewhere), "elsewhere");
  EXPECT_TRUE(fs::exists(other.database()));

  // A temporary file, for which the library gives no name, is made in the folder (and removed
  // from it at once; it lives on while open).
  auto* f = reinterpret_cast<sqlite3_file*>(file.data());
  int flags = 0;
  ASSERT_EQ(vfs->xOpen(vfs, nullptr, f,
                       SQLITE_OPEN_TEMP_DB | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE |
                           SQLITE_OPEN_DELETEONCLOSE,
                       &flags),
            SQLITE_OK);
  std::vector<std::string> temporaryFiles;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = fs::read_symlink(entry.path(), ec).native();
    if (!ec && target.find("temporary-") != std::string::npos) temporaryFiles.push_back(target);
  }
  EXPECT_THAT(temporaryFiles, ::testing::ElementsAre(folder + "/temporary-1 (deleted)"));
  f->pMethods->xClose(f);
}

}  // namespace
}  // namespace drevalon

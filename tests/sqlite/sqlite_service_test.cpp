// SQLite pairs through a real CompareService built with the SQLite module and the core rules:
// the comparator chosen, the headline and the insights a person sees.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/compare_service.h"
#include "core/localization.h"
#include "sqlite/sqlite_module.h"
#include "service_run.h"
#include "test_database.h"
#include "test_support/temp_dir.h"

namespace drevalon {
namespace {

using sqlite_test::makeDatabase;

class SQLiteServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { DrevalonLocale::setCurrent(Locale("en")); }
  void TearDown() override { DrevalonLocale::resetForTesting(); }

  using Run = sqlite_test::ServiceRun;
  // Sends the pair through the shared service helper; the run carries either a verdict or an error
  // message.
  static Run run(const std::filesystem::path& a, const std::filesystem::path& b) {
    return sqlite_test::compareThroughService(a, b);
  }

  // Creates the named database in the fixture's temporary directory by running the SQL, and
  // returns its path.
  std::filesystem::path db(const std::string& name, const std::string& sql) const {
    return makeDatabase(dir.path() / name, sql);
  }
  // Temporary directory owned by the fixture; each test's databases live under it.
  test_support::TempDir dir;
};

TEST_F(SQLiteServiceTest, AMigrationHasTheSchemaHeadline) {
  // The two sides differ in several ways while b keeps the same two rows, so the schema headline
  // wins. The user_version changes from 3 to 4, table x is dropped, table a is added, b gains
  // column c, and index i1 is replaced by i2.
  const Run r = run(db("a.db", "PRAGMA user_version = 3; CREATE TABLE b(id INTEGER PRIMARY KEY, n); CREATE TABLE x(q);"
                               "CREATE INDEX i1 ON b(n); INSERT INTO b(n) VALUES (1), (2);"),
                    db("b.db", "PRAGMA user_version = 4; CREATE TABLE a(z); CREATE TABLE b(id INTEGER PRIMARY KEY, n, c);"
                               "CREATE INDEX i2 ON b(c); INSERT INTO b(n) VALUES (1), (2);"));
  // When there is no verdict, the streamed error says why.
  ASSERT_TRUE(r.verdict) << r.error.value_or("");
  EXPECT_EQ(r.verdict->result.comparatorID.rawValue(), "sqlite");
  EXPECT_EQ(drevalonLocalized(r.verdict->headline), "The database schema changed \u2014 this looks like a migration.");
  EXPECT_EQ(r.verdict->confidence, Confidence::likely);
  // Reasoning holds four summaries even though more changes exist.
  EXPECT_EQ(r.verdict->reasoning.size(), 4u);
}

TEST_F(SQLiteServiceTest, OneRowAddedIsOnlyData) {
  const std::string schema = "CREATE TABLE t(id INTEGER PRIMARY KEY, v); INSERT INTO t VALUES (1, 'a');";
  // The after side runs the same SQL plus one insert, so only t gains a row: +1 −0 ~0.
  const Run r = run(db("a.db", schema), db("b.db", schema + "INSERT INTO t VALUES (2, 'b');"));
  ASSERT_TRUE(r.verdict) << r.error.value_or("");
  EXPECT_EQ(drevalonLocalized(r.verdict->headline),
            "Only data changed (1 table(s)): +1 \u22120 ~0 rows. The schema is unchanged.");
  EXPECT_EQ(r.verdict->confidence, Confidence::certain);
}

TEST_F(SQLiteServiceTest, AUserVersionAloneIsMetadataWithTheSchemaInsight) {
  const std::string schema = "CREATE TABLE t(x); INSERT INTO t VALUES (1);";
  // Same table and rows on both sides; only user_version differs.
  const Run r = run(db("a.db", schema + "PRAGMA user_version = 1;"), db("b.db", schema + "PRAGMA user_version = 2;"));
  ASSERT_TRUE(r.verdict) << r.error.value_or("");
  // The core metadata-only verdict takes the headline, while the SQLite schema rule still appears
  // among the insights.
  EXPECT_EQ(r.verdict->headline.key, "core.verdict.metadataOnly");
  std::vector<std::string> insights;
  for (const Explanation& e : r.verdict->insights) insights.push_back(e.ruleID.rawValue());
  EXPECT_THAT(insights, ::testing::Contains("sqlite.schemaChange"));
}

TEST_F(SQLiteServiceTest, AFileThatOnlyLooksLikeADatabaseFailsWithAReason) {
  const auto bad = dir.path() / "bad.db";
  // The explicit length 16 keeps the embedded zero byte, which the literal would otherwise stop
  // at. The header string is followed by 2000 filler bytes, so the file starts like a database but
  // is not one.
  std::ofstream(bad, std::ios::binary) << std::string("SQLite format 3\0", 16) << std::string(2000, 'x');
  const Run r = run(bad, db("good.db", "CREATE TABLE t(x);"));
  EXPECT_FALSE(r.verdict);
  // The error names the Before side because the bad file is the first argument, and it quotes that
  // file's path.
  EXPECT_EQ(r.error, "The Before database \u201C" + bad.string() + "\u201D cannot be read: Not a readable SQLite database");
}

// Equal main files settle nothing when a log beside one of them changes what the database holds;
// without a log they are identical by their bytes.
TEST_F(SQLiteServiceTest, EqualMainFilesAreComparedAsDatabasesWhenALogLiesBesideThem) {
  namespace fs = std::filesystem;
  // One scenario: how to build the pair, whether the result should be identical, and the headline
  // expected.
  struct Case {
    const char* name;
    // Writes before/x.db and after/x.db (with what lies beside them) under `root`.
    std::function<void(const fs::path& root)> make;
    bool identical;
    std::string headline;
  };
  // Copies one database to before/x.db and after/x.db, so the main files are byte-equal. Extras go
  // only beside the after copy.
  auto place = [](const fs::path& root, const fs::path& database, const std::vector<fs::path>& afterExtras) {
    fs::create_directories(root / "before");
    fs::create_directories(root / "after");
    fs::copy_file(database, root / "before" / "x.db");
    fs::copy_file(database, root / "after" / "x.db");
    for (const fs::path& extra : afterExtras) {
      // Renames each extra by swapping its database-name prefix for x.db. For live.db and
      // live.db-wal, substr(7) gives "-wal", so the copy becomes x.db-wal, the name a log of x.db
      // must have.
      fs::copy_file(extra, root / "after" / ("x.db" + extra.filename().string().substr(database.filename().string().size())));
    }
  };
  const std::vector<Case> cases = {
      {"a committed change still in the write-ahead log",
       [&](const fs::path& root) {
         // The writer stays open for the rest of the lambda, so the log is still in place when
         // copied.
         const fs::path live = root / "live.db";
         sqlite_test::Writer writer(live);
         // Automatic checkpoints are off, and the TRUNCATE checkpoint moves row 1 into the main
         // file and empties the log. Row 2 therefore lives only in the log.
         writer.exec("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"
                     "CREATE TABLE t(id INTEGER PRIMARY KEY, v); INSERT INTO t VALUES (1, 'a');"
                     "PRAGMA wal_checkpoint(TRUNCATE); INSERT INTO t VALUES (2, 'b');");
         // An assertion failure here only returns from the lambda; the HasFatalFailure check after
         // make stops the case.
         ASSERT_GT(fs::file_size(root / "live.db-wal"), 0u);
         // Copied while the writer is open: what a writer that left without a checkpoint leaves.
         place(root, live, {root / "live.db-wal"});
       },
       false, "Only data changed (1 table(s)): +1 \u22120 ~0 rows. The schema is unchanged."},
      {"a hot journal of a writer that died mid-transaction",
       [&](const fs::path& root) {
         // The filler table is created first, so the large insert inside the open transaction has
         // a target.
         const fs::path live = makeDatabase(root / "live.db",
                                            "CREATE TABLE t(id INTEGER PRIMARY KEY, v); INSERT INTO t VALUES (1, 'a');"
                                            "CREATE TABLE filler(y);");
         sqlite_test::Writer writer(live);
         // A tiny page cache spills the uncommitted pages into the main file.
         writer.exec("PRAGMA cache_size = 2; BEGIN; INSERT INTO t VALUES (2, 'uncommitted');"
                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                     "INSERT INTO filler SELECT printf('%.500c', 'x') FROM n;");
         // The journal exists while the transaction is open, so copying now puts a hot journal
         // beside the after file only.
         ASSERT_GT(fs::file_size(root / "live.db-journal"), 0u);
         place(root, live, {root / "live.db-journal"});
         // The rollback restores live.db itself; the copies are already taken. The expected "−1"
         // shows the after side read without the uncommitted row, while the before side still sees
         // it.
         writer.exec("ROLLBACK;");
       },
       false, "Only data changed (1 table(s)): +0 \u22121 ~0 rows. The schema is unchanged."},
      {"no log on either side",
       [&](const fs::path& root) {
         // With no log, the byte-equal files are reported identical.
         place(root, makeDatabase(root / "plain.db", "CREATE TABLE t(x); INSERT INTO t VALUES (1);"), {});
       },
       true, "The items are identical."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // &c - cases.data() is the case's index (0, 1, 2), giving each case its own subdirectory.
    const fs::path root = dir.path() / std::to_string(&c - cases.data());
    fs::create_directories(root);
    c.make(root);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    std::ifstream a(root / "before" / "x.db", std::ios::binary), b(root / "after" / "x.db", std::ios::binary);
    // Confirms the main files are byte-identical, so any difference reported must come from the
    // log beside the after copy.
    ASSERT_EQ(std::string(std::istreambuf_iterator<char>(a), {}), std::string(std::istreambuf_iterator<char>(b), {}));

    const Run r = run(root / "before" / "x.db", root / "after" / "x.db");
    ASSERT_TRUE(r.verdict) << r.error.value_or("");
    EXPECT_EQ(r.verdict->result.identical, c.identical);
    EXPECT_EQ(drevalonLocalized(r.verdict->headline), c.headline);
    // The identical case is settled by bytes alone, with one reasoning line saying so.
    if (c.identical) {
      ASSERT_EQ(r.verdict->reasoning.size(), 1u);
      EXPECT_EQ(drevalonLocalized(r.verdict->reasoning[0]), "Their contents match byte for byte.");
    }
  }
}

}  // namespace
}  // namespace drevalon

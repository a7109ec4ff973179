// The SQLite comparator on real databases made in each test: match confidence, the order of the
// changes, row counting by key, tables above the row limit, progress and failures.
#include "sqlite/sqlite_comparator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/drevalon_error.h"
#include "core/localization.h"
#include "platform/cancellation.h"
#include "sqlite/sqlite_change.h"
#include "test_database.h"
#include "test_support/temp_dir.h"

namespace drevalon {
namespace {

using sqlite_test::makeDatabase;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// "kind@location summary" per change.
std::vector<std::string> describe(const std::vector<AnyChange>& changes) {
  std::vector<std::string> out;
  for (const AnyChange& c : changes) {
    std::string text = c.kind().rawValue();
    // A change without a location gets no "@" part, so the user version line reads
    // "sqlite.userVersion Schema version changed from 3 to 4.".
    if (auto location = c.location()) text += "@" + location->text();
    out.push_back(text + " " + drevalonLocalized(c.summary()));
  }
  return out;
}

// The fixture runs every comparison in English. It records, across all compare calls of one test,
// the progress stage keys in order and the number of partial-change callbacks.
class SQLiteComparatorTest : public ::testing::Test {
 protected:
  void SetUp() override { DrevalonLocale::setCurrent(Locale("en")); }
  void TearDown() override { DrevalonLocale::resetForTesting(); }

  // Creates a database in the test's temporary folder from `sql`, and returns its path.
  std::filesystem::path db(const std::string& name, const std::string& sql) const {
    return makeDatabase(dir.path() / name, sql);
  }
  CompareResult compare(const std::filesystem::path& a, const std::filesystem::path& b) {
    // Each call builds a fresh cache and default options. Progress appends the stage key to
    // `progress`, and a partial change list only bumps `partials`.
    const ComparisonContext context(ComparisonOptions{}, std::make_shared<ComparisonCache>(1 << 20),
                                    [this](ProgressUpdate u) { progress.push_back(u.stage.key); },
                                    [this](std::vector<AnyChange>) { ++partials; });
    return SQLiteComparator().compare(ComparisonPair(ComparisonItem::fromURL(a), ComparisonItem::fromURL(b)), context);
  }
  std::vector<std::string> changesOf(const std::string& before, const std::string& after) {
    // `counter` gives each call its own file names: a0.db/b0.db first, then a1.db/b1.db. Many
    // cases in one test therefore never share paths.
    const auto result = compare(db("a" + std::to_string(counter) + ".db", before), db("b" + std::to_string(counter) + ".db", after));
    ++counter;
    // Every comparison must keep this rule: identical exactly when there are no changes.
    EXPECT_EQ(result.identical, result.changes.empty());
    return describe(result.changes);
  }

  test_support::TempDir dir;
  std::vector<std::string> progress;
  int partials = 0;
  int counter = 0;
};

// Only a pair whose two sides both start with the 16-byte SQLite header is taken as specialized.
// Plain text, a 6-byte "SQLite" file and a FIFO are refused, whichever side they stand on.
TEST_F(SQLiteComparatorTest, AnswersSpecializedOnlyForTwoSQLiteFiles) {
  const auto a = db("a.db", "CREATE TABLE t(x);");
  const auto b = db("b.db", "CREATE TABLE t(y);");
  const auto text = dir.path() / "notes.db";
  std::ofstream(text) << "just some text that is long enough";
  const auto shortFile = dir.path() / "short.db";
  std::ofstream(shortFile) << "SQLite";
  const auto fifo = dir.path() / "pipe.sqlite";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The length argument keeps the trailing NUL, which the plain literal constructor would stop
  // before.
  const std::string header("SQLite format 3\0", 16);
  auto memory = [](const std::string& bytes) {
    return ComparisonItem(UUID::random(), ComparisonItem::Source::inMemory({bytes.begin(), bytes.end()}, "m.db"),
                          UTType::data(), "m.db");
  };
  const SQLiteComparator sqlite;
  auto confidence = [&](const ComparisonItem& x, const ComparisonItem& y) { return sqlite.confidence(ComparisonPair(x, y)); };
  EXPECT_EQ(confidence(ComparisonItem::fromURL(a), ComparisonItem::fromURL(b)), MatchConfidence::specialized);
  EXPECT_EQ(confidence(ComparisonItem::fromURL(a), ComparisonItem::fromURL(text)), MatchConfidence::no);
  EXPECT_EQ(confidence(ComparisonItem::fromURL(text), ComparisonItem::fromURL(a)), MatchConfidence::no);
  EXPECT_EQ(confidence(ComparisonItem::fromURL(shortFile), ComparisonItem::fromURL(shortFile)), MatchConfidence::no);
  EXPECT_EQ(confidence(ComparisonItem::fromURL(fifo), ComparisonItem::fromURL(fifo)), MatchConfidence::no);
  EXPECT_EQ(confidence(memory(header + "rest"), memory(header)), MatchConfidence::specialized);
  // Fifteen bytes, one short of the full header, is refused even though the other side is valid.
  EXPECT_EQ(confidence(memory(header.substr(0, 15)), memory(header)), MatchConfidence::no);

  // An in-memory pair passes the header test and then cannot be opened as a file.
  const ComparisonContext context(ComparisonOptions{}, std::make_shared<ComparisonCache>(1 << 20), nullptr, nullptr);
  // Confidence alone does not mean compare can run: an in-memory pair passes the header test, and
  // compare then throws notAFileItem.
  try {
    sqlite.compare(ComparisonPair(memory(header), memory(header)), context);
    FAIL() << "no error";
  } catch (const DrevalonError& e) {
    EXPECT_EQ(e.kind(), DrevalonError::Kind::notAFileItem);
  }
}

TEST_F(SQLiteComparatorTest, AVacuumedCopyIsIdentical) {
  // Deleting a row and dropping a table that held a 20000-byte blob leave free space, which VACUUM
  // INTO does not copy.
  const auto a = db("a.db",
                    "CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT); CREATE INDEX tv ON t(v);"
                    "INSERT INTO t(v) VALUES ('a'), ('b'), ('c'); DELETE FROM t WHERE id = 2;"
                    "CREATE TABLE filler(x); INSERT INTO filler VALUES (randomblob(20000)); DROP TABLE filler;");
  const auto b = dir.path() / "vacuumed.db";
  sqlite_test::Writer(a).exec("VACUUM INTO '" + b.string() + "';");
  // The sizes must differ, so that "identical" below comes from comparing content and not from
  // equal bytes.
  ASSERT_NE(std::filesystem::file_size(a), std::filesystem::file_size(b));
  const CompareResult r = compare(a, b);
  EXPECT_TRUE(r.identical);
  EXPECT_THAT(r.changes, IsEmpty());
  EXPECT_FALSE(r.truncated);
  EXPECT_EQ(r.payload, nullptr);
  // The files' bytes differ: the result says what was equal instead.
  ASSERT_TRUE(r.identicalBasis.has_value());
  EXPECT_EQ(drevalonLocalized(*r.identicalBasis),
            "The schema and every table's rows match; the files differ only in how the database is stored.");
  EXPECT_EQ(r.comparatorID.rawValue(), "sqlite");
  EXPECT_EQ(r.items.a.displayName, "a.db");
  EXPECT_EQ(r.items.b.displayName, "vacuumed.db");
  // An identical pair passes through exactly these two stages in this order, and reports no
  // partial changes.
  EXPECT_THAT(progress, ElementsAre("sqlite.progress.reading", "sqlite.progress.rows"));
  EXPECT_EQ(partials, 0);
}

// The expected order is user version, removed tables, added tables, removed then added indexes,
// column changes, then rows. Both rows of b keep their ids and names but gain column c, so each
// counts as updated (~2).
TEST_F(SQLiteComparatorTest, TheMigrationExampleInOrder) {
  const std::string before =
      "PRAGMA user_version = 3; CREATE TABLE b(id INTEGER PRIMARY KEY, name); CREATE TABLE x(q);"
      "CREATE INDEX i1 ON b(name); INSERT INTO b(name) VALUES ('p'), ('q');";
  const std::string after =
      "PRAGMA user_version = 4; CREATE TABLE a(z); CREATE TABLE b(id INTEGER PRIMARY KEY, name, c);"
      "CREATE INDEX i2 ON b(c); INSERT INTO b(name) VALUES ('p'), ('q');";
  EXPECT_THAT(changesOf(before, after),
              ElementsAre("sqlite.userVersion Schema version changed from 3 to 4.", "sqlite.tableRemoved@x Removed table x.",
                          "sqlite.tableAdded@a Added table a.", "sqlite.indexChanged@i1 Removed index i1.",
                          "sqlite.indexChanged@i2 Added index i2.", "sqlite.columnsChanged@b Table b changed its columns.",
                          "sqlite.rowsChanged@b Table b: +0 \u22120 ~2 row(s)."));
}

TEST_F(SQLiteComparatorTest, CountsRowsByKey) {
  struct Case {
    std::string name, before, after;
    std::vector<std::string> changes;
  };
  // Three rows keyed 1 to 3. Most cases append statements to `base`, so the After differs only by
  // them.
  const std::string base = "CREATE TABLE t(id INTEGER PRIMARY KEY, v); INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c');";
  // Rows are matched by key: a row moved from id 2 to id 9 is +1 −1, not an update. A renamed
  // column with equal values gives no rows change, while a type change is a definition change.
  // Storage class counts, so INTEGER 1 versus REAL 1.0 and '5' versus 5 give ~2. Table k hides its
  // row id behind columns of every alias name and has no key, so rows pair by position: row 2
  // (6→7) is ~1 and row 3 is +1. WITHOUT ROWID w: b edited ~1, c gone −1, d new +1.
  const Case cases[] = {
      {"one row added", base, base + "INSERT INTO t VALUES (4, 'd');", {"sqlite.rowsChanged@t Table t: +1 \u22120 ~0 row(s)."}},
      {"one row edited in place", base, base + "UPDATE t SET v = 'B' WHERE id = 2;",
       {"sqlite.rowsChanged@t Table t: +0 \u22120 ~1 row(s)."}},
      {"a row moved to a new id", base, base + "DELETE FROM t WHERE id = 2; INSERT INTO t VALUES (9, 'b');",
       {"sqlite.rowsChanged@t Table t: +1 \u22121 ~0 row(s)."}},
      {"same rows inserted in another order", base,
       "CREATE TABLE t(id INTEGER PRIMARY KEY, v); INSERT INTO t VALUES (3, 'c'), (1, 'a'), (2, 'b');", {}},
      {"a column renamed with equal values", base, base + "ALTER TABLE t RENAME COLUMN v TO w;",
       {"sqlite.columnsChanged@t Table t changed its columns."}},
      {"a column type, an index definition and a trigger are schema changes",
       base + "CREATE INDEX iv ON t(v); CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT 1; END;",
       "CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT NOT NULL); INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c');"
       "CREATE INDEX iv ON t(v, id); CREATE TRIGGER tr AFTER DELETE ON t BEGIN SELECT 2; END;",
       {"sqlite.indexChanged@iv Changed index iv.", "sqlite.triggerChanged@tr Changed trigger tr.",
        "sqlite.tableDefinitionChanged@t Table t changed its definition."}},
      {"views are compared by their SQL, never run", base + "CREATE VIEW v AS SELECT v FROM t; CREATE VIEW gone AS SELECT 1;",
       base + "CREATE VIEW v AS SELECT id FROM t; CREATE VIEW new AS SELECT 2;",
       {"sqlite.viewChanged@gone Removed view gone.", "sqlite.viewChanged@new Added view new.",
        "sqlite.viewChanged@v Changed view v."}},
      {"triggers of one side only", base + "CREATE TRIGGER old AFTER INSERT ON t BEGIN SELECT 1; END;",
       base + "CREATE TRIGGER new AFTER INSERT ON t BEGIN SELECT 1; END;",
       {"sqlite.triggerChanged@old Removed trigger old.", "sqlite.triggerChanged@new Added trigger new."}},
      {"only letter case and spacing of the SQL differ", base + "CREATE INDEX iv ON t(v);",
       "CREATE TABLE t(id  INTEGER PRIMARY KEY,\n v); INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c');"
       "create index iv on t(v);",
       {}},
      {"INTEGER 1 and REAL 1.0 are different values", "CREATE TABLE n(x); INSERT INTO n VALUES (1), ('5');",
       "CREATE TABLE n(x); INSERT INTO n VALUES (1.0), (5);", {"sqlite.rowsChanged@n Table n: +0 \u22120 ~2 row(s)."}},
      {"a table whose row id every alias hides and without a primary key compares by position",
       "CREATE TABLE k(rowid, oid, _rowid_); INSERT INTO k VALUES (1, 2, 3), (4, 5, 6);",
       "CREATE TABLE k(rowid, oid, _rowid_); INSERT INTO k VALUES (1, 2, 3), (4, 5, 7), (8, 9, 10);",
       {"sqlite.rowsChanged@k Table k: +1 \u22120 ~1 row(s)."}},
      {"names differing in letter case are different tables", "CREATE TABLE T(x);", "CREATE TABLE t(x);",
       {"sqlite.tableRemoved@T Removed table T.", "sqlite.tableAdded@t Added table t."}},
      {"composed and decomposed names are one table", "CREATE TABLE \"caf\u00E9\"(x);", "CREATE TABLE \"cafe\u0301\"(x);", {}},
      {"a user column named rowid does not merge rows",
       "CREATE TABLE r(rowid TEXT, v); INSERT INTO r VALUES ('k', 1), ('k', 2);",
       "CREATE TABLE r(rowid TEXT, v); INSERT INTO r VALUES ('k', 1), ('k', 2), ('k', 3);",
       {"sqlite.rowsChanged@r Table r: +1 \u22120 ~0 row(s)."}},
      {"WITHOUT ROWID tables compare by primary key",
       "CREATE TABLE w(k TEXT PRIMARY KEY, v) WITHOUT ROWID; INSERT INTO w VALUES ('a', 1), ('b', 2), ('c', 3);",
       "CREATE TABLE w(k TEXT PRIMARY KEY, v) WITHOUT ROWID; INSERT INTO w VALUES ('a', 1), ('b', 20), ('d', 4);",
       {"sqlite.rowsChanged@w Table w: +1 \u22121 ~1 row(s)."}},
      {"a user table named like the library's is compared", "CREATE TABLE SQLiteData(x);",
       "CREATE TABLE SQLiteData(x); INSERT INTO SQLiteData VALUES (1);",
       {"sqlite.rowsChanged@SQLiteData Table SQLiteData: +1 \u22120 ~0 row(s)."}},
      {"a table named with a quote", "CREATE TABLE \"we\"\"ird\"(x);",
       "CREATE TABLE \"we\"\"ird\"(x); INSERT INTO \"we\"\"ird\" VALUES (1);",
       {"sqlite.rowsChanged@we\"ird Table we\"ird: +1 \u22120 ~0 row(s)."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing whole lists checks the order of the changes as well as their text.
    EXPECT_EQ(changesOf(c.before, c.after), c.changes);
  }
}

// Above the row limit, rows are not matched one by one: 150000 against 250000 rows is reported as
// inserted 100000 (the count difference), with no deletions or updates. The record is marked
// inexact and the result truncated.
TEST_F(SQLiteComparatorTest, TablesAboveTheRowLimitCompareByTheirStreamedDigest) {
  const std::string schema = "CREATE TABLE big(id INTEGER PRIMARY KEY, v TEXT);";
  const auto small = db("small.db", schema);
  sqlite_test::fillRows(small, "big", 150000);
  const auto large = db("large.db", schema);
  sqlite_test::fillRows(large, "big", 250000);
  const auto largeEdited = db("large_edited.db", schema);
  sqlite_test::fillRows(largeEdited, "big", 250000);
  // The same row count with one value edited; only the streamed digest can tell this pair apart.
  sqlite_test::Writer(largeEdited).exec("UPDATE big SET v = 'edited' WHERE id = 123456;");

  const CompareResult grown = compare(small, large);
  ASSERT_EQ(grown.changes.size(), 1u);
  const auto* rows = grown.changes[0].as<SQLRowsChanged>();
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(rows->inserted(), 100000);
  EXPECT_EQ(rows->deleted(), 0);
  EXPECT_EQ(rows->updated(), 0);
  EXPECT_FALSE(rows->exact());
  EXPECT_TRUE(grown.truncated);
  EXPECT_EQ(drevalonLocalized(rows->summary()), "Rows in table big changed; how many is not known.");
  EXPECT_EQ(rows->oldRowCount(), 150000);
  EXPECT_EQ(rows->newRowCount(), 250000);

  // Equal row counts with one value changed are still seen.
  const CompareResult edited = compare(large, largeEdited);
  ASSERT_EQ(edited.changes.size(), 1u);
  EXPECT_FALSE(edited.changes[0].as<SQLRowsChanged>()->exact());
  EXPECT_EQ(edited.changes[0].as<SQLRowsChanged>()->inserted(), 0);
  EXPECT_TRUE(edited.truncated);
  EXPECT_FALSE(edited.identical);
}

TEST_F(SQLiteComparatorTest, TablesAboveTheLimitWithEqualRowsGiveNoChange) {
  const std::string schema = "CREATE TABLE big(id INTEGER PRIMARY KEY, v TEXT);";
  const auto a = db("a.db", schema);
  sqlite_test::fillRows(a, "big", 250000);
  // A different page size gives different file bytes over the same rows. Since the digests agree,
  // nothing is reported and the result is not marked truncated.
  const auto b = db("b.db", "PRAGMA page_size = 8192;" + schema);  // other bytes, same rows
  sqlite_test::fillRows(b, "big", 250000);
  const CompareResult r = compare(a, b);
  EXPECT_TRUE(r.identical);
  EXPECT_FALSE(r.truncated);
}

TEST_F(SQLiteComparatorTest, ReadFailuresEndTheComparison) {
  const auto good = db("good.db", "CREATE TABLE t(x);");
  const auto bad = dir.path() / "bad.db";
  // A valid 16-byte header followed by 4080 bytes of 0x55 makes 4096 bytes. It passes the header
  // test, but SQLite cannot open it.
  std::ofstream(bad, std::ios::binary) << std::string("SQLite format 3\0", 16) << std::string(4080, '\x55');
  auto failure = [&](const std::filesystem::path& a, const std::filesystem::path& b) -> std::string {
    try {
      compare(a, b);
    } catch (const DrevalonError& e) {
      return e.what();
    }
    return "no error";
  };
  // The failure names the side and the file at fault, whichever it is.
  const std::string named = "\u201C" + bad.string() + "\u201D cannot be read: Not a readable SQLite database";
  EXPECT_EQ(failure(bad, good), "The Before database " + named);
  EXPECT_EQ(failure(good, bad), "The After database " + named);
  const auto emptyTable = db("empty.db", "CREATE TABLE t(x);");
  // An empty table is no read failure.
  EXPECT_EQ(failure(good, emptyTable), "no error");
}

TEST_F(SQLiteComparatorTest, ChangesPastTheCapAreCountedByKind) {
  // compareModels is called directly on hand-built models, without any files.
  DatabaseModel before;
  DatabaseModel after;
  // Tables are keyed by name, and each also stores its own name.
  for (int i = 0; i < 7; ++i) after.tables["t" + std::to_string(i)].name = "t" + std::to_string(i);
  after.indexes["i"] = "create index i on t0(x)";
  // Seven added tables and one index make 8 changes against a cap of 3. Three tables are kept; the
  // 5 dropped are counted by kind in change order: tableAdded 4 (7 − 3), then indexChanged 1.
  const SQLiteComparator::ModelComparison capped = SQLiteComparator::compareModels(before, after, 3);
  EXPECT_EQ(capped.changes.size(), 3u);
  EXPECT_TRUE(capped.truncated);
  ASSERT_EQ(capped.dropped.size(), 2u);
  EXPECT_EQ(capped.dropped[0].kind, SQLiteChangeKind::tableAdded);
  EXPECT_EQ(capped.dropped[0].count, 4);
  EXPECT_EQ(capped.dropped[1].kind, SQLiteChangeKind::indexChanged);
  EXPECT_EQ(capped.dropped[1].count, 1);
}

TEST_F(SQLiteComparatorTest, StopsWhenCancelled) {
  const auto a = db("a.db", "CREATE TABLE t(x);");
  std::stop_source source;
  // Stop is requested before the comparison starts.
  source.request_stop();
  // StopTokenScope installs the token for this scope; compare sees it and throws CancellationError
  // instead of returning a result.
  StopTokenScope scope(source.get_token());
  EXPECT_THROW(compare(a, a), CancellationError);
}

}  // namespace
}  // namespace drevalon

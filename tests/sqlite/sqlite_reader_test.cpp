// The SQLite reader on real databases made in each test: opening through encoded URIs, the
// schema walk, row digests and keys, the row limit, the write-ahead log copy, and hostile files.
#include "sqlite/sqlite_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>
#include <limits>
#include <fstream>
#include <map>
#include <thread>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "core/drevalon_error.h"
#include "platform/cancellation.h"
#include "sqlite/internal/connection.h"
#include "test_database.h"
#include "test_support/hang_bound.h"
#include "test_support/temp_dir.h"

namespace drevalon {
namespace {

using sqlite_test::makeDatabase;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Hashes the raw bytes of `bytes` as unsigned octets, with no conversion or copy, and returns the
// lowercase-free hex form that FileHasher::hex gives. Tests build expected row and aggregate
// digests with it, because rowHash and aggregateHash return text in this same hex form.
std::string sha256Hex(std::string_view bytes) {
  return FileHasher::hex(
      FileHasher::sha256(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
}

// The reason of the DrevalonError that `body` throws, or "no error".
template <class Body>
std::string failureOf(Body body) {
  // Only DrevalonError and types derived from it are caught here. Any other exception, such as a
  // failed gtest assertion thrown inside `body`, goes on to the test.
  try {
    body();
  } catch (const DrevalonError& e) {
    return e.what();
  }
  // Returning a sentinel string instead of throwing means a test that expects a reason fails with
  // a readable mismatch rather than an unexpected exception.
  return "no error";
}

// Keys come out in the map's own iteration order. The ElementsAre checks below depend on that
// order, which for the model's maps is byte order. For example "T" (0x54) comes before "other"
// (0x6F), and "SQLiteData" before "sqlite1".
std::vector<std::string> keysOf(const auto& map) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : map) keys.push_back(k);
  return keys;
}

// Each test gets a fresh TempDir. Every `read` call builds a new SQLiteReader, so no reader state
// carries from one read to the next, even within a test.
class SQLiteReaderTest : public ::testing::Test {
 protected:
  DatabaseModel read(const std::filesystem::path& path) const { return SQLiteReader().read(path); }
  // Creates the database file under this test's own folder by running `sql`, and returns its path
  // for `read`.
  std::filesystem::path db(const std::string& name, const std::string& sql) const {
    return makeDatabase(dir.path() / name, sql);
  }
  test_support::TempDir dir;
};

// percentEncodedPath keeps letters, digits, '/', '-', '_', '.', '~' and the characters
// !$&'()*+,;=:@ as they are. It escapes space, '?', '#', '%' and each byte of a multi-byte
// character. For example, the two bytes of é become %C3%A9. In the last case only the '?' is
// escaped, so text after it can never reach the library as URI parameters.
TEST(SQLiteURITest, EncodesEverythingOutsideThePathCharacters) {
  struct Case {
    std::string path, encoded;
  };
  const Case cases[] = {
      {"/tmp/plain-name_1.~db", "/tmp/plain-name_1.~db"},
      {"/tmp/a b.db", "/tmp/a%20b.db"},
      {"/tmp/what?.db", "/tmp/what%3F.db"},
      {"/tmp/#1.db", "/tmp/%231.db"},
      {"/tmp/it's!$&()*+,;=:@.db", "/tmp/it's!$&()*+,;=:@.db"},
      {"/tmp/100%.db", "/tmp/100%25.db"},
      {"/tmp/caf\xC3\xA9.db", "/tmp/caf%C3%A9.db"},
      {"/tmp/x.db?mode=rwc&vfs=unix", "/tmp/x.db%3Fmode=rwc&vfs=unix"},
  };
  for (const Case& c : cases) EXPECT_EQ(sqlite_internal::percentEncodedPath(c.path), c.encoded) << c.path;
  // databaseURI adds the prefix "file:" and appends "?immutable=1" only when its flag is true.
  EXPECT_EQ(sqlite_internal::databaseURI("/tmp/a b.db", true), "file:/tmp/a%20b.db?immutable=1");
  EXPECT_EQ(sqlite_internal::databaseURI("/tmp/a.db", false), "file:/tmp/a.db");
  // Under URI rules a path starting with "//" would be read as an authority (a host name).
  // Escaping the second slash keeps "server" as part of the path.
  EXPECT_EQ(sqlite_internal::databaseURI("//server/a.db", true), "file:/%2Fserver/a.db?immutable=1");
}

// Each name below holds a character that ends or changes a URI path if left raw. Expecting only
// "wanted" shows the reader opened the named file and not a decoy or a decoded name. For example,
// a raw "100%25.db" would be decoded to "100%.db".
TEST_F(SQLiteReaderTest, OddFileNamesOpenTheRightFile) {
  // Decoys under the names an unencoded URI would cut the path down to.
  db("a", "CREATE TABLE decoy(x);");
  db("b", "CREATE TABLE decoy(x);");
  db("it", "CREATE TABLE decoy(x);");
  for (const std::string name : {"a?b.db", "b#1.db", "it's here.db", "100%25.db", "x&y=z.db"}) {
    SCOPED_TRACE(name);
    const auto path = db(name, "CREATE TABLE wanted(x);");
    EXPECT_THAT(keysOf(read(path).tables), ElementsAre("wanted"));
  }
}

// The UNIQUE constraint makes a library-generated index, and the view is neither a table, an index
// nor a trigger. So the maps hold only T/other, t_name and trg.
TEST_F(SQLiteReaderTest, ReadsTheSchemaTablesIndexesTriggersAndUserVersion) {
  const auto path = db("s.db",
                       "CREATE TABLE  T(\n Id INT, name TEXT);"
                       "CREATE INDEX t_name ON T(name);"
                       "CREATE TABLE other(a UNIQUE);"  // an automatic index, left out
                       "CREATE TRIGGER trg AFTER INSERT ON T BEGIN SELECT 1; END;"
                       "CREATE VIEW v AS SELECT * FROM T;"
                       "INSERT INTO T VALUES (1, 'x');"
                       "PRAGMA user_version = 7;");
  const DatabaseModel model = read(path);
  EXPECT_THAT(keysOf(model.tables), ElementsAre("T", "other"));
  EXPECT_THAT(keysOf(model.indexes), ElementsAre("t_name"));
  // Stored index SQL is normalised: lowercased, with runs of whitespace collapsed to one space.
  EXPECT_EQ(model.indexes.at("t_name"), "create index t_name on t(name)");
  EXPECT_THAT(keysOf(model.triggers), ElementsAre("trg"));
  EXPECT_EQ(model.userVersion, 7);
  const auto& t = model.tables.at("T");
  EXPECT_EQ(t.name, "T");
  // Column names keep their declared case, even though normalizedSQL lowercases the same names.
  EXPECT_THAT(t.columns, ElementsAre("Id", "name"));
  // "CREATE TABLE  T(\n Id" becomes "create table t( id": the double space and the
  // newline-plus-space each collapse to a single space.
  EXPECT_EQ(t.normalizedSQL, "create table t( id int, name text)");
  EXPECT_EQ(t.rowCount, 1);
  ASSERT_TRUE(t.rowHashes.has_value());
  EXPECT_EQ(t.rowHashes->size(), 1u);
}

// With no schema objects, all three maps are present and empty rather than missing.
TEST_F(SQLiteReaderTest, AnEmptyDatabaseHasEmptyMapsAndItsUserVersion) {
  const DatabaseModel plain = read(db("empty.db", "PRAGMA user_version = 0;"));
  EXPECT_THAT(plain.tables, IsEmpty());
  EXPECT_THAT(plain.indexes, IsEmpty());
  EXPECT_THAT(plain.triggers, IsEmpty());
  EXPECT_EQ(plain.userVersion, 0);
  // user_version is read as a signed value, so a negative setting comes back unchanged.
  EXPECT_EQ(read(db("negative.db", "PRAGMA user_version = -3;")).userVersion, -3);
}

// AUTOINCREMENT makes sqlite_sequence and ANALYZE makes sqlite_stat1. Both are dropped, while user
// tables whose names merely begin with "SQLite" or "sqlite" without the underscore are kept.
TEST_F(SQLiteReaderTest, LeavesOutOnlyTheLibrarysOwnTables) {
  const auto path = db("internal.db",
                       "CREATE TABLE t(id INTEGER PRIMARY KEY AUTOINCREMENT, v);"  // makes sqlite_sequence
                       "INSERT INTO t(v) VALUES (1);"
                       "CREATE INDEX t_v ON t(v); ANALYZE;"  // makes sqlite_stat1
                       "CREATE TABLE SQLiteData(x); CREATE TABLE sqlite1(x); CREATE TABLE sqliteXstat(x);");
  // The expected order is byte order. 'S' sorts before 's', and '1' (0x31) sorts before 'X'
  // (0x58), so "sqlite1" precedes "sqliteXstat".
  EXPECT_THAT(keysOf(read(path).tables), ElementsAre("SQLiteData", "sqlite1", "sqliteXstat", "t"));
}

TEST_F(SQLiteReaderTest, NormalizesSQL) {
  EXPECT_EQ(SQLiteReader::normalizeSQL("CREATE TABLE  T(\n Id INT)"), "create table t( id int)");
  // Input made only of whitespace normalises to an empty string, the same result as empty input.
  EXPECT_EQ(SQLiteReader::normalizeSQL("  \t\r\n "), "");
  EXPECT_EQ(SQLiteReader::normalizeSQL(""), "");
  // Unicode line separator, no-break space and next-line characters all count as whitespace and
  // become single ASCII spaces.
  EXPECT_EQ(SQLiteReader::normalizeSQL("A\u2028B\u00A0C\u0085D"), "a b c d");
  // Non-ASCII letters are lowercased too (Ä becomes ä). ß has no single-character lowercase
  // change, so it stays as it is.
  EXPECT_EQ(SQLiteReader::normalizeSQL("DEFAULT '\u00C4\u00DF'"), "default '\u00E4\u00DF'");
  EXPECT_EQ(SQLiteReader::normalizeSQL("CREATE\tTABLE T(X)"), SQLiteReader::normalizeSQL("create table   t(x)"));
}

// quoteIdentifier wraps the name in double quotes and doubles each embedded double quote. Text
// shaped like SQL therefore stays one identifier.
TEST_F(SQLiteReaderTest, QuotesIdentifiers) {
  EXPECT_EQ(SQLiteReader::quoteIdentifier("plain"), "\"plain\"");
  EXPECT_EQ(SQLiteReader::quoteIdentifier("we\"ird"), "\"we\"\"ird\"");
  EXPECT_EQ(SQLiteReader::quoteIdentifier("\"; DROP TABLE t; --"), "\"\"\"; DROP TABLE t; --\"");
}

TEST_F(SQLiteReaderTest, OddIdentifiersAreReadAsDataNeverAsSQL) {
  const auto path = db("odd.db",
                       "CREATE TABLE \"we\"\"ird\"(\"co\"\"l\", [br[ack], `back``tick`);"
                       "INSERT INTO \"we\"\"ird\" VALUES (1, 2, 3);"
                       "CREATE TABLE \"x\"\"); DROP TABLE keep; --\"(a);"
                       "CREATE TABLE \"' OR 1=1 --\"(a); INSERT INTO \"' OR 1=1 --\" VALUES (5);"
                       "CREATE TABLE keep(a); INSERT INTO keep VALUES (1);"
                       "CREATE TABLE \"main\"(a); CREATE TABLE \"pragma_table_info\"(a);");
  const DatabaseModel model = read(path);
  EXPECT_THAT(keysOf(model.tables), UnorderedElementsAre("we\"ird", "x\"); DROP TABLE keep; --", "' OR 1=1 --", "keep",
                                                         "main", "pragma_table_info"));
  // Columns declared with double quotes, brackets and backticks come back as stored names. The
  // doubled quote or backtick collapses to one, and the bracket form keeps its inner '['.
  EXPECT_THAT(model.tables.at("we\"ird").columns, ElementsAre("co\"l", "br[ack", "back`tick"));
  EXPECT_EQ(model.tables.at("we\"ird").rowCount, 1);
  EXPECT_EQ(model.tables.at("' OR 1=1 --").rowCount, 1);
  // `keep` still holding its row shows that the DROP inside another table's name was never run.
  EXPECT_EQ(model.tables.at("keep").rowCount, 1);
}

// The row ids are given explicitly so each rowHash lookup below targets a known row. Id 5 is
// deliberately left unused.
TEST_F(SQLiteReaderTest, RowHashesFollowTheValueTextRules) {
  const auto path = db("values.db",
                       "CREATE TABLE t(a, b, c);"
                       "INSERT INTO t(rowid, a, b, c) VALUES (1, 'abc', NULL, 5), (2, 'abc', '', '5'),"
                       " (3, X'', NULL, NULL), (4, X'616263', NULL, NULL), (9, 'abc', NULL, 5);");
  const DatabaseModel::TableModel t = read(path).tables.at("t");
  // Each value is its storage class (1 integer, 2 real, 3 text, 4 blob, 5 null), its text, 0x1F.
  const std::string abcRow = sha256Hex(std::string("3abc\x1F" "5\x1F" "15\x1F"));
  // Row 1 traced: 'abc' is text (class 3), giving "3abc"; NULL has class 5 and empty text, giving
  // "5"; integer 5 gives "15". Each value ends with the separator 0x1F.
  EXPECT_EQ(t.rowHash(std::int64_t{1}), abcRow);
  // The literals are split after each \x1F because a hex escape swallows every hex digit that
  // follows it. "\x1F5" or "\x1F3abc" would otherwise be read as a single escape.
  EXPECT_EQ(t.rowHash(std::int64_t{2}), sha256Hex(std::string("3abc\x1F" "3\x1F" "35\x1F")))
      << "NULL and '', 5 and '5' are different values";
  EXPECT_EQ(t.rowHash(std::int64_t{9}), abcRow) << "the row id is not hashed";
  // An empty blob is expected as the text "blob:0", not as a digest.
  EXPECT_EQ(t.rowHash(std::int64_t{3}), sha256Hex(std::string("4blob:0\x1F" "5\x1F" "5\x1F")));
  // A non-empty blob's text is "blob:" followed by the first 16 hex characters of the SHA-256 of
  // its bytes.
  EXPECT_EQ(t.rowHash(std::int64_t{4}),
            sha256Hex("4blob:" + sha256Hex("abc").substr(0, 16) + "\x1F" "5\x1F" "5\x1F"));
  // A row id with no row gives nullopt, not an empty or default digest.
  EXPECT_EQ(t.rowHash(std::int64_t{5}), std::nullopt);

  std::string aggregateInput;
  // The aggregate is the SHA-256 of the rows' hex digests concatenated in row id order: 1, 2, 3,
  // 4, 9.
  for (std::int64_t id : {1, 2, 3, 4, 9}) aggregateInput += *t.rowHash(id);
  EXPECT_EQ(t.aggregateHash(), sha256Hex(aggregateInput));
}

// Each pair of rows shares its first byte and differs only in a later one. Matching hashes would
// mean the text was cut at a NUL or altered while being read as UTF-8.
TEST_F(SQLiteReaderTest, TextValuesAreHashedWhole) {
  // Values that differ after an embedded NUL or in invalid UTF-8 bytes are different values.
  const auto path = db("bytes.db",
                       "CREATE TABLE t(a);"
                       "INSERT INTO t(rowid, a) VALUES (1, CAST(X'610062' AS TEXT)), (2, CAST(X'610063' AS TEXT)),"
                       " (3, CAST(X'61FF' AS TEXT)), (4, CAST(X'61FE' AS TEXT));");
  const DatabaseModel::TableModel t = read(path).tables.at("t");
  EXPECT_NE(t.rowHash(std::int64_t{1}), t.rowHash(std::int64_t{2}));
  EXPECT_NE(t.rowHash(std::int64_t{3}), t.rowHash(std::int64_t{4}));
}

TEST_F(SQLiteReaderTest, RealNumbersKeepEveryDigit) {
  // 0.1 and the next larger double print alike with 15 significant digits, yet they differ.
  const auto path = db("reals.db",
                       "CREATE TABLE t(a);"
                       "INSERT INTO t(rowid, a) VALUES (1, 0.1), (2, 0.10000000000000002), (3, 1.5), (4, '1.5'),"
                       " (5, -2.5e-300), (6, 1), (7, 1.0), (8, 1);");
  const DatabaseModel::TableModel t = read(path).tables.at("t");
  EXPECT_NE(t.rowHash(std::int64_t{1}), t.rowHash(std::int64_t{2}));
  // Rows 3 and 4 print the same digits but have different storage classes (2 and 3), and the class
  // digit is hashed.
  EXPECT_NE(t.rowHash(std::int64_t{3}), t.rowHash(std::int64_t{4})) << "a real and a text of the same digits";
  // Row 5 shows the real printed in exponent form, "-2.5e-300", after its class digit 2.
  EXPECT_EQ(t.rowHash(std::int64_t{5}), sha256Hex(std::string("2-2.5e-300\x1F")));
  // INTEGER 1 and REAL 1.0 print alike, yet they are different values.
  EXPECT_EQ(t.rowHash(std::int64_t{6}), sha256Hex(std::string("11\x1F")));
  // The real 1.0 prints as "1", so only its class digit 2 separates it from the integer 1 in row
  // 6.
  EXPECT_EQ(t.rowHash(std::int64_t{7}), sha256Hex(std::string("21\x1F")));
  EXPECT_EQ(t.rowHash(std::int64_t{6}), t.rowHash(std::int64_t{8}));
}

// An empty table keeps a present but empty rowHashes, which is not the same as the absent list
// used for tables over the row limit. Its aggregate is the SHA-256 of no bytes.
TEST_F(SQLiteReaderTest, AnEmptyTableHasAnEmptyPresentRowListAndTheDigestOfNothing) {
  const DatabaseModel::TableModel t = read(db("e.db", "CREATE TABLE t(x);")).tables.at("t");
  EXPECT_EQ(t.rowCount, 0);
  ASSERT_TRUE(t.rowHashes.has_value());
  EXPECT_THAT(*t.rowHashes, IsEmpty());
  EXPECT_EQ(t.aggregateHash(), sha256Hex(""));
}

// In `t`, the name rowid refers to a TEXT column, yet rows are still keyed by the real row id. In
// `u`, id INTEGER PRIMARY KEY aliases the row id, so the key 20 comes from it.
TEST_F(SQLiteReaderTest, AColumnNamedRowidDoesNotHideTheRowId) {
  const auto path = db("rowid.db",
                       "CREATE TABLE t(rowid TEXT, v);"
                       "INSERT INTO t VALUES ('a', 1), ('b', 2), ('c', 3);"
                       "CREATE TABLE u(rowid, oid, _rowid_, id INTEGER PRIMARY KEY);"
                       "INSERT INTO u VALUES ('x', 'y', 'z', 10), ('x', 'y', 'z', 20);");
  const DatabaseModel model = read(path);
  const auto& t = model.tables.at("t");
  ASSERT_TRUE(t.rowHashes.has_value());
  ASSERT_EQ(t.rowHashes->size(), 3u);
  // Row 2 of `t` hashes its column named rowid as ordinary text ("3b"), followed by v = 2 ("12").
  // The key 2 is the hidden row id.
  EXPECT_EQ(t.rowHash(std::int64_t{2}), sha256Hex(std::string("3b\x1F" "12\x1F")));
  const auto& u = model.tables.at("u");
  ASSERT_EQ(u.rowHashes->size(), 2u);
  EXPECT_TRUE(u.rowHash(std::int64_t{20}).has_value());
  // `u` reaches its row id through its INTEGER PRIMARY KEY column, so it is not marked as keyed by
  // primary key.
  EXPECT_FALSE(u.keyedByPrimaryKey);
}

TEST_F(SQLiteReaderTest, TablesWithoutAReachableRowIdAreKeyedByPrimaryKey) {
  const auto path = db("wr.db",
                       "CREATE TABLE w(k TEXT PRIMARY KEY, v) WITHOUT ROWID;"
                       "INSERT INTO w VALUES ('b', 2), ('a', 1), ('c', 3);"
                       "CREATE TABLE shadowed(rowid, oid, _rowid_, k TEXT PRIMARY KEY);"
                       "INSERT INTO shadowed VALUES (1, 2, 3, 'x'), (1, 2, 3, 'y');"
                       "CREATE TABLE keyless(rowid, oid, _rowid_); INSERT INTO keyless VALUES (1, 2, 3), (4, 5, 6);");
  const DatabaseModel model = read(path);
  // A table whose row id cannot be named and which has no primary key is read by its columns
  // alone, its rows keyed by their place in the scan.
  const auto& keyless = model.tables.at("keyless");
  // Positions count from 1 in scan order. All three shadowing columns are ordinary data, so they
  // all appear in each hash.
  EXPECT_TRUE(keyless.keyedByPosition);
  EXPECT_FALSE(keyless.keyedByPrimaryKey);
  EXPECT_EQ(keyless.rowCount, 2);
  EXPECT_EQ(keyless.rowHash(std::int64_t{1}), sha256Hex(std::string("11\x1F" "12\x1F" "13\x1F")));
  EXPECT_EQ(keyless.rowHash(std::int64_t{2}), sha256Hex(std::string("14\x1F" "15\x1F" "16\x1F")));
  const auto& w = model.tables.at("w");
  // A WITHOUT ROWID table has no row id at all, so its rows are keyed by the declared primary key.
  EXPECT_TRUE(w.keyedByPrimaryKey);
  ASSERT_TRUE(w.rowHashes.has_value());
  EXPECT_EQ(w.rowHashes->size(), 3u);
  EXPECT_EQ(w.rowCount, 3);
  // `shadowed` has every row id name taken by a column but does have a TEXT primary key. It is
  // therefore read by that key, and both rows are kept.
  EXPECT_EQ(model.tables.at("shadowed").rowHashes->size(), 2u);
}

TEST_F(SQLiteReaderTest, ATableOfTheMostColumnsAllowedIsReadByPositionInKeyOrder) {
  // One more result column than the library allows cannot be asked for, so the key is left out
  // of the scan; the rows still come in key order.
  constexpr int kColumns = 2000;
  // id is one of the 2000 columns, since INTEGER PRIMARY KEY is a declared column. Selecting the
  // row id on top of them would ask for 2001 result columns.
  std::string create = "CREATE TABLE wide(id INTEGER PRIMARY KEY";
  for (int c = 1; c < kColumns; ++c) create += ", c" + std::to_string(c);
  // The rows are inserted as id 2 and then id 1. That position 1 holds id 1's row shows positions
  // follow key order, not insertion order.
  create += "); INSERT INTO wide(id, c1, c1999) VALUES (2, 'second', 'z'), (1, 'first', 'y');";
  const DatabaseModel model = read(db("wide.db", create));
  const auto& wide = model.tables.at("wide");
  EXPECT_EQ(wide.columns.size(), static_cast<std::size_t>(kColumns));
  EXPECT_TRUE(wide.keyedByPosition);
  EXPECT_EQ(wide.rowCount, 2);
  // Row 1 traced: id "11", c1 "3first", then c2 to c1998 as 1997 NULLs ("5"), and c1999 "3y". That
  // makes 2000 values in all.
  std::string first = "11\x1F" "3first\x1F";
  for (int c = 2; c < kColumns - 1; ++c) first += "5\x1F";
  first += "3y\x1F";
  EXPECT_EQ(wide.rowHash(std::int64_t{1}), sha256Hex(first));
}

// A table with exactly rowScanLimit rows keeps every digest. One row more drops the list and keeps
// only a streamed aggregate, while rowCount still reports the full count.
TEST_F(SQLiteReaderTest, KeepsRowsUpToTheLimitAndStreamsADigestAbove) {
  const auto path = db("big.db", "CREATE TABLE at_limit(id INTEGER PRIMARY KEY, v TEXT);"
                                 "CREATE TABLE above(id INTEGER PRIMARY KEY, v TEXT);");
  sqlite_test::fillRows(path, "at_limit", SQLiteReader::rowScanLimit);
  sqlite_test::fillRows(path, "above", SQLiteReader::rowScanLimit + 1);
  const DatabaseModel model = read(path);
  const auto& atLimit = model.tables.at("at_limit");
  ASSERT_TRUE(atLimit.rowHashes.has_value());
  EXPECT_EQ(atLimit.rowHashes->size(), static_cast<std::size_t>(SQLiteReader::rowScanLimit));
  const auto& above = model.tables.at("above");
  EXPECT_FALSE(above.rowHashes.has_value());
  EXPECT_EQ(above.rowCount, SQLiteReader::rowScanLimit + 1);
  // This checks that the aggregate of an over-limit table is more than a digest of its row count.
  EXPECT_NE(above.aggregateHash(), sha256Hex("count:200001"));

  // The streamed digest is the same function of the rows as a kept table's aggregate.
  const auto copy = db("big_changed.db", "CREATE TABLE above(id INTEGER PRIMARY KEY, v TEXT);");
  sqlite_test::fillRows(copy, "above", SQLiteReader::rowScanLimit + 1);
  // Two files holding the same rows give the same aggregate, so the digest depends only on row
  // content. Changing one value then changes it.
  EXPECT_EQ(read(copy).tables.at("above").aggregate, above.aggregate);
  sqlite_test::Writer(copy).exec("UPDATE above SET v = 'changed' WHERE id = 100000;");
  EXPECT_NE(read(copy).tables.at("above").aggregate, above.aggregate);
}

TEST_F(SQLiteReaderTest, ReadsEveryRowWhateverThePageSizeAndBlobSize) {
  // Pages are fetched in chunks; pages smaller than, equal to and larger than a quarter chunk,
  // rows spread over many chunks, and blobs both hashed with their batch and at once.
  for (const int pageSize : {512, 4096, 65536}) {
    SCOPED_TRACE(pageSize);
    const auto path = db("pages" + std::to_string(pageSize) + ".db",
                         "PRAGMA page_size = " + std::to_string(pageSize) +
                             ";"
                             "CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT, b BLOB);"
                             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                             "INSERT INTO t SELECT i, 'row ' || i || printf('%.300c', 'x'), "
                             "CASE WHEN i % 2 = 0 THEN zeroblob(16) ELSE zeroblob(5000) END FROM n;");
    const DatabaseModel::TableModel t = read(path).tables.at("t");
    EXPECT_EQ(t.rowCount, 3000);
    // The ids checked are the first, middle and last two rows, taken on both blob sizes.
    for (const std::int64_t id : {1, 2, 1499, 1500, 2999, 3000}) {
      // printf('%.300c', 'x') in the SQL repeats 'x' 300 times, which is why the expected text
      // adds std::string(300, 'x').
      const std::string blob = sha256Hex(std::string(id % 2 == 0 ? 16 : 5000, '\0')).substr(0, 16);
      EXPECT_EQ(t.rowHash(id), sha256Hex("1" + std::to_string(id) + "\x1F" "3row " + std::to_string(id) +
                                         std::string(300, 'x') + "\x1F" + "4blob:" + blob + "\x1F"))
          << "row " << id;
    }
  }
}

TEST_F(SQLiteReaderTest, AggregateIsTheDigestOfAllRowHashesInRowIDOrderOnBothSidesOfTheLimit) {
  // A kept table makes its aggregate from its digests on request; a table that passes the limit
  // folds the rows kept so far into the streamed digest. Both must be the one function of the rows.
  const auto path = db("aggregate.db", "CREATE TABLE at_limit(id INTEGER PRIMARY KEY, v TEXT);"
                                       "CREATE TABLE above(id INTEGER PRIMARY KEY, v TEXT);");
  sqlite_test::fillRows(path, "at_limit", SQLiteReader::rowScanLimit);
  sqlite_test::fillRows(path, "above", SQLiteReader::rowScanLimit + 1);
  const DatabaseModel model = read(path);
  std::string input;
  // Example digest: id 7 contributes sha256Hex("17\x1F3row 7\x1F"), that is, integer 7 followed by
  // the text "row 7".
  for (std::int64_t id = 1; id <= SQLiteReader::rowScanLimit + 1; ++id) {
    // Before row limit+1 is appended, `input` holds exactly rows 1 to rowScanLimit. That is
    // at_limit's whole content, so its aggregate must match at this point.
    if (id == SQLiteReader::rowScanLimit + 1) {
      EXPECT_EQ(model.tables.at("at_limit").aggregateHash(), sha256Hex(input));
    }
    input += sha256Hex("1" + std::to_string(id) + "\x1F" "3row " + std::to_string(id) + "\x1F");
  }
  EXPECT_EQ(model.tables.at("above").aggregateHash(), sha256Hex(input));
  // The raw `aggregate` bytes, converted to hex, must equal aggregateHash().
  EXPECT_EQ(FileHasher::hex(model.tables.at("above").aggregate), sha256Hex(input));
}

// wal_autocheckpoint = 0 keeps the committed rows in the -wal file. The writer stays open until
// the end of the test, so the log is still beside the database when it is read.
TEST_F(SQLiteReaderTest, SeesCommittedTransactionsStillInTheWriteAheadLogWithoutTouchingTheFiles) {
  const auto path = dir.path() / "wal.db";
  sqlite_test::Writer writer(path);
  writer.exec("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"
              "CREATE TABLE t(x); INSERT INTO t VALUES (1), (2), (3);");
  ASSERT_GT(std::filesystem::file_size(dir.path() / "wal.db-wal"), 0u);

  // Records the size and SHA-256 of every file in the folder. Equal snapshots before and after the
  // read show that nothing was written, truncated or added.
  auto snapshot = [&] {
    std::map<std::string, std::pair<std::uintmax_t, std::string>> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      files[entry.path().filename().string()] = {entry.file_size(), sha256Hex(bytes)};
    }
    return files;
  };
  const auto before = snapshot();
  // The private copy goes to a temporary folder of this test's own, so it can be seen to go.
  const auto privateTemp = dir.path() / "tmp";
  // The folder is created after `before` was taken, so it must be removed again before the second
  // snapshot can match.
  std::filesystem::create_directory(privateTemp);
  // The previous TMPDIR is saved and restored after the read, so later tests use the usual
  // temporary folder.
  const std::string savedTemp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
  ::setenv("TMPDIR", privateTemp.c_str(), 1);
  const DatabaseModel model = read(path);
  if (savedTemp.empty()) {
    ::unsetenv("TMPDIR");
  } else {
    ::setenv("TMPDIR", savedTemp.c_str(), 1);
  }
  // An empty folder after the read shows the private copy was removed once the read finished.
  EXPECT_TRUE(std::filesystem::is_empty(privateTemp));
  std::filesystem::remove(privateTemp);
  EXPECT_EQ(snapshot(), before);
  ASSERT_EQ(model.tables.count("t"), 1u);
  EXPECT_EQ(model.tables.at("t").rowCount, 3);
  EXPECT_EQ(model.tables.at("t").rowHashes->size(), 3u);
}

// A database whose write-ahead log holds data and whose file is `length` bytes long, mostly a
// hole: what the private copy is made of.
std::filesystem::path sparseDatabaseWithLog(const std::filesystem::path& path, sqlite_test::Writer& writer,
                                            std::uint64_t length) {
  writer.exec("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"
              "CREATE TABLE t(x); INSERT INTO t VALUES (1), (2), (3);");
  std::filesystem::resize_file(path, length);
  return path;
}

// Bytes the file takes on disk (not its length).
std::uint64_t storedBytes(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return static_cast<std::uint64_t>(info.st_blocks) * 512;
}

TEST_F(SQLiteReaderTest, APrivateCopyKeepsTheHolesOfASparseDatabase) {
  const auto path = dir.path() / "sparse.db";
  sqlite_test::Writer writer(path);
  // The file is 1 GiB long but is expected to occupy less than 1 MiB. The ASSERT stops the test
  // where the file system cannot keep holes.
  constexpr std::uint64_t kLength = std::uint64_t{1} << 30;
  sparseDatabaseWithLog(path, writer, kLength);
  ASSERT_LT(storedBytes(path), std::uint64_t{1} << 20) << "the file system here keeps no holes";

  const auto folder = dir.path() / "tmp";
  std::filesystem::create_directory(folder);
  {
    // The copy lives only inside this block. Leaving the block must delete both its database and
    // its -wal from `folder`.
    const sqlite_internal::PrivateCopy copy(path, path.native() + "-wal",
                                            sqlite_internal::PrivateCopy::Companion::writeAheadLog,
                                            {.folder = folder});
    EXPECT_EQ(std::filesystem::file_size(copy.database()), kLength);
    // The copy has the original's full length but stays under 1 MiB on disk, so the hole was
    // carried over and not filled with zeros.
    EXPECT_LT(storedBytes(copy.database()), std::uint64_t{1} << 20);
    EXPECT_EQ(std::filesystem::file_size(copy.database().native() + "-wal"),
              std::filesystem::file_size(path.native() + "-wal"));
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  // And the reader, which makes such a copy, sees the logged rows.
  EXPECT_EQ(read(path).tables.at("t").rowCount, 3);
}

TEST_F(SQLiteReaderTest, APrivateCopyPastItsLimitsIsRefusedBeforeAnythingIsWritten) {
  const auto path = dir.path() / "big.db";
  sqlite_test::Writer writer(path);
  // 200 random 1000-byte rows give about 200 KB of data, well over the 64 KiB maximumBytes of the
  // first case.
  writer.exec("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; CREATE TABLE t(x);"
              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
              "INSERT INTO t SELECT randomblob(1000) FROM n;");
  const auto folder = dir.path() / "tmp";
  std::filesystem::create_directory(folder);
  struct Case {
    std::string name;
    sqlite_internal::PrivateCopy::Limits limits;
    std::string reason;
  };
  const Case cases[] = {
      {"more data than the limit", {.maximumBytes = 64 * 1024, .folder = folder},
       "its latest changes can only be read from a private copy, and that copy would take"},
      {"less free space than the copy and the reserve",
       {.reserveBytes = std::numeric_limits<std::uint64_t>::max(), .folder = folder},
       "which would leave the temporary folder “" + folder.string() + "” with less than"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(failureOf([&] {
                  sqlite_internal::PrivateCopy(path, path.native() + "-wal",
                                               sqlite_internal::PrivateCopy::Companion::writeAheadLog, c.limits);
                }),
                ::testing::HasSubstr(c.reason));
    // The folder must stay empty after each refusal, which shows the limits are checked before any
    // byte is copied.
    EXPECT_TRUE(std::filesystem::is_empty(folder));
  }
  // Within the limits the same files copy.
  EXPECT_NO_THROW(sqlite_internal::PrivateCopy(path, path.native() + "-wal",
                                               sqlite_internal::PrivateCopy::Companion::writeAheadLog,
                                               {.folder = folder}));
}

TEST_F(SQLiteReaderTest, AWriteAheadLogDatabaseClosedCleanlyIsReadInPlace) {
  // makeDatabase's connection closes, and in doing so removes the -wal file (asserted next). With
  // no log left, the file can be read where it stands.
  const auto path = db("closed.db", "PRAGMA journal_mode = WAL; CREATE TABLE t(x); INSERT INTO t VALUES (1), (2);");
  ASSERT_FALSE(std::filesystem::exists(dir.path() / "closed.db-wal"));
  EXPECT_EQ(read(path).tables.at("t").rowCount, 2);
}

TEST_F(SQLiteReaderTest, AHotRollbackJournalIsRolledBackInAPrivateCopy) {
  // A writer that stops mid-transaction leaves its changes in the database file and the pages they
  // replaced in its journal: the copies of both, taken while the transaction is open, are what a
  // crash leaves behind.
  const auto live = db("live.db",
                       "CREATE TABLE t(x); INSERT INTO t VALUES ('committed 1'), ('committed 2'); CREATE TABLE filler(y);");
  // The writer's connection stays open with its transaction uncommitted while both files are
  // copied.
  sqlite_test::Writer writer(live);
  // A tiny page cache: the filler's pages push the changed page of t out into the database file.
  writer.exec("PRAGMA cache_size = 2; BEGIN; INSERT INTO t VALUES ('uncommitted');"
              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
              "INSERT INTO filler SELECT printf('%.500c', 'x') FROM n;");
  const auto path = dir.path() / "crashed.db";
  // The journal is copied before the database file, and both copies are made before the ROLLBACK,
  // so crashed.db carries the uncommitted pages along with the journal that undoes them.
  std::filesystem::copy_file(dir.path() / "live.db-journal", dir.path() / "crashed.db-journal");
  std::filesystem::copy_file(live, path);
  writer.exec("ROLLBACK;");
  ASSERT_GT(std::filesystem::file_size(dir.path() / "crashed.db-journal"), 0u);

  auto contents = [](const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const std::string databaseBytes = contents(path);
  const std::string journalBytes = contents(dir.path() / "crashed.db-journal");
  const DatabaseModel model = read(path);
  // Reading sees only the two committed rows of `t` and an empty `filler`, so the journal was
  // applied.
  EXPECT_EQ(model.tables.at("t").rowCount, 2);
  EXPECT_EQ(model.tables.at("filler").rowCount, 0);
  // Both crashed files keep their exact bytes, so the rollback happened in a private copy and not
  // in place.
  EXPECT_EQ(contents(path), databaseBytes);
  EXPECT_EQ(contents(dir.path() / "crashed.db-journal"), journalBytes);
}

TEST(SQLiteHeldFileTest, TheLibraryReadsTheFileThatWasOpenedNotWhatIsNowAtItsPath) {
  // The reader opens a database and checks it; by the time the library reads, something else stands
  // at the path. The library must read the file that was opened, and never wait on a FIFO. Nothing
  // opens the FIFO's other end, so a read waiting on it never ends by itself; one still waiting after
  // the hang bound, however slow the machine, fails, and is let go by opening the FIFO.
  enum class Replacement { otherDatabase, fifo, removed };
  struct Case {
    std::string name;
    Replacement replacement;
    bool privateCopy;  // read through a private copy (a hot journal beside it), whose file is replaced
  };
  const Case cases[] = {
      {"another database renamed over the input", Replacement::otherDatabase, false},
      {"a FIFO renamed over the input", Replacement::fifo, false},
      {"the input removed", Replacement::removed, false},
      {"a FIFO renamed over the private copy's database", Replacement::fifo, true},
      {"the private copy's database removed", Replacement::removed, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempDir dir;
    // Every path in the case is built from this one resolved folder.
    const std::filesystem::path root = std::filesystem::canonical(dir.path());
    const std::filesystem::path path =
        makeDatabase(root / "x.db", "CREATE TABLE t(v); INSERT INTO t VALUES ('the file opened');");
    const std::filesystem::path other =
        makeDatabase(root / "other.db", "CREATE TABLE t(v); INSERT INTO t VALUES ('another file');");
    // The file is opened before anything is replaced. Both the connection and the private copy are
    // then made from this open file, not from the path.
    const sqlite_internal::OpenFile file = sqlite_internal::openForReading(path);
    ASSERT_TRUE(sqlite_internal::isRegularFile(file));
    std::optional<sqlite_internal::PrivateCopy> copy;
    std::filesystem::path replaced = path;
    if (c.privateCopy) {
      // An empty journal beside the database makes the private-copy route apply while leaving
      // nothing to roll back.
      std::ofstream(path.native() + "-journal") << "";  // an empty journal: nothing to roll back
      copy.emplace(path, file, path.native() + "-journal", sqlite_internal::openForReading(path.native() + "-journal"),
                   sqlite_internal::PrivateCopy::Companion::rollbackJournal,
                   sqlite_internal::PrivateCopy::Limits{.folder = root});
      // With a private copy, it is the copy's database path that gets replaced.
      replaced = copy->database();
    }
    switch (c.replacement) {
      case Replacement::otherDatabase:
        std::filesystem::rename(other, replaced);
        break;
      case Replacement::fifo:
        std::filesystem::remove(replaced);
        ASSERT_EQ(::mkfifo(replaced.c_str(), 0600), 0);
        break;
      case Replacement::removed:
        std::filesystem::remove(replaced);
        break;
    }
    // The read runs on its own thread so that a read blocked on the FIFO cannot stall the test
    // beyond the hang bound.
    auto reading = std::async(std::launch::async, [&] {
      const sqlite_internal::Connection db =
          copy ? sqlite_internal::Connection::openPrivateCopy(*copy, true) : sqlite_internal::Connection::open(file, path);
      sqlite_internal::Statement s = db.prepare("SELECT v FROM t");
      // A failed prepare or a missing row yields a marker string that cannot equal the expected
      // value.
      if (!s.valid() || s.step() != SQLITE_ROW) return std::string("(nothing read)");
      return std::string(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0)));
    });
    // Opening the FIFO's write end without blocking and closing it at once gives a waiting reader
    // end-of-file. That lets the thread end so that get() returns.
    if (reading.wait_for(test_support::kHangBound) != std::future_status::ready) {
      ::close(::open(replaced.c_str(), O_WRONLY | O_NONBLOCK));  // lets a read waiting on the FIFO go
      ADD_FAILURE() << "the read waited on what stands at the path";
    }
    // "the file opened" is the row of the original x.db, so any other result means something at
    // the path was read.
    EXPECT_EQ(reading.get(), "the file opened");
  }
}

TEST_F(SQLiteReaderTest, AHugeValueIsReadWhole) {
  // A 20,000,000-byte blob must be hashed in full. Its text is "blob:" plus 16 hex characters of
  // the digest of all of its bytes.
  const auto path = db("huge.db", "CREATE TABLE t(b); INSERT INTO t VALUES (zeroblob(20000000));");
  const std::string zeros(20000000, '\0');
  EXPECT_EQ(read(path).tables.at("t").rowHash(std::int64_t{1}),
            sha256Hex("4blob:" + sha256Hex(zeros).substr(0, 16) + "\x1F"));
}

TEST_F(SQLiteReaderTest, VirtualTablesAndViewsAreNeverRun) {
  // writable_schema allows inserting into sqlite_master directly. This registers a virtual table
  // whose module is never loaded, and the read must still succeed.
  const auto path = db("virtual.db",
                       "CREATE TABLE t(x); INSERT INTO t VALUES (1);"
                       "CREATE VIEW v AS SELECT x / 0 FROM t;"
                       "PRAGMA writable_schema = ON;"
                       "INSERT INTO sqlite_master VALUES ('table', 'vt', 'vt', 0,"
                       " 'CREATE VIRTUAL TABLE vt USING no_such_module(a, b)');");
  const DatabaseModel model = read(path);
  // The view is not listed as a table, and `vt` is listed but marked virtual, with no columns
  // read.
  EXPECT_THAT(keysOf(model.tables), ElementsAre("t", "vt"));
  EXPECT_TRUE(model.tables.at("vt").isVirtual);
  EXPECT_THAT(model.tables.at("vt").columns, IsEmpty());
}

struct BadFileCase {
  std::string name;
  std::string bytes;
};

TEST_F(SQLiteReaderTest, FilesThatAreNoDatabaseFailClearly) {
  // The length 16 is given explicitly because the literal ends in a NUL, which a C-string
  // constructor would stop at.
  std::string header("SQLite format 3\0", 16);
  const BadFileCase cases[] = {
      {"text", "hello, this is not a database at all"},
      {"empty header only", header},
      {"header and garbage", header + std::string(4080, '\xA5')},
      {"header and zeros", header + std::string(8176, '\0')},
  };
  for (const BadFileCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir.path() / (c.name + ".db");
    std::ofstream(path, std::ios::binary) << c.bytes;
    EXPECT_EQ(failureOf([&] { read(path); }), "Not a readable SQLite database");
  }
  // A missing path, a directory and a FIFO all fail with the same message as a malformed file. The
  // FIFO case must fail without waiting for a writer.
  EXPECT_EQ(failureOf([&] { read(dir.path() / "missing.db"); }), "Not a readable SQLite database");
  EXPECT_EQ(failureOf([&] { read(dir.path()); }), "Not a readable SQLite database");
  const auto fifo = dir.path() / "pipe.sqlite";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(failureOf([&] { read(fifo); }), "Not a readable SQLite database");
}

TEST_F(SQLiteReaderTest, DamagedPagesFailTheReadInsteadOfCuttingItShort) {
  const auto path = db("damaged.db", "PRAGMA page_size = 1024; CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT);");
  sqlite_test::fillRows(path, "t", 5000);
  const auto size = std::filesystem::file_size(path);
  // A file over 40 KiB has enough pages that the page in the middle belongs to the table's tree.
  ASSERT_GT(size, 40u * 1024);
  {
    // Scribble over a page in the middle of the table's tree.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    // The offset is rounded down to a page boundary. For example, a size of 100,000 gives 50,000,
    // which rounds to 48 × 1024 = 49,152.
    file.seekp(static_cast<std::streamoff>(size / 2 / 1024 * 1024));
    const std::string garbage(1024, '\x7F');
    // The fstream closes at the end of this block, so the damaged bytes are on disk before the
    // read.
    file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  }
  const std::string failure = failureOf([&] { read(path); });
  // Any of three reasons is accepted. What matters is that the read fails instead of returning a
  // table with some rows missing.
  EXPECT_THAT(failure, ::testing::AnyOf("Cannot read table t", "SQLite query failed", "Not a readable SQLite database"));

  // Cut off in the middle: the header promises pages that are not there.
  const auto cut = db("cut.db", "CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT);");
  sqlite_test::fillRows(cut, "t", 5000);
  // Halving the length leaves the header counting pages that are no longer in the file.
  std::filesystem::resize_file(cut, std::filesystem::file_size(cut) / 2);
  EXPECT_THAT(failureOf([&] { read(cut); }),
              ::testing::AnyOf("Cannot read table t", "SQLite query failed", "Not a readable SQLite database"));
}

TEST_F(SQLiteReaderTest, ReadsManyTables) {
  // Wrapping the 10,000 CREATE statements in one transaction commits them together rather than one
  // at a time.
  std::string sql = "BEGIN;";
  for (int i = 0; i < 10000; ++i) sql += "CREATE TABLE t" + std::to_string(i) + "(x);";
  sql += "INSERT INTO t9999 VALUES (1); COMMIT;";
  const DatabaseModel model = read(db("many.db", sql));
  EXPECT_EQ(model.tables.size(), 10000u);
  // Only the last table has a row, so its count also shows the walk reached the end of the schema.
  EXPECT_EQ(model.tables.at("t9999").rowCount, 1);
}

TEST_F(SQLiteReaderTest, StopsWhenCancelled) {
  const auto path = db("cancel.db", "CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT);");
  sqlite_test::fillRows(path, "t", 1000);
  std::stop_source source;
  // The stop is requested before the read begins, so read must throw CancellationError.
  source.request_stop();
  StopTokenScope scope(source.get_token());
  EXPECT_THROW(read(path), CancellationError);
}

TEST_F(SQLiteReaderTest, StopsInTheMiddleOfALongRead) {
  const auto path = db("slow.db", "CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT);");
  // One row over the limit sends the read down the streaming path with 200,001 rows. That gives
  // the stopper time to act while rows are still being read.
  sqlite_test::fillRows(path, "t", SQLiteReader::rowScanLimit + 1);
  std::stop_source source;
  // The stop is requested from another thread 30 ms in. jthread joins when the test ends, so the
  // thread never outlives `source`.
  std::jthread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    source.request_stop();
  });
  StopTokenScope scope(source.get_token());
  EXPECT_THROW(read(path), CancellationError);
}

}  // namespace
}  // namespace drevalon

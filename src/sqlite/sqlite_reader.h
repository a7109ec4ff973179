// SQLiteReader: reads one SQLite database file into a DatabaseModel — its tables (column names,
// normalised CREATE statement, row count, one digest per row), its indexes, triggers and views
// (normalised SQL) and its user version. It is the only code that calls the SQLite library.
//
//   DatabaseModel db = SQLiteReader().read("/home/me/app.sqlite");
//   const DatabaseModel::TableModel& t = db.tables.at("orders");
//   t.rowCount;                        // every row, counted by the scan
//   t.rowHash(RowKey{std::int64_t{7}});   // 64 hexadecimal digits, or nullopt
//
// The file is never written. The reader opens it itself, without waiting, and reads it only when
// it is a regular file; the library is handed that open file, read-only and immutable, and never
// opens the path (a FIFO or another file put there meanwhile is not what it reads). The same holds
// for a log beside it and for the private copy below. When a write-ahead log
// beside it holds data, the database and its log are read from a private copy instead, so the
// newest committed transactions are seen; a hot rollback journal beside it (a writer stopped
// mid-transaction) is rolled back in a private copy, so uncommitted rows are never read as data; the
// library reaches no file outside the copy's folder, so a journal that names its super-journal (any
// path) is read as one of a committed multi-database transaction and is not rolled back. A log that
// cannot be read fails the read, and so does anything at a log's name that is not a regular file
// (a FIFO, a device, a folder), never opened; a file whose header is not a log's is no log. Every
// identifier put into SQL is quoted; pragmas take table names as bound parameters. Views are in
// the model by their SQL only and never run; virtual tables are listed by name only and never
// queried, since querying one runs the code of its module.
//
// Rows are keyed by row id, read under whichever of rowid, oid and _rowid_ no column of the table
// shadows (or its INTEGER PRIMARY KEY column); a WITHOUT ROWID table, or one whose three row-id
// names are all taken, is keyed by its primary key; a table that has neither, or too many columns
// for one more to be selected, is read by its columns alone and keyed by position. Each value
// enters its row's digest with its storage class. A table of at most `rowScanLimit` rows keeps
// one 32-byte digest per row; a larger one keeps only one digest streamed over all its rows.
//
// Failures are DrevalonError::unreadableItem with a plain English reason ("Not a readable SQLite
// database", "SQLite query failed", "Cannot read table <name>"), or CancellationError when the
// current task is stopped (checked before each row, and inside long statements). A damaged page
// met during a read fails the read; rows are never silently cut short.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/file_hasher.h"
#include "sqlite/internal/large_block_allocator.h"

namespace drevalon {

// What identifies a row within its table: its row id, or a digest of its primary-key values.
using RowKey = std::variant<std::int64_t, SHA256Digest>;

// The row digests of one table, in key order. Tables keyed by row id keep two parallel arrays,
// row ids and digests (40 bytes a row); tables keyed by primary key keep the key's digest in place
// of the row id.
class RowDigests {
 public:
  template <class T>
  using Array = std::vector<T, sqlite_internal::LargeBlockAllocator<T>>;

  explicit RowDigests(bool byPrimaryKey = false) : byPrimaryKey_(byPrimaryKey) {}

  bool byPrimaryKey() const { return byPrimaryKey_; }
  std::size_t size() const { return hashes_.size(); }
  bool empty() const { return hashes_.empty(); }
  void reserve(std::size_t n);
  // Gives back room reserved beyond the entries, when it is most of it.
  void shrinkToFit();
  void append(std::int64_t rowID, const SHA256Digest& hash);
  void append(const SHA256Digest& keyDigest, const SHA256Digest& hash);
  // Puts the entries in key order (row ids arrive in order already; primary keys do not).
  void sortByKey();

  RowKey key(std::size_t i) const { return byPrimaryKey_ ? RowKey(keyDigests_[i]) : RowKey(rowIDs_[i]); }
  const SHA256Digest& hash(std::size_t i) const { return hashes_[i]; }
  const Array<std::int64_t>& rowIDs() const { return rowIDs_; }
  const Array<SHA256Digest>& keyDigests() const { return keyDigests_; }
  const Array<SHA256Digest>& hashes() const { return hashes_; }
  // The digest under `key`, when there is one.
  const SHA256Digest* find(const RowKey& key) const;

 private:
  bool byPrimaryKey_;
  Array<std::int64_t> rowIDs_;
  Array<SHA256Digest> keyDigests_;
  Array<SHA256Digest> hashes_;
};

struct DatabaseModel {
  struct TableModel {
    std::string name;                  // as the schema stores it
    std::vector<std::string> columns;  // table_info order, hidden columns left out
    std::string normalizedSQL;
    std::int64_t rowCount = 0;         // counted by the row scan
    // Absent when the table has more than SQLiteReader::rowScanLimit rows.
    std::optional<RowDigests> rowHashes;
    // SHA-256 over the row hashes' hexadecimal texts in scan order, i.e. by row id or by primary
    // key (of empty input for no rows); aggregateDigest() gives it for every table. The scan
    // streams it into `aggregate` whenever the kept digests cannot give it back (a table above the
    // row limit, or one keyed by primary key, whose digests are kept in another order); a table
    // keyed by row id whose rows are kept leaves `aggregate` unset (`aggregateStreamed` false) and
    // makes it from its digests on request, since it is only wanted when the other side's rows
    // were not kept.
    SHA256Digest aggregate{};
    bool aggregateStreamed = true;
    bool keyedByPrimaryKey = false;
    // Rows keyed by their place in the scan (rowHashes' row ids are 1, 2, ...): a table whose row id
    // no alias reaches and that has no primary key, or one with the most columns the library allows.
    bool keyedByPosition = false;
    bool isVirtual = false;  // listed by name only; never queried

    SHA256Digest aggregateDigest() const;
    std::string aggregateHash() const { return FileHasher::hex(aggregateDigest()); }
    // The hexadecimal row hash under `key`, when the rows were kept and one has that key.
    std::optional<std::string> rowHash(const RowKey& key) const;
  };

  std::map<std::string, TableModel> tables;
  std::map<std::string, std::string> indexes;   // name to normalised SQL ("" when none)
  std::map<std::string, std::string> triggers;  // name to normalised SQL
  std::map<std::string, std::string> views;     // name to normalised SQL; never run
  std::int64_t userVersion = 0;
};

class SQLiteReader {
 public:
  // A table with more rows than this keeps only its streamed digest; exactly this many are kept.
  static constexpr std::int64_t rowScanLimit = 200000;

  DatabaseModel read(const std::filesystem::path& url) const;

  // Splits at Unicode white space and newlines, joins the pieces with one space, lower-cases
  // with the full root-locale mapping: "CREATE TABLE  T(\n Id INT)" gives "create table t( id int)".
  static std::string normalizeSQL(std::string_view sql);
  // The SQL standard's quoted identifier: "we""ird" for we"ird.
  static std::string quoteIdentifier(std::string_view name);
};

}  // namespace drevalon

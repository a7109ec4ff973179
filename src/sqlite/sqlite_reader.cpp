#include "sqlite/sqlite_reader.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

#include "core/drevalon_error.h"
#include "platform/cancellation.h"
#include "platform/unicode.h"
#include "sqlite/internal/connection.h"
#include "sqlite/internal/sha256.h"

namespace drevalon {

namespace {

using sqlite_internal::Connection;
using sqlite_internal::Sha256;
using sqlite_internal::Statement;

const char* const kNotReadable = "Not a readable SQLite database";
const char* const kQueryFailed = "SQLite query failed";

constexpr char kRowSeparator = 0x1F;

using QueryRow = std::vector<std::optional<std::string>>;

[[noreturn]] void fail(const std::string& reason) { throw DrevalonError::unreadableItem(reason); }

// An interrupted statement means the task was stopped; anything else is the caller's failure.
[[noreturn]] void failAfterStep(const std::string& reason) {
  checkCancellation();
  fail(reason);
}

// The text a value enters the row hash as. A blob: "blob:0" when the library gives no bytes,
// else "blob:" and the first 16 hexadecimal digits of the SHA-256 of its bytes, which `blobText`
// appends (now, or as a place the row batch fills in later). Anything else: the library's text
// form, all of its bytes ("" for NULL); a real number: its shortest round-trip text. The value
// is read through its handle rather than the statement's column calls, which look the column up
// and check the connection's error state again on every call.
template <class BlobText>
void appendValueTextWith(std::string& out, sqlite3_stmt* statement, int column, BlobText&& blobText) {
  sqlite3_value* value = sqlite3_column_value(statement, column);
  const int type = sqlite3_value_type(value);
  if (type == SQLITE_BLOB) {
    const void* bytes = sqlite3_value_blob(value);
    const int count = sqlite3_value_bytes(value);
    if (bytes == nullptr) {
      out += "blob:0";
      return;
    }
    out += "blob:";
    blobText(out, bytes, static_cast<std::size_t>(std::max(count, 0)));
    return;
  }
  if (type == SQLITE_INTEGER) {
    // The same decimal text the library would make, without its conversion of the value in place.
    char number[24];
    const auto [end, ec] = std::to_chars(number, number + sizeof number, sqlite3_value_int64(value));
    if (ec == std::errc()) {
      out.append(number, end);
      return;
    }
  }
  if (type == SQLITE_FLOAT) {
    // The shortest text that reads back as the same number: two different reals never share a
    // text, as they can in the library's 15-digit form, and it costs far less to make.
    char number[64];
    const auto [end, ec] = std::to_chars(number, number + sizeof number, sqlite3_value_double(value));
    if (ec == std::errc()) {
      out.append(number, end);
      return;
    }
  }
  const unsigned char* text = sqlite3_value_text(value);
  const int count = sqlite3_value_bytes(value);
  if (text != nullptr && count > 0) out.append(reinterpret_cast<const char*>(text), static_cast<std::size_t>(count));
}

void appendValueText(std::string& out, sqlite3_stmt* statement, int column) {
  appendValueTextWith(out, statement, column, [](std::string& text, const void* bytes, std::size_t count) {
    char hex[16];
    sqlite_internal::hexInto(Sha256::of(bytes, count), hex);
    text.append(hex, sizeof hex);
  });
}

// Rows waiting for their digests: the texts to hash (each row's, and its primary key's when it
// is keyed by one) back to back, hashed a batch at a time so that several texts are hashed side
// by side (Sha256::each). Blobs of up to kDeferredBlob bytes are copied and hashed with the
// batch as well, and their 16 hexadecimal digits written into the texts before those are hashed.
class RowBatch {
 public:
  static constexpr std::size_t kRows = 64;
  // A batch of long values is hashed early, so that it stays small.
  static constexpr std::size_t kBytes = std::size_t{256} << 10;
  static constexpr std::size_t kDeferredBlob = 4096;

  std::string& text() { return text_; }
  void beginText() { start_ = text_.size(); }
  // Ends the text begun last; returns its number within the batch.
  std::size_t endText() {
    texts_.push_back(Span{start_, text_.size() - start_});
    return texts_.size() - 1;
  }

  void appendValue(sqlite3_stmt* statement, int column) {
    appendValueTextWith(text_, statement, column, [this](std::string& text, const void* bytes, std::size_t count) {
      if (count > kDeferredBlob) {
        char hex[16];
        sqlite_internal::hexInto(Sha256::of(bytes, count), hex);
        text.append(hex, sizeof hex);
        return;
      }
      blobs_.push_back(Blob{Span{blobBytes_.size(), count}, text.size()});
      blobBytes_.append(static_cast<const char*>(bytes), count);
      text.append(16, '0');
    });
  }

  bool full(std::size_t rows) const { return rows >= kRows || text_.size() + blobBytes_.size() >= kBytes; }

  // The digests of the batch's texts, in the order they were ended.
  const std::vector<SHA256Digest>& hash() {
    if (!blobs_.empty()) {
      views_.clear();
      for (const Blob& blob : blobs_) views_.emplace_back(blobBytes_.data() + blob.bytes.offset, blob.bytes.size);
      digests_.resize(blobs_.size());
      Sha256::each(views_.data(), digests_.data(), views_.size());
      char hex[16];
      for (std::size_t i = 0; i < blobs_.size(); ++i) {
        sqlite_internal::hexInto(digests_[i], hex);
        std::memcpy(text_.data() + blobs_[i].digitsAt, hex, sizeof hex);
      }
    }
    views_.clear();
    for (const Span& span : texts_) views_.emplace_back(text_.data() + span.offset, span.size);
    digests_.resize(texts_.size());
    Sha256::each(views_.data(), digests_.data(), views_.size());
    return digests_;
  }

  void clear() {
    text_.clear();
    texts_.clear();
    blobBytes_.clear();
    blobs_.clear();
  }

 private:
  struct Span {
    std::size_t offset, size;
  };
  struct Blob {
    Span bytes;
    std::size_t digitsAt;  // where its 16 digits go in the texts
  };

  std::string text_;
  std::size_t start_ = 0;
  std::vector<Span> texts_;
  std::string blobBytes_;
  std::vector<Blob> blobs_;
  std::vector<std::string_view> views_;
  std::vector<SHA256Digest> digests_;
};

// A value of a small result: absent for NULL, the blob text for a blob, else the library's text
// form up to its first NUL ("" when there is none).
std::optional<std::string> queryValue(sqlite3_stmt* statement, int column) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_NULL:
      return std::nullopt;
    case SQLITE_BLOB: {
      std::string text;
      appendValueText(text, statement, column);
      return text;
    }
    default: {
      const unsigned char* text = sqlite3_column_text(statement, column);
      return text == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(text));
    }
  }
}

// Runs a statement with a small result and holds all of its rows. Fails with `failure` when it
// cannot be prepared or a step fails (a damaged page), so no result is ever cut short.
std::vector<QueryRow> query(Statement statement, const std::string& failure) {
  if (!statement.valid()) fail(failure);
  std::vector<QueryRow> rows;
  int rc;
  while ((rc = statement.step()) == SQLITE_ROW) {
    const int count = sqlite3_column_count(statement.get());
    QueryRow row;
    row.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int c = 0; c < count; ++c) row.push_back(queryValue(statement.get(), c));
    rows.push_back(std::move(row));
  }
  if (rc != SQLITE_DONE) failAfterStep(failure);
  return rows;
}

std::vector<QueryRow> query(const Connection& db, std::string_view sql, const std::string& failure) {
  return query(db.prepare(sql), failure);
}

std::string valueOr(const QueryRow& row, std::size_t index, std::string fallback) {
  return index < row.size() && row[index] ? *row[index] : fallback;
}

// A decimal 64-bit signed integer: an optional "+" or "-", then one or more ASCII digits and
// nothing else, within range.
std::optional<std::int64_t> parseInteger(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

struct ColumnInfo {
  std::string name;
  std::string declaredType;
  bool hidden = false;
  int primaryKeyPosition = 0;  // 1-based within the primary key, 0 when not part of it
};

// Every column, hidden and generated ones included. The table name is bound, never spliced in.
std::vector<ColumnInfo> columnInfo(const Connection& db, const std::string& table) {
  Statement statement = db.prepare("SELECT name, type, hidden, pk FROM pragma_table_xinfo(?1, 'main')");
  if (!statement.valid() || !statement.bindText(1, table)) fail(kQueryFailed);
  std::vector<ColumnInfo> columns;
  for (const QueryRow& row : query(std::move(statement), kQueryFailed)) {
    if (row.size() < 4 || !row[0]) continue;
    ColumnInfo info;
    info.name = *row[0];
    info.declaredType = valueOr(row, 1, "");
    info.hidden = valueOr(row, 2, "0") != "0";
    info.primaryKeyPosition = static_cast<int>(parseInteger(valueOr(row, 3, "0")).value_or(0));
    columns.push_back(std::move(info));
  }
  return columns;
}

// How the row scan reaches a row's key: the SQL of the leading key columns and their number. A
// positional access selects the table's columns alone (ordered by `sql` when that is set) and keys
// each row by its place in the scan.
struct KeyAccess {
  std::string sql;  // "_rowid_" or a list of quoted columns
  int columns = 1;
  bool primaryKey = false;
  bool positional = false;
};

// The ways to reach a row's key, best first: the row id under the first of rowid, oid and
// _rowid_ that no column takes (or under its INTEGER PRIMARY KEY column when all three are taken),
// then the primary key. A WITHOUT ROWID table has no row id, so its first way fails to prepare and
// the primary key serves.
std::vector<KeyAccess> keyAccesses(const std::vector<ColumnInfo>& columns) {
  std::vector<const ColumnInfo*> primaryKey;
  for (const ColumnInfo& c : columns) {
    if (c.primaryKeyPosition > 0) primaryKey.push_back(&c);
  }
  std::sort(primaryKey.begin(), primaryKey.end(),
            [](const ColumnInfo* a, const ColumnInfo* b) { return a->primaryKeyPosition < b->primaryKeyPosition; });
  std::vector<KeyAccess> accesses;
  for (const char* alias : {"rowid", "oid", "_rowid_"}) {
    const bool taken = std::any_of(columns.begin(), columns.end(),
                                   [&](const ColumnInfo& c) { return equalsIgnoringASCIICase(c.name, alias); });
    if (!taken) {
      accesses.push_back(KeyAccess{alias, 1, false});
      break;
    }
  }
  if (accesses.empty() && primaryKey.size() == 1 && equalsIgnoringASCIICase(primaryKey.front()->declaredType, "integer")) {
    accesses.push_back(KeyAccess{SQLiteReader::quoteIdentifier(primaryKey.front()->name), 1, false});
  }
  if (!primaryKey.empty()) {
    KeyAccess access{"", static_cast<int>(primaryKey.size()), true};
    for (std::size_t i = 0; i < primaryKey.size(); ++i) {
      if (i > 0) access.sql += ", ";
      access.sql += SQLiteReader::quoteIdentifier(primaryKey[i]->name);
    }
    accesses.push_back(std::move(access));
  }
  // Last, the columns alone: for a table whose row id every alias hides and that has no primary
  // key, and for one of the most columns the library allows, where one more result column (the
  // key) cannot be asked for. Rows are then keyed by their place in key order when a key can
  // still order them, else in the scan's own (storage) order.
  const std::size_t keyed = accesses.size();
  for (std::size_t i = 0; i < keyed; ++i) accesses.push_back(KeyAccess{accesses[i].sql, 0, false, true});
  accesses.push_back(KeyAccess{"", 0, false, true});
  return accesses;
}

// `rowBound` is at least the number of rows any one table of the file can hold; it sizes the
// row arrays once, so they are neither copied as they grow nor larger than the file allows.
DatabaseModel::TableModel readTable(const Connection& db, const std::string& name, std::string normalizedSQL,
                                    std::int64_t rowBound) {
  DatabaseModel::TableModel table;
  table.name = name;
  table.normalizedSQL = std::move(normalizedSQL);
  const std::string quoted = "\"main\"." + SQLiteReader::quoteIdentifier(name);

  // A virtual table runs its module's code when it is queried, even for its columns.
  if (table.normalizedSQL.starts_with("create virtual table")) {
    table.isVirtual = true;
    table.rowHashes.emplace(false);
    table.aggregate = Sha256::of(nullptr, 0);
    return table;
  }

  const std::vector<ColumnInfo> columns = columnInfo(db, name);
  for (const ColumnInfo& c : columns) {
    if (!c.hidden) table.columns.push_back(c.name);
  }

  const std::string cannotRead = "Cannot read table " + name;
  Statement scan;
  std::optional<KeyAccess> key;
  for (KeyAccess& access : keyAccesses(columns)) {
    if (access.positional) {
      scan = db.prepare("SELECT * FROM " + quoted + (access.sql.empty() ? "" : " ORDER BY " + access.sql));
    } else {
      scan = db.prepare("SELECT " + access.sql + ", * FROM " + quoted + " ORDER BY " + access.sql);
    }
    if (scan.valid()) {
      key = std::move(access);
      break;
    }
  }
  if (!key) fail(cannotRead);
  table.keyedByPrimaryKey = key->primaryKey;
  table.keyedByPosition = key->positional;

  // The scan counts the rows itself: a separate COUNT(*) would read the table (or its smallest
  // index) a second time. Rows are kept until the count passes the limit, then let go. Kept rows
  // keyed by row id are in scan order, so their aggregate can wait until it is asked for (it
  // costs a fourth of the hashing); passing the limit folds the kept rows into it first.
  RowDigests rows(key->primaryKey);
  bool keepRows = true;
  bool streamAggregate = key->primaryKey;
  std::int64_t rowCount = 0;
  rows.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(rowBound, 0, SQLiteReader::rowScanLimit)));
  Sha256 aggregateSha;
  char hex[64];

  // One entry a row of the batch: its row id, or the number of its key's text (its own text
  // follows that of its key).
  struct PendingRow {
    std::int64_t rowID = 0;
    std::size_t text = 0;
    bool keyed = false;
  };
  RowBatch batch;
  std::vector<PendingRow> pending;
  pending.reserve(RowBatch::kRows);
  std::int64_t scanned = 0;
  auto takeBatch = [&] {
    const std::vector<SHA256Digest>& digests = batch.hash();
    for (const PendingRow& row : pending) {
      const SHA256Digest& hash = digests[row.keyed ? row.text + 1 : row.text];
      ++rowCount;
      if (keepRows && rowCount > SQLiteReader::rowScanLimit) {
        if (!streamAggregate) {
          for (const SHA256Digest& kept : rows.hashes()) {
            sqlite_internal::hexInto(kept, hex);
            aggregateSha.update(hex, sizeof hex);
          }
          streamAggregate = true;
        }
        keepRows = false;
        rows = RowDigests(key->primaryKey);
      }
      if (streamAggregate) {
        sqlite_internal::hexInto(hash, hex);
        aggregateSha.update(hex, sizeof hex);
      }
      if (!keepRows) continue;
      if (key->primaryKey) {
        rows.append(digests[row.text], hash);
      } else {
        rows.append(row.rowID, hash);
      }
    }
    batch.clear();
    pending.clear();
  };

  sqlite3_stmt* statement = scan.get();
  const std::stop_token stop = currentStopToken();
  int rc;
  while (true) {
    checkCancellation(stop);
    rc = scan.step();
    if (rc != SQLITE_ROW) break;
    ++scanned;
    PendingRow row;
    std::string& text = batch.text();
    if (key->primaryKey && scanned <= SQLiteReader::rowScanLimit) {
      // A primary key enters its digest value by value, each with its type, so that distinct
      // keys (5 and '5' in a column without affinity) stay distinct. Past the limit no row is
      // kept, so no key is needed.
      batch.beginText();
      for (int c = 0; c < key->columns; ++c) {
        text.push_back(static_cast<char>('0' + sqlite3_column_type(statement, c)));
        batch.appendValue(statement, c);
        text.push_back(kRowSeparator);
      }
      row.text = batch.endText();
      row.keyed = true;
    } else if (key->positional) {
      row.rowID = scanned;
    } else if (!key->primaryKey) {
      row.rowID = static_cast<std::int64_t>(sqlite3_column_int64(statement, 0));
    }
    batch.beginText();
    const int columnCount = sqlite3_column_count(statement);
    for (int c = key->columns; c < columnCount; ++c) {
      // Each value enters with its storage class: INTEGER 1 and REAL 1.0 share the text "1", as
      // do the text '5' and the integer 5, yet they are different values.
      text.push_back(static_cast<char>('0' + sqlite3_column_type(statement, c)));
      batch.appendValue(statement, c);
      text.push_back(kRowSeparator);
    }
    const std::size_t own = batch.endText();
    if (!row.keyed) row.text = own;
    pending.push_back(row);
    if (batch.full(pending.size())) takeBatch();
  }
  if (rc != SQLITE_DONE) failAfterStep(cannotRead);
  takeBatch();
  table.aggregateStreamed = streamAggregate;
  if (streamAggregate) table.aggregate = aggregateSha.finish();
  table.rowCount = rowCount;
  if (keepRows) {
    rows.sortByKey();
    rows.shrinkToFit();
    table.rowHashes = std::move(rows);
  }
  return table;
}

}  // namespace

void RowDigests::reserve(std::size_t n) {
  if (byPrimaryKey_) {
    keyDigests_.reserve(n);
  } else {
    rowIDs_.reserve(n);
  }
  hashes_.reserve(n);
}

void RowDigests::shrinkToFit() {
  // Only worth a copy when most of the room is unused.
  if (hashes_.capacity() / 2 <= hashes_.size()) return;
  rowIDs_.shrink_to_fit();
  keyDigests_.shrink_to_fit();
  hashes_.shrink_to_fit();
}

void RowDigests::append(std::int64_t rowID, const SHA256Digest& hash) {
  rowIDs_.push_back(rowID);
  hashes_.push_back(hash);
}

void RowDigests::append(const SHA256Digest& keyDigest, const SHA256Digest& hash) {
  keyDigests_.push_back(keyDigest);
  hashes_.push_back(hash);
}

void RowDigests::sortByKey() {
  // Row ids arrive in order, so the common case is checked on the keys themselves, without the
  // permutation below: on a large table that array is megabytes of fresh memory to fault in.
  if (byPrimaryKey_ ? std::is_sorted(keyDigests_.begin(), keyDigests_.end())
                    : std::is_sorted(rowIDs_.begin(), rowIDs_.end())) {
    return;
  }
  const std::size_t n = size();
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  auto keyLess = [this](std::size_t a, std::size_t b) {
    return byPrimaryKey_ ? keyDigests_[a] < keyDigests_[b] : rowIDs_[a] < rowIDs_[b];
  };
  std::stable_sort(order.begin(), order.end(), keyLess);
  Array<SHA256Digest> hashes;
  hashes.reserve(n);
  for (std::size_t i : order) hashes.push_back(hashes_[i]);
  hashes_ = std::move(hashes);
  if (byPrimaryKey_) {
    Array<SHA256Digest> keys;
    keys.reserve(n);
    for (std::size_t i : order) keys.push_back(keyDigests_[i]);
    keyDigests_ = std::move(keys);
  } else {
    Array<std::int64_t> keys;
    keys.reserve(n);
    for (std::size_t i : order) keys.push_back(rowIDs_[i]);
    rowIDs_ = std::move(keys);
  }
}

const SHA256Digest* RowDigests::find(const RowKey& key) const {
  std::size_t index = 0;
  if (const auto* rowID = std::get_if<std::int64_t>(&key)) {
    if (byPrimaryKey_) return nullptr;
    const auto it = std::lower_bound(rowIDs_.begin(), rowIDs_.end(), *rowID);
    if (it == rowIDs_.end() || *it != *rowID) return nullptr;
    index = static_cast<std::size_t>(it - rowIDs_.begin());
  } else {
    const auto& digest = std::get<SHA256Digest>(key);
    if (!byPrimaryKey_) return nullptr;
    const auto it = std::lower_bound(keyDigests_.begin(), keyDigests_.end(), digest);
    if (it == keyDigests_.end() || *it != digest) return nullptr;
    index = static_cast<std::size_t>(it - keyDigests_.begin());
  }
  return &hashes_[index];
}

SHA256Digest DatabaseModel::TableModel::aggregateDigest() const {
  if (aggregateStreamed || !rowHashes) return aggregate;
  Sha256 sha;
  char hex[64];
  for (const SHA256Digest& hash : rowHashes->hashes()) {
    sqlite_internal::hexInto(hash, hex);
    sha.update(hex, sizeof hex);
  }
  return sha.finish();
}

std::optional<std::string> DatabaseModel::TableModel::rowHash(const RowKey& key) const {
  if (!rowHashes) return std::nullopt;
  const SHA256Digest* hash = rowHashes->find(key);
  if (hash == nullptr) return std::nullopt;
  return FileHasher::hex(*hash);
}

std::string SQLiteReader::normalizeSQL(std::string_view sql) {
  std::string joined;
  joined.reserve(sql.size());
  bool pendingSpace = false;
  std::string_view rest = sql;
  while (!rest.empty()) {
    const unicode::DecodedScalar scalar = unicode::decodeScalar(rest);
    const std::string_view bytes = rest.substr(0, scalar.length);
    rest.remove_prefix(scalar.length);
    if (scalar.valid && unicode::isInWhitespacesAndNewlines(scalar.scalar)) {
      pendingSpace = !joined.empty();
      continue;
    }
    if (pendingSpace) joined.push_back(' ');
    pendingSpace = false;
    joined.append(bytes);
  }
  return unicode::lowercased(joined);
}

std::string SQLiteReader::quoteIdentifier(std::string_view name) {
  std::string quoted;
  quoted.reserve(name.size() + 2);
  quoted.push_back('"');
  for (char c : name) {
    if (c == '"') quoted.push_back('"');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return quoted;
}

DatabaseModel SQLiteReader::read(const std::filesystem::path& url) const {
  checkCancellation();
  // Opened here, without waiting, and checked, then handed to the library open: reading anything
  // but a regular file could wait forever (a FIFO) or read a device, and the library, given the
  // name, would open whatever is there by the time it looks.
  const sqlite_internal::OpenFile database = sqlite_internal::openForReading(url);
  if (!sqlite_internal::isRegularFile(database)) fail(kNotReadable);
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::canonical(url, ec);
  if (ec) fail(kNotReadable);

  // A write-ahead log is read from a private copy, so its committed transactions are seen; a
  // rollback journal left by a writer that stopped mid-transaction is applied to a private copy,
  // so its uncommitted changes are undone as the library would undo them. The library rolls a
  // journal back only through a connection that may write, which is why that copy alone is opened
  // for writing; the user's files are never opened so. A connection to a copy reaches no file
  // outside the copy's folder, whatever the journal names. A log that cannot be read fails the
  // read (naming it) rather than being taken for absent; a file whose header is no log's is none.
  // Either log's name holding anything but a regular file (a FIFO, a device, a folder) fails the
  // read at once, naming it: the library cannot use that database, and what such a thing holds is
  // unknown, so it is neither waited on nor taken for an absent log.
  // The copy is made from the database opened above and the log as it was found.
  using Companion = sqlite_internal::PrivateCopy::Companion;
  const std::string walPath = real.native() + "-wal";
  const std::string journalPath = real.native() + "-journal";
  const auto wal = sqlite_internal::findLogBeside(real, Companion::writeAheadLog);
  if (wal.notRegularFile) sqlite_internal::refuseLogNotRegularFile(walPath);
  const auto journal = sqlite_internal::findLogBeside(real, Companion::rollbackJournal);
  if (journal.notRegularFile) sqlite_internal::refuseLogNotRegularFile(journalPath);
  std::optional<sqlite_internal::PrivateCopy> copy;
  bool rollBack = false;
  if (wal.present) {
    copy.emplace(real, database, walPath, wal.file, Companion::writeAheadLog);
  } else if (journal.present) {
    copy.emplace(real, database, journalPath, journal.file, Companion::rollbackJournal);
    rollBack = true;
  }
  const Connection db = copy ? Connection::openPrivateCopy(*copy, rollBack) : Connection::open(database, real);

  // Only the library's own entries are left out: names that begin with "sqlite_", which it
  // reserves in any letter case. A user table such as "SQLiteData" stays.
  const auto schema =
      query(db, "SELECT type, name, sql FROM \"main\".sqlite_master WHERE name NOT LIKE 'sqlite\\_%' ESCAPE '\\'",
            kNotReadable);
  // Every row takes at least four bytes of a page (its cell pointer, lengths and row id), so the
  // file's size bounds the rows of each table.
  std::int64_t rowBound = SQLiteReader::rowScanLimit;
  try {
    const auto pages = query(db, "PRAGMA page_count", kQueryFailed);
    const auto pageSize = query(db, "PRAGMA page_size", kQueryFailed);
    const std::optional<std::int64_t> count = parseInteger(pages.empty() ? "" : valueOr(pages.front(), 0, ""));
    const std::optional<std::int64_t> size = parseInteger(pageSize.empty() ? "" : valueOr(pageSize.front(), 0, ""));
    if (count && size && *count >= 0 && *size > 0 && *count <= std::numeric_limits<std::int64_t>::max() / *size) {
      rowBound = *count * *size / 4;
    }
  } catch (const DrevalonError&) {
    // Only a sizing hint: without it the arrays are sized for the row limit.
  }

  DatabaseModel model;
  for (const QueryRow& row : schema) {
    const std::string type = valueOr(row, 0, "");
    const std::string name = valueOr(row, 1, "");
    std::string normalized = normalizeSQL(valueOr(row, 2, ""));
    if (type == "table") {
      model.tables.insert_or_assign(name, readTable(db, name, std::move(normalized), rowBound));
    } else if (type == "index") {
      model.indexes.insert_or_assign(name, std::move(normalized));
    } else if (type == "trigger") {
      model.triggers.insert_or_assign(name, std::move(normalized));
    } else if (type == "view") {
      model.views.insert_or_assign(name, std::move(normalized));
    }
  }

  // The user version lives in the file header; a failure to read it counts as 0.
  try {
    const auto version = query(db, "PRAGMA user_version", kQueryFailed);
    model.userVersion = parseInteger(version.empty() ? "0" : valueOr(version.front(), 0, "0")).value_or(0);
  } catch (const DrevalonError&) {
    model.userVersion = 0;
  }
  return model;
}

}  // namespace drevalon

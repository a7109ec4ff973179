#include "sqlite/sqlite_comparator.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <unordered_set>

#include "core/change_record.h"
#include "core/drevalon_error.h"
#include "core/item_inspector.h"
#include "core/security_scoped_access.h"
#include "platform/cancellation.h"
#include "platform/task_group.h"
#include "platform/unicode.h"
#include "sqlite/internal/connection.h"
#include "sqlite/internal/sqlite_bundle.h"
#include "sqlite/sqlite_change.h"

namespace drevalon {

namespace {

using Header = std::array<std::uint8_t, 16>;

// Up to 16 leading bytes of a regular file; nullopt when it cannot be opened or is something else
// (a FIFO would block a plain read, a device could be endless).
std::optional<std::vector<std::uint8_t>> readLeadingBytes(const std::filesystem::path& url) {
  const int fd = ::open(url.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::vector<std::uint8_t>> bytes;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    bytes.emplace(16);
    std::size_t used = 0;
    while (used < bytes->size()) {
      const ssize_t got = ::read(fd, bytes->data() + used, bytes->size() - used);
      if (got <= 0) break;  // the end, or a failed read, which yields the bytes so far
      used += static_cast<std::size_t>(got);
    }
    bytes->resize(used);
  }
  ::close(fd);
  return bytes;
}

bool beginsWithHeader(const ComparisonItem& item) {
  std::optional<std::vector<std::uint8_t>> leading;
  if (const auto* memory = item.source().asInMemory()) {
    leading.emplace(memory->data.begin(), memory->data.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(16, memory->data.size())));
  } else {
    try {
      leading = withSecurityScopedAccess(item, [](const std::filesystem::path& url) { return readLeadingBytes(url); });
    } catch (const std::exception&) {
      return false;
    }
  }
  const Header& header = SQLiteComparator::sqliteHeader();
  return leading && std::equal(leading->begin(), leading->end(), header.begin(), header.end());
}

// Whether the database is more than its main file: a log beside it that the reader applies (a
// write-ahead log) or rolls back (a hot journal). The log lies beside the real file, as the reader
// looks for it; a side whose place cannot be resolved, or whose log's name holds anything but a
// regular file, counts as having one, so that the reader, which names the side when it fails,
// decides.
bool hasLogBeside(const ComparisonItem& item) {
  if (item.source().asInMemory()) return false;
  try {
    return withSecurityScopedAccess(item, [](const std::filesystem::path& url) {
      std::error_code ec;
      const std::filesystem::path real = std::filesystem::canonical(url, ec);
      if (ec) return true;
      return sqlite_internal::hasPendingWriteAheadLog(real) || sqlite_internal::hasRollbackJournal(real);
    });
  } catch (const std::exception&) {
    return true;
  }
}

// Names of one side keyed by their NFC form (later raw names win a clash), in ascending order.
template <class Value>
std::map<std::string, const Value*> byCanonicalName(const std::map<std::string, Value>& entries) {
  std::map<std::string, const Value*> out;
  for (const auto& [name, value] : entries) out.insert_or_assign(unicode::nfc(unicode::sanitizeUTF8(name)), &value);
  return out;
}

// The entries of `of` whose canonical form is not among `others`, in `of`'s order.
std::vector<std::string> missingFrom(const std::vector<std::string>& of, const std::vector<std::string>& others) {
  std::unordered_set<std::string> present;
  for (const std::string& name : others) present.insert(unicode::nfc(unicode::sanitizeUTF8(name)));
  std::vector<std::string> out;
  for (const std::string& name : of) {
    if (!present.count(unicode::nfc(unicode::sanitizeUTF8(name)))) out.push_back(name);
  }
  return out;
}

struct RowCounts {
  std::int64_t inserted = 0, deleted = 0, updated = 0;
};

// One pass over both key-ordered key lists; equal keys pair off one to one.
template <class Keys>
RowCounts mergeRows(const Keys& keysA, const RowDigests& a, const Keys& keysB, const RowDigests& b) {
  RowCounts counts;
  std::size_t i = 0, j = 0;
  while (i < keysA.size() && j < keysB.size()) {
    if (keysA[i] < keysB[j]) {
      ++counts.deleted;
      ++i;
    } else if (keysB[j] < keysA[i]) {
      ++counts.inserted;
      ++j;
    } else {
      if (a.hash(i) != b.hash(j)) ++counts.updated;
      ++i;
      ++j;
    }
  }
  counts.deleted += static_cast<std::int64_t>(keysA.size() - i);
  counts.inserted += static_cast<std::int64_t>(keysB.size() - j);
  return counts;
}

// The schema objects of one kind (indexes, triggers or views), each a map from name to normalised
// SQL: those of one side only, then those on both whose SQL differs, each group in name order.
template <class Record>
void compareObjects(const std::map<std::string, std::string>& before, const std::map<std::string, std::string>& after,
                    ChangeCollector& changes) {
  // Each object by the NFC form of its name (a later raw name wins a clash), in ascending order.
  using Entry = const std::pair<const std::string, std::string>*;
  const auto canonical = [](const std::map<std::string, std::string>& entries) {
    std::map<std::string, Entry> out;
    for (const auto& entry : entries) out.insert_or_assign(unicode::nfc(unicode::sanitizeUTF8(entry.first)), &entry);
    return out;
  };
  const auto a = canonical(before);
  const auto b = canonical(after);
  for (const auto& [key, entry] : a) {
    if (!b.count(key)) changes.append(Record(entry->first, SQLObjectChange::removed));
  }
  for (const auto& [key, entry] : b) {
    if (!a.count(key)) changes.append(Record(entry->first, SQLObjectChange::added));
  }
  for (const auto& [key, entry] : a) {
    const auto found = b.find(key);
    if (found != b.end() && !unicode::canonicallyEqual(found->second->second, entry->second)) {
      changes.append(Record(found->second->first, SQLObjectChange::changed, entry->second, found->second->second));
    }
  }
}

RowCounts compareRows(const RowDigests& before, const RowDigests& after) {
  if (before.byPrimaryKey() != after.byPrimaryKey()) {
    // Keys of different kinds never match: every row is gone and every row is new.
    return RowCounts{static_cast<std::int64_t>(after.size()), static_cast<std::int64_t>(before.size()), 0};
  }
  if (before.byPrimaryKey()) return mergeRows(before.keyDigests(), before, after.keyDigests(), after);
  return mergeRows(before.rowIDs(), before, after.rowIDs(), after);
}

}  // namespace

const ComparatorID& SQLiteComparator::staticID() {
  static const ComparatorID id("sqlite");
  return id;
}

const std::array<std::uint8_t, 16>& SQLiteComparator::sqliteHeader() {
  static const Header header{'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', 0};
  return header;
}

SQLiteComparator::SQLiteComparator() : descriptor_{staticID(), {UTType::data(), UTType::database()}, 5} {}

MatchConfidence SQLiteComparator::confidence(const ComparisonPair& pair) const {
  if (!beginsWithHeader(pair.a)) return MatchConfidence::no;
  if (!beginsWithHeader(pair.b)) return MatchConfidence::no;
  return MatchConfidence::specialized;
}

bool SQLiteComparator::equalBytesSettle(const ComparisonPair& pair) const {
  return !hasLogBeside(pair.a) && !hasLogBeside(pair.b);
}

SQLiteComparator::ModelComparison SQLiteComparator::compareModels(const DatabaseModel& before,
                                                                  const DatabaseModel& after, std::size_t changeLimit) {
  ChangeCollector changes(changeLimit);
  bool inexact = false;

  if (before.userVersion != after.userVersion) changes.append(SQLUserVersionChanged(before.userVersion, after.userVersion));

  const auto tablesA = byCanonicalName(before.tables);
  const auto tablesB = byCanonicalName(after.tables);
  for (const auto& [key, table] : tablesA) {
    if (!tablesB.count(key)) changes.append(SQLTableRemoved(table->name));
  }
  for (const auto& [key, table] : tablesB) {
    if (!tablesA.count(key)) changes.append(SQLTableAdded(table->name));
  }
  // Each schema object is compared by its stored SQL: an index, trigger or view that keeps its
  // name but changes its definition is a change of that object.
  compareObjects<SQLIndexChanged>(before.indexes, after.indexes, changes);
  compareObjects<SQLTriggerChanged>(before.triggers, after.triggers, changes);
  compareObjects<SQLViewChanged>(before.views, after.views, changes);

  for (const auto& [key, a] : tablesA) {
    const auto found = tablesB.find(key);
    if (found == tablesB.end()) continue;
    checkCancellation();
    const DatabaseModel::TableModel& b = *found->second;
    std::vector<std::string> added = missingFrom(b.columns, a->columns);
    std::vector<std::string> removed = missingFrom(a->columns, b.columns);
    if (!added.empty() || !removed.empty()) {
      changes.append(SQLColumnsChanged(a->name, std::move(added), std::move(removed)));
    } else if (!unicode::canonicallyEqual(a->normalizedSQL, b.normalizedSQL)) {
      // The same column names, yet another definition: a declared type, a constraint, the order.
      changes.append(SQLTableDefinitionChanged(a->name, a->normalizedSQL, b.normalizedSQL));
    }

    if (a->rowHashes && b.rowHashes && a->keyedByPosition != b.keyedByPosition) {
      // Positions and row ids are different keys: every row is gone and every row is new.
      changes.append(SQLRowsChanged(a->name, static_cast<std::int64_t>(b.rowHashes->size()),
                                    static_cast<std::int64_t>(a->rowHashes->size()), 0, true));
    } else if (a->rowHashes && b.rowHashes) {
      const RowCounts counts = compareRows(*a->rowHashes, *b.rowHashes);
      if (counts.inserted + counts.deleted + counts.updated >= 1) {
        changes.append(SQLRowsChanged(a->name, counts.inserted, counts.deleted, counts.updated, true));
      }
    } else if (a->aggregateDigest() != b.aggregateDigest()) {
      changes.append(SQLRowsChanged::inexact(a->name, a->rowCount, b.rowCount));
      inexact = true;
    }
  }
  ModelComparison out;
  out.truncated = inexact || changes.truncated();
  out.dropped = changes.dropped();
  out.changes = changes.take();
  return out;
}

CompareResult SQLiteComparator::compare(const ComparisonPair& pair, const ComparisonContext& context) const {
  const auto start = std::chrono::steady_clock::now();
  context.progress(sqlite_bundle::resource("sqlite.progress.reading", "Reading databases\u2026"));

  // Declared before the group, so the group (which stops and joins its children when it is left
  // by an error) is gone before the slots the children write into.
  std::optional<ItemSummary> summaryA, summaryB;
  std::optional<DatabaseModel> before, after;
  {
    TaskGroup<void> group;
    const SQLiteReader reader;
    // A failure names the side and the file, so the person knows which of the two is at fault.
    auto read = [&reader](const ComparisonItem& item, std::optional<DatabaseModel>& into, bool before) {
      into = withSecurityScopedAccess(item, [&reader, before](const std::filesystem::path& url) {
        try {
          return reader.read(url);
        } catch (const DrevalonError& error) {
          if (error.kind() != DrevalonError::Kind::unreadableItem) throw;
          const std::string file = unicode::sanitizeUTF8(url.string());
          throw DrevalonError::unreadableItem(drevalonLocalized(
              before ? sqlite_bundle::resource("sqlite.failure.before", "The Before database “%@” cannot be read: %@",
                                               {file, error.reason()})
                     : sqlite_bundle::resource("sqlite.failure.after", "The After database “%@” cannot be read: %@",
                                               {file, error.reason()})));
        }
      });
    };
    // The two reads are independent files; reading them at once halves the wait. Awaiting the
    // Before side first keeps its failure the one reported when both fail.
    const std::size_t readA = group.add([&](std::stop_token) { read(pair.a, before, true); });
    const std::size_t readB = group.add([&](std::stop_token) { read(pair.b, after, false); });
    const std::size_t summaryATask = group.add([&](std::stop_token) { summaryA = ItemInspector::summary(pair.a); });
    const std::size_t summaryBTask = group.add([&](std::stop_token) { summaryB = ItemInspector::summary(pair.b); });
    group.await(readA);
    group.await(readB);
    group.await(summaryATask);
    group.await(summaryBTask);
    group.awaitAll();
  }
  checkCancellation();

  context.progress(sqlite_bundle::resource("sqlite.progress.rows", "Comparing rows\u2026"));
  ModelComparison comparison = compareModels(*before, *after);

  CompareResult result;
  result.comparatorID = staticID();
  result.items = ItemPairSummary{std::move(*summaryA), std::move(*summaryB)};
  result.identical = comparison.changes.empty() && !comparison.truncated;
  if (result.identical) {
    // The files' bytes were not compared, only what they hold; two files of different sizes are
    // surely stored differently.
    const auto& sizeA = result.items.a.byteSize;
    const auto& sizeB = result.items.b.byteSize;
    result.identicalBasis =
        sizeA && sizeB && *sizeA != *sizeB
            ? sqlite_bundle::resource("sqlite.why.identicalStoredDifferently",
                                      "The schema and every table's rows match; the files differ only in how the "
                                      "database is stored.")
            : sqlite_bundle::resource("sqlite.why.identical", "The schema and every table's rows match.");
  }
  result.changes = std::move(comparison.changes);
  result.truncated = comparison.truncated;
  result.dropped = std::move(comparison.dropped);
  result.elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
  return result;
}

}  // namespace drevalon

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
#include "core/item_inspector.h"
#include "core/security_scoped_access.h"
#include "platform/cancellation.h"
#include "platform/task_group.h"
#include "platform/unicode.h"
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

// Names of one side keyed by their NFC form (later raw names win a clash), in ascending order.
template <class Value>
std::map<std::string, const Value*> byCanonicalName(const std::map<std::string, Value>& entries) {
  std::map<std::string, const Value*> out;
  for (const auto& [name, value] : entries) out.insert_or_assign(unicode::nfc(unicode::sanitizeUTF8(name)), &value);
  return out;
}

template <class Value>
std::map<std::string, std::string> canonicalNames(const std::map<std::string, Value>& entries) {
  std::map<std::string, std::string> out;
  for (const auto& [name, value] : entries) out.insert_or_assign(unicode::nfc(unicode::sanitizeUTF8(name)), name);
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

SQLiteComparator::ModelComparison SQLiteComparator::compareModels(const DatabaseModel& before,
                                                                  const DatabaseModel& after) {
  ChangeCollector changes;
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
  const auto indexesA = canonicalNames(before.indexes);
  const auto indexesB = canonicalNames(after.indexes);
  for (const auto& [key, name] : indexesA) {
    if (!indexesB.count(key)) changes.append(SQLIndexChanged(name, false));
  }
  for (const auto& [key, name] : indexesB) {
    if (!indexesA.count(key)) changes.append(SQLIndexChanged(name, true));
  }

  for (const auto& [key, a] : tablesA) {
    const auto found = tablesB.find(key);
    if (found == tablesB.end()) continue;
    checkCancellation();
    const DatabaseModel::TableModel& b = *found->second;
    std::vector<std::string> added = missingFrom(b.columns, a->columns);
    std::vector<std::string> removed = missingFrom(a->columns, b.columns);
    if (!added.empty() || !removed.empty()) changes.append(SQLColumnsChanged(a->name, std::move(added), std::move(removed)));

    if (a->rowHashes && b.rowHashes) {
      const RowCounts counts = compareRows(*a->rowHashes, *b.rowHashes);
      if (counts.inserted + counts.deleted + counts.updated >= 1) {
        changes.append(SQLRowsChanged(a->name, counts.inserted, counts.deleted, counts.updated, true));
      }
    } else if (a->aggregateDigest() != b.aggregateDigest()) {
      changes.append(SQLRowsChanged(a->name, std::max<std::int64_t>(b.rowCount - a->rowCount, 0),
                                    std::max<std::int64_t>(a->rowCount - b.rowCount, 0), 0, false));
      inexact = true;
    }
  }
  return ModelComparison{changes.take(), inexact || changes.truncated()};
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
    auto read = [&reader](const ComparisonItem& item, std::optional<DatabaseModel>& into) {
      into = withSecurityScopedAccess(item, [&reader](const std::filesystem::path& url) { return reader.read(url); });
    };
    // The two reads are independent files; reading them at once halves the wait. Awaiting the
    // Before side first keeps its failure the one reported when both fail.
    const std::size_t readA = group.add([&](std::stop_token) { read(pair.a, before); });
    const std::size_t readB = group.add([&](std::stop_token) { read(pair.b, after); });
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
  result.identical = comparison.changes.empty();
  result.changes = std::move(comparison.changes);
  result.truncated = comparison.truncated;
  result.elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
  return result;
}

}  // namespace drevalon

// SQLiteComparator: compares two SQLite databases by schema (tables, columns, index names), user
// version and the rows of the tables both have.
//
//   SQLiteComparator sqlite;   // id "sqlite", types [public.data, public.database], priority 5
//   sqlite.confidence(pair);   // specialized when both begin with "SQLite format 3\0", else no
//   CompareResult r = sqlite.compare(pair, context);
//
// Changes come in this order: the user version, removed tables, added tables, then indexes,
// triggers and views (each: removed, added, then those whose stored SQL differs, names in
// ascending order), then per common table in name order its columns (or, when the column names
// are the same, its definition) and its rows. Rows of tables read row by row are matched by key (row id or primary key) and counted
// exactly. A table above the reader's row limit on either side is compared by its streamed digest:
// when the digests differ the rows change is inexact (counts are the difference of the row counts)
// and the result is truncated. Names compare by canonical equivalence, letter case counts.
// An identical result says what was equal (the schema and rows), not that the files' bytes are.
// A read that fails names the side and the file.
//
// Both databases are read at once on two threads while the item summaries are read beside them;
// the first failure in the order before, after, summary of before, summary of after is the one
// reported, after the rest have been stopped and joined.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/change_record.h"
#include "core/comparator.h"
#include "sqlite/sqlite_reader.h"

namespace drevalon {

class SQLiteComparator final : public FormatComparator {
 public:
  // "sqlite".
  static const ComparatorID& staticID();
  // The 16 bytes every SQLite database begins with: "SQLite format 3" and a zero byte.
  static const std::array<std::uint8_t, 16>& sqliteHeader();

  SQLiteComparator();

  const ComparatorDescriptor& descriptor() const override { return descriptor_; }
  // Reads at most 16 bytes of each item (a file that cannot be opened, or is no regular file, gives
  // no); never fails.
  MatchConfidence confidence(const ComparisonPair& pair) const override;
  // Reports "sqlite.progress.reading" and then "sqlite.progress.rows", no partial changes.
  CompareResult compare(const ComparisonPair& pair, const ComparisonContext& context) const override;
  // False when either side has a write-ahead log holding data or a hot rollback journal beside it:
  // the database is then more (or less) than its main file, so equal main files settle nothing.
  bool equalBytesSettle(const ComparisonPair& pair) const override;

  // The comparing half on two models already read: the changes in order and whether any rows
  // change is inexact. Past `changeLimit` kept changes the rest are counted in `dropped`.
  struct ModelComparison {
    std::vector<AnyChange> changes;
    bool truncated = false;
    std::vector<DroppedChanges> dropped;  // counted past the cap on kept changes
  };
  static ModelComparison compareModels(const DatabaseModel& before, const DatabaseModel& after,
                                       std::size_t changeLimit = kMaximumChangeCount);

 private:
  ComparatorDescriptor descriptor_;
};

}  // namespace drevalon

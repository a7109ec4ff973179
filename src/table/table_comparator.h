// TableComparator: compares two comma-, semicolon- or tab-separated files as tables.
//
// Reports, in this order: a change of the field delimiter; columns removed, then added (by header
// name); then the row changes. When a column common to both headers identifies the rows (its
// values repeat on neither side), rows are matched by that key regardless of their order and
// changed cells are listed per row; otherwise whole rows are aligned by position with a sequence
// diff and reported as removed and added ("#3" is the third data row of its side). The result
// carries a TableDiffPayload with one entry per row change.
//
//   TableComparator table;                    // id "table", types [CSV, TSV], priority 10
//   CompareResult r = table.compare(pair, context);
//   r.payloadAs<TableDiffPayload>()->rows();
//
// A name that stands twice in the Before header is compared once per row, at its first position
// (its repeats would only list the same cell again). Work stays proportional to the cells that
// exist: a wide header over short rows costs no more than its cells.
//
// Texts (names, keys, cells) compare by canonical equivalence; keys are ordered by the code
// points of their NFC forms. An alignment by position that would pass the sequence diff's budget
// (two large tables without a key that differ almost everywhere) keeps the common leading and
// trailing rows, reports the rows between as removed and added, and marks the result truncated.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/comparator.h"
#include "table/csv_reader.h"
#include "table/table_change.h"

namespace drevalon {

class TableComparator final : public FormatComparator {
 public:
  // "table".
  static const ComparatorID& staticID();

  // id "table", supported types [commaSeparatedText, tabSeparatedText], priority 10.
  TableComparator();

  const ComparatorDescriptor& descriptor() const override { return descriptor_; }
  // Reports the stages "table.progress.parsing" and "table.progress.rows", no partial changes.
  // Fails with the first error in this order: bytes of a, bytes of b, summary of a, summary of b,
  // cancellation; the item reads still running are stopped and joined first.
  CompareResult compare(const ComparisonPair& pair, const ComparisonContext& context) const override;

  // The comparing half on two tables already read: the changes in report order (at most
  // `changeLimit`, the rest counted in `dropped`), the payload's rows of the changes kept, and
  // whether the alignment by position had to be cut short or changes were dropped.
  struct TableComparison {
    std::vector<AnyChange> changes;
    std::vector<TableDiffPayload::Row> payloadRows;
    bool truncated = false;
    std::vector<DroppedChanges> dropped;
  };
  // `maxAlignmentSteps` bounds the positional alignment's work, at most about (rows before + rows
  // after) times the rows that differ; its trace is kept within kMaxAlignmentTraceBytes.
  static TableComparison compareTables(const Table& before, const Table& after,
                                       std::int64_t maxAlignmentSteps = kMaxAlignmentSteps,
                                       std::size_t changeLimit = kMaximumChangeCount);

  static constexpr std::int64_t kMaxAlignmentSteps = std::int64_t{1} << 36;
  static constexpr std::size_t kMaxAlignmentTraceBytes = std::size_t{256} << 20;

 private:
  ComparatorDescriptor descriptor_;
};

}  // namespace drevalon

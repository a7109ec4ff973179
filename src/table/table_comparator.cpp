#include "table/table_comparator.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "algorithms/diff.h"
#include "platform/unicode.h"
#include "table/internal/read_both_sides.h"
#include "table/table_module.h"

namespace drevalon {
namespace {

// A column present in both headers: its name as the Before header spells it and its position in
// each header, where every row of that side finds its value. A name that a header repeats pairs by
// occurrence: the first "x" of Before with the first "x" of After, the second with the second.
struct CommonColumn {
  std::string name;
  std::size_t beforePosition;
  std::size_t afterPosition;
};

const std::string& cellAt(const std::vector<std::string>& row, std::size_t position) {
  static const std::string empty;
  return position < row.size() ? row[position] : empty;
}

// The NFC form of each header name, and the positions of each distinct name in header order.
struct HeaderNames {
  std::vector<std::string> normalized;
  std::unordered_map<std::string, std::vector<std::size_t>> positions;

  explicit HeaderNames(const std::vector<std::string>& header) {
    normalized.reserve(header.size());
    for (std::size_t i = 0; i < header.size(); ++i) {
      normalized.push_back(unicode::nfc(header[i]));
      positions[normalized.back()].push_back(i);
    }
  }

  // The position of the `occurrence`-th (0-based) column named `name`, if the header has one.
  std::optional<std::size_t> position(const std::string& name, std::size_t occurrence) const {
    const auto found = positions.find(name);
    if (found == positions.end() || occurrence >= found->second.size()) return std::nullopt;
    return found->second[occurrence];
  }
};

// Calls f(position, occurrence) for each column of the header: the how-manieth time (0-based) its
// name has appeared so far.
template <class F>
void forEachOccurrence(const HeaderNames& names, F&& f) {
  std::unordered_map<std::string_view, std::size_t> seen;
  for (std::size_t i = 0; i < names.normalized.size(); ++i) f(i, seen[names.normalized[i]]++);
}

// The rows of one side, longest first, so that the rows that have a cell at a position are a
// prefix: a column is then checked in time proportional to its own cells, not to all rows (a wide
// header over short rows would otherwise cost columns times rows).
class RowsByLength {
 public:
  explicit RowsByLength(const std::vector<std::vector<std::string>>& rows) : rows_(rows) {
    order_.resize(rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) order_[r] = r;
    std::stable_sort(order_.begin(), order_.end(),
                     [&rows](std::size_t a, std::size_t b) { return rows[a].size() > rows[b].size(); });
  }

  // The indexes of the rows that have a cell at `position`.
  std::span<const std::size_t> withCellAt(std::size_t position) const {
    const auto end = std::partition_point(order_.begin(), order_.end(),
                                          [&](std::size_t r) { return rows_[r].size() > position; });
    return std::span<const std::size_t>(order_.data(), static_cast<std::size_t>(end - order_.begin()));
  }

  // Whether the cells at `position` repeat no value (canonically); `collected` counts them.
  bool distinctAt(std::size_t position, std::size_t& collected) const {
    const auto rows = withCellAt(position);
    collected = rows.size();
    std::unordered_set<std::string> seen;
    seen.reserve(rows.size());
    for (std::size_t r : rows) {
      if (!seen.insert(unicode::nfc(rows_[r][position])).second) return false;
    }
    return true;
  }

 private:
  const std::vector<std::vector<std::string>>& rows_;
  std::vector<std::size_t> order_;
};

// The first common column whose values identify the rows on both sides, with at least one
// Before value.
std::optional<CommonColumn> keyColumn(const std::vector<CommonColumn>& common, const Table& before, const Table& after) {
  if (common.empty() || before.rows.empty()) return std::nullopt;
  const RowsByLength beforeRows(before.rows), afterRows(after.rows);
  for (const CommonColumn& column : common) {
    std::size_t beforeCount = 0, afterCount = 0;
    if (beforeRows.distinctAt(column.beforePosition, beforeCount) && beforeCount > 0 &&
        afterRows.distinctAt(column.afterPosition, afterCount)) {
      return column;
    }
  }
  return std::nullopt;
}

// Picks, for a pair of rows, the common columns where at least one of the two rows has a cell:
// elsewhere both values are the empty text and cannot differ. Costs the two rows' lengths, not
// the header's width.
class CellColumns {
 public:
  explicit CellColumns(const std::vector<CommonColumn>& columns) : columns_(columns) {
    byBefore_.resize(columns.size());
    for (std::size_t k = 0; k < columns.size(); ++k) byBefore_[k] = k;
    byAfter_ = byBefore_;
    std::sort(byBefore_.begin(), byBefore_.end(),
              [&](std::size_t a, std::size_t b) { return columns[a].beforePosition < columns[b].beforePosition; });
    std::sort(byAfter_.begin(), byAfter_.end(),
              [&](std::size_t a, std::size_t b) { return columns[a].afterPosition < columns[b].afterPosition; });
  }

  // Indexes into the columns, ascending.
  const std::vector<std::size_t>& forRows(std::size_t beforeLength, std::size_t afterLength) {
    picked_.clear();
    for (std::size_t k : byBefore_) {
      if (columns_[k].beforePosition >= beforeLength) break;
      picked_.push_back(k);
    }
    for (std::size_t k : byAfter_) {
      if (columns_[k].afterPosition >= afterLength) break;
      picked_.push_back(k);
    }
    std::sort(picked_.begin(), picked_.end());
    picked_.erase(std::unique(picked_.begin(), picked_.end()), picked_.end());
    return picked_;
  }

 private:
  const std::vector<CommonColumn>& columns_;
  std::vector<std::size_t> byBefore_, byAfter_, picked_;
};

// One side's rows by key: (NFC key, row index) sorted by the NFC bytes, which is code-point
// order; of several rows with the same key only the last in file order stays. Sorted lists walk
// together in one merge, without a tree or hash table per row.
struct KeyedRow {
  std::string key;
  std::size_t row;
};

std::vector<KeyedRow> indexRows(const std::vector<std::vector<std::string>>& rows, std::size_t keyPosition) {
  std::vector<KeyedRow> index;
  index.reserve(rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) index.push_back(KeyedRow{unicode::nfc(cellAt(rows[r], keyPosition)), r});
  std::stable_sort(index.begin(), index.end(), [](const KeyedRow& a, const KeyedRow& b) { return a.key < b.key; });
  // Keep the last of each run of equal keys (the latest row, as the sort is stable).
  std::size_t kept = 0;
  for (std::size_t i = 0; i < index.size(); ++i) {
    if (i + 1 < index.size() && index[i + 1].key == index[i].key) continue;
    if (kept != i) index[kept] = std::move(index[i]);
    ++kept;
  }
  index.resize(kept);
  return index;
}

// The entry of `index` at or after `from` whose key is `key`, advancing `from` past smaller keys.
const KeyedRow* findFrom(const std::vector<KeyedRow>& index, std::size_t& from, const std::string& key) {
  while (from < index.size() && index[from].key < key) ++from;
  return (from < index.size() && index[from].key == key) ? &index[from] : nullptr;
}

// Cells past both headers' width have no column name, yet they are data a row can gain, lose or
// change. They are compared by position, as unnamed columns named by their 1-based number
// ("#3"), the way rows without a key are labelled. Positions that one header names are left to
// the named columns: a column on one side only takes no part, whatever the other side holds there.
void compareUnnamedCells(const std::vector<std::string>& before, const std::vector<std::string>& after,
                         std::size_t unnamedFrom, std::vector<ChangeDetail>& cells) {
  const std::size_t end = std::max(before.size(), after.size());
  for (std::size_t position = unnamedFrom; position < end; ++position) {
    const std::string& old = cellAt(before, position);
    const std::string& new_ = cellAt(after, position);
    if (!unicode::canonicallyEqual(old, new_)) cells.push_back(ChangeDetail{"#" + std::to_string(position + 1), old, new_});
  }
}

// Reports one row: its change and its row of the payload while the collector has room; past
// its cap only counts it, so the view's rows stay bounded with the changes.
template <class Record, class... Arguments>
void reportRow(ChangeCollector& changes, TableComparator::TableComparison& out, std::string key,
               TableDiffPayload::Status status, std::vector<ChangeDetail> cells, Arguments&&... arguments) {
  if (changes.full()) {
    changes.drop<Record>();
    return;
  }
  changes.append(Record(key, std::forward<Arguments>(arguments)...));
  out.payloadRows.push_back({std::move(key), status, std::move(cells)});
}

void compareByKey(const Table& before, const Table& after, const std::vector<CommonColumn>& compared,
                  const CommonColumn& key, ChangeCollector& changes, TableComparator::TableComparison& out) {
  CellColumns cellColumns(compared);
  const std::size_t unnamedFrom = std::max(before.header.size(), after.header.size());
  const auto beforeIndex = indexRows(before.rows, key.beforePosition);
  const auto afterIndex = indexRows(after.rows, key.afterPosition);
  std::size_t cursor = 0;
  for (const KeyedRow& entry : beforeIndex) {
    const auto& row = before.rows[entry.row];
    const std::string& rowKey = cellAt(row, key.beforePosition);
    const KeyedRow* match = findFrom(afterIndex, cursor, entry.key);
    if (match == nullptr) {
      reportRow<RowRemoved>(changes, out, rowKey, TableDiffPayload::Status::removed, {});
      continue;
    }
    const auto& afterRow = after.rows[match->row];
    std::vector<ChangeDetail> cells;
    for (std::size_t k : cellColumns.forRows(row.size(), afterRow.size())) {
      const CommonColumn& column = compared[k];
      const std::string& old = cellAt(row, column.beforePosition);
      const std::string& new_ = cellAt(afterRow, column.afterPosition);
      if (!unicode::canonicallyEqual(old, new_)) cells.push_back(ChangeDetail{column.name, old, new_});
    }
    compareUnnamedCells(row, afterRow, unnamedFrom, cells);
    if (!cells.empty()) reportRow<RowModified>(changes, out, rowKey, TableDiffPayload::Status::modified, cells, cells);
  }
  cursor = 0;
  for (const KeyedRow& entry : afterIndex) {
    if (findFrom(beforeIndex, cursor, entry.key) != nullptr) continue;
    const std::string& rowKey = cellAt(after.rows[entry.row], key.afterPosition);
    reportRow<RowAdded>(changes, out, rowKey, TableDiffPayload::Status::added, {});
  }
}

// Every row as one text, its cells joined with U+001F, all kept in one buffer: views into it are
// the diff's elements, without an allocation per row.
struct RowTexts {
  std::string buffer;
  std::vector<std::string_view> texts;
};

RowTexts rowTexts(const std::vector<std::vector<std::string>>& rows) {
  RowTexts out;
  std::size_t size = 0;
  for (const auto& row : rows) {
    for (const std::string& cell : row) size += cell.size() + 1;
  }
  out.buffer.reserve(size);
  std::vector<std::size_t> ends;
  ends.reserve(rows.size());
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (c > 0) out.buffer.push_back('\x1F');
      out.buffer += row[c];
    }
    ends.push_back(out.buffer.size());
  }
  out.texts.reserve(rows.size());
  std::size_t start = 0;
  for (std::size_t end : ends) {
    out.texts.push_back(std::string_view(out.buffer).substr(start, end - start));
    start = end;
  }
  return out;
}

// Beyond the budget: the common leading and trailing rows stay matched, the rest is removed and
// then added.
std::vector<DiffOpKind> coarseScript(const std::vector<std::string_view>& oldTexts,
                                     const std::vector<std::string_view>& newTexts) {
  const std::size_t n = oldTexts.size(), m = newTexts.size();
  std::size_t prefix = 0;
  while (prefix < n && prefix < m && unicode::canonicallyEqual(oldTexts[prefix], newTexts[prefix])) ++prefix;
  std::size_t suffix = 0;
  while (suffix < n - prefix && suffix < m - prefix &&
         unicode::canonicallyEqual(oldTexts[n - 1 - suffix], newTexts[m - 1 - suffix])) {
    ++suffix;
  }
  std::vector<DiffOpKind> script(prefix, DiffOpKind::equal);
  script.insert(script.end(), n - prefix - suffix, DiffOpKind::delete_);
  script.insert(script.end(), m - prefix - suffix, DiffOpKind::insert);
  script.insert(script.end(), suffix, DiffOpKind::equal);
  return script;
}

void compareByPosition(const Table& before, const Table& after, std::int64_t maxSteps, ChangeCollector& changes,
                       TableComparator::TableComparison& out) {
  const RowTexts oldRows = rowTexts(before.rows);
  const RowTexts newRows = rowTexts(after.rows);
  const std::vector<std::string_view>& oldTexts = oldRows.texts;
  const std::vector<std::string_view>& newTexts = newRows.texts;
  const auto total = static_cast<std::int64_t>(oldTexts.size() + newTexts.size());
  DiffOptions options;
  options.maxEditDistance = std::max<std::int64_t>(1000, maxSteps / std::max<std::int64_t>(1, total));
  options.maxTraceBytes = TableComparator::kMaxAlignmentTraceBytes;
  std::vector<DiffOpKind> script;
  try {
    script = Diff::myersScript(oldTexts, newTexts, options);
  } catch (const DiffBudgetExceeded&) {
    script = coarseScript(oldTexts, newTexts);
    out.truncated = true;
  }
  std::size_t beforePosition = 0, afterPosition = 0;
  for (DiffOpKind op : script) {
    switch (op) {
      case DiffOpKind::equal:
        ++beforePosition;
        ++afterPosition;
        break;
      case DiffOpKind::delete_:
        ++beforePosition;
        if (changes.full()) {
          changes.drop<RowRemoved>();
        } else {
          reportRow<RowRemoved>(changes, out, "#" + std::to_string(beforePosition), TableDiffPayload::Status::removed, {});
        }
        break;
      case DiffOpKind::insert:
        ++afterPosition;
        if (changes.full()) {
          changes.drop<RowAdded>();
        } else {
          reportRow<RowAdded>(changes, out, "#" + std::to_string(afterPosition), TableDiffPayload::Status::added, {});
        }
        break;
    }
  }
}

TableComparator::TableComparison compareTablesReporting(const Table& before, const Table& after,
                                                        std::int64_t maxSteps, std::size_t changeLimit,
                                                        const ComparisonContext* context) {
  TableComparator::TableComparison out;
  ChangeCollector changes(changeLimit);
  if (before.delimiter != after.delimiter) {
    changes.append(DelimiterChanged(delimiterName(before.delimiter), delimiterName(after.delimiter)));
  }
  // Names compare by their NFC forms. A name repeated in a header pairs by occurrence, so
  // "id,x,x" against "id,x,x" compares both x columns, and "id,x,x" against "id,x" has lost one.
  const HeaderNames beforeNames(before.header);
  const HeaderNames afterNames(after.header);
  forEachOccurrence(beforeNames, [&](std::size_t i, std::size_t occurrence) {
    if (!afterNames.position(beforeNames.normalized[i], occurrence)) changes.append(ColumnRemoved(before.header[i]));
  });
  forEachOccurrence(afterNames, [&](std::size_t i, std::size_t occurrence) {
    if (!beforeNames.position(afterNames.normalized[i], occurrence)) changes.append(ColumnAdded(after.header[i]));
  });
  // The common columns in Before order.
  std::vector<CommonColumn> common;
  forEachOccurrence(beforeNames, [&](std::size_t i, std::size_t occurrence) {
    if (auto afterPosition = afterNames.position(beforeNames.normalized[i], occurrence)) {
      common.push_back(CommonColumn{before.header[i], i, *afterPosition});
    }
  });
  const std::optional<CommonColumn> key = keyColumn(common, before, after);
  if (context != nullptr) context->progress(table_bundle::resource("table.progress.rows", "Comparing rows\u2026"));
  if (key) {
    compareByKey(before, after, common, *key, changes, out);
  } else {
    compareByPosition(before, after, maxSteps, changes, out);
  }
  out.truncated = out.truncated || changes.truncated();
  out.dropped = changes.dropped();
  out.changes = changes.take();
  return out;
}

}  // namespace

const ComparatorID& TableComparator::staticID() {
  static const ComparatorID id("table");
  return id;
}

TableComparator::TableComparator()
    : descriptor_{staticID(), std::vector<UTType>{UTType::commaSeparatedText(), UTType::tabSeparatedText()}, 10} {}

TableComparator::TableComparison TableComparator::compareTables(const Table& before, const Table& after,
                                                                std::int64_t maxAlignmentSteps,
                                                                std::size_t changeLimit) {
  return compareTablesReporting(before, after, maxAlignmentSteps, changeLimit, nullptr);
}

CompareResult TableComparator::compare(const ComparisonPair& pair, const ComparisonContext& context) const {
  const auto start = std::chrono::steady_clock::now();
  context.progress(table_bundle::resource("table.progress.parsing", "Parsing table\u2026"));
  auto sides = table_internal::readBothSides(pair);
  TableComparison comparison = compareTablesReporting(sides.old, sides.new_, kMaxAlignmentSteps, kMaximumChangeCount, &context);

  CompareResult result;
  result.comparatorID = descriptor_.id;
  result.items = std::move(sides.items);
  // Byte-identical items never reach a comparator: the service settles them first.
  result.identical = false;
  result.changes = std::move(comparison.changes);
  result.payload = std::make_shared<TableDiffPayload>(std::move(sides.new_.header), std::move(comparison.payloadRows));
  result.truncated = comparison.truncated;
  result.dropped = std::move(comparison.dropped);
  result.elapsed = std::chrono::steady_clock::now() - start;
  return result;
}

}  // namespace drevalon

#include "table/table_comparator.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>

#include "algorithms/diff.h"
#include "platform/unicode.h"
#include "table/internal/cell_table.h"
#include "core/read_both_sides.h"
#include "table/table_module.h"

namespace drevalon {
namespace {

// A column present in both headers: its name as the Before header spells it and its position in
// each header, where every row of that side finds its value. A name that a header repeats pairs by
// occurrence: the first "x" of Before with the first "x" of After, the second with the second.
struct CommonColumn {
  std::string name;  // as changes quote it
  std::size_t beforePosition;
  std::size_t afterPosition;
};

using table_internal::CellTable;

// Cell values, row keys and column names as a change quotes them: whole up to this many bytes,
// else their start and "…". A change holds its own copies of what it quotes (and the payload
// another), so a quoted cell of a hundred megabytes would otherwise be multiplied in memory by
// every change and view that shows it. The row is still reported, whatever part of it differs.
constexpr std::size_t kQuotedCellBytes = 4096;

std::string quotedCell(std::string_view text) {
  if (text.size() <= kQuotedCellBytes) return std::string(text);
  std::size_t cut = kQuotedCellBytes;
  // The texts are UTF-8: cut before a scalar, never inside one.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  std::string out(text.substr(0, cut));
  out += "\u2026";
  return out;
}

// Keys in the canonical form that orders and matches them: a view of the cell itself when it is
// ASCII (its own NFC form), else of its NFC form kept here. A deque never moves what it holds, so
// the views into it stay valid while it grows.
class KeyStore {
 public:
  std::string_view normalized(std::string_view text) {
    for (unsigned char c : text) {
      if (c >= 0x80) return forms_.emplace_back(unicode::nfc(text));
    }
    return text;
  }

 private:
  std::deque<std::string> forms_;
};

// A set of texts by open addressing in one array: no allocation per member, as a row-sized
// column of keys would otherwise cost.
class TextSet {
 public:
  explicit TextSet(std::size_t capacity) {
    std::size_t size = 16;
    while (size < 2 * capacity) size *= 2;
    slots_.resize(size);
  }

  // False when `text` is already in the set. `text` must not have a null data pointer, which
  // marks a free slot; views into strings never have one.
  bool insert(std::string_view text) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = std::hash<std::string_view>()(text) & mask;; i = (i + 1) & mask) {
      if (slots_[i].data() == nullptr) {
        slots_[i] = text;
        return true;
      }
      if (slots_[i] == text) return false;
    }
  }

 private:
  std::vector<std::string_view> slots_;
};

// The NFC form of each header name, and the positions of each distinct name in header order.
struct HeaderNames {
  // Views of the names themselves where they are already NFC (ASCII), so a huge name is not copied.
  KeyStore forms;
  std::vector<std::string_view> normalized;
  std::unordered_map<std::string_view, std::vector<std::size_t>> positions;

  explicit HeaderNames(const std::vector<std::string>& header) {
    normalized.reserve(header.size());
    for (std::size_t i = 0; i < header.size(); ++i) {
      normalized.push_back(forms.normalized(header[i]));
      positions[normalized.back()].push_back(i);
    }
  }
  HeaderNames(const HeaderNames&) = delete;
  HeaderNames& operator=(const HeaderNames&) = delete;

  // The position of the `occurrence`-th (0-based) column named `name`, if the header has one.
  std::optional<std::size_t> position(std::string_view name, std::size_t occurrence) const {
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
  explicit RowsByLength(const CellTable& rows) : rows_(rows) {
    order_.resize(rows.rowCount());
    for (std::size_t r = 0; r < order_.size(); ++r) order_[r] = r;
    std::stable_sort(order_.begin(), order_.end(),
                     [&rows](std::size_t a, std::size_t b) { return rows.cellCount(a) > rows.cellCount(b); });
  }

  // The indexes of the rows that have a cell at `position`.
  std::span<const std::size_t> withCellAt(std::size_t position) const {
    const auto end = std::partition_point(order_.begin(), order_.end(),
                                          [&](std::size_t r) { return rows_.cellCount(r) > position; });
    return std::span<const std::size_t>(order_.data(), static_cast<std::size_t>(end - order_.begin()));
  }

  // Whether the cells at `position` repeat no value (canonically); `collected` counts them.
  bool distinctAt(std::size_t position, std::size_t& collected) const {
    const auto rows = withCellAt(position);
    collected = rows.size();
    KeyStore keys;
    TextSet seen(rows.size());
    for (std::size_t r : rows) {
      // A cell's view is never null: it points into the table's buffer.
      if (!seen.insert(keys.normalized(rows_.cell(r, position)))) return false;
    }
    return true;
  }

 private:
  const CellTable& rows_;
  std::vector<std::size_t> order_;
};

// The first common column whose values identify the rows on both sides, with at least one
// Before value.
std::optional<CommonColumn> keyColumn(const std::vector<CommonColumn>& common, const CellTable& before,
                                      const CellTable& after) {
  if (common.empty() || before.rowCount() == 0) return std::nullopt;
  const RowsByLength beforeRows(before), afterRows(after);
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
  std::string_view key;
  std::size_t row;
};

std::vector<KeyedRow> indexRows(const CellTable& rows, std::size_t keyPosition, KeyStore& keys) {
  std::vector<KeyedRow> index;
  index.reserve(rows.rowCount());
  for (std::size_t r = 0; r < rows.rowCount(); ++r) index.push_back(KeyedRow{keys.normalized(rows.cell(r, keyPosition)), r});
  std::stable_sort(index.begin(), index.end(), [](const KeyedRow& a, const KeyedRow& b) { return a.key < b.key; });
  // Keep the last of each run of equal keys (the latest row, as the sort is stable).
  std::size_t kept = 0;
  for (std::size_t i = 0; i < index.size(); ++i) {
    if (i + 1 < index.size() && index[i + 1].key == index[i].key) continue;
    if (kept != i) index[kept] = index[i];
    ++kept;
  }
  index.resize(kept);
  return index;
}

// The entry of `index` at or after `from` whose key is `key`, advancing `from` past smaller keys.
const KeyedRow* findFrom(const std::vector<KeyedRow>& index, std::size_t& from, std::string_view key) {
  while (from < index.size() && index[from].key < key) ++from;
  return (from < index.size() && index[from].key == key) ? &index[from] : nullptr;
}

// Cells past both headers' width have no column name, yet they are data a row can gain, lose or
// change. They are compared by position, as unnamed columns named by their 1-based number
// ("#3"), the way rows without a key are labelled. Positions that one header names are left to
// the named columns: a column on one side only takes no part, whatever the other side holds there.
void compareUnnamedCells(const CellTable& before, std::size_t beforeRow, const CellTable& after, std::size_t afterRow,
                         std::size_t unnamedFrom, std::vector<ChangeDetail>& cells) {
  const std::size_t end = std::max(before.cellCount(beforeRow), after.cellCount(afterRow));
  for (std::size_t position = unnamedFrom; position < end; ++position) {
    const std::string_view old = before.cell(beforeRow, position);
    const std::string_view new_ = after.cell(afterRow, position);
    if (!unicode::canonicallyEqual(old, new_)) {
      cells.push_back(ChangeDetail{"#" + std::to_string(position + 1), quotedCell(old), quotedCell(new_)});
    }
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

void compareByKey(const CellTable& before, const CellTable& after, const std::vector<CommonColumn>& compared,
                  const CommonColumn& key, ChangeCollector& changes, TableComparator::TableComparison& out) {
  CellColumns cellColumns(compared);
  const std::size_t unnamedFrom = std::max(before.header.size(), after.header.size());
  KeyStore keys;
  const auto beforeIndex = indexRows(before, key.beforePosition, keys);
  const auto afterIndex = indexRows(after, key.afterPosition, keys);
  std::size_t cursor = 0;
  for (const KeyedRow& entry : beforeIndex) {
    const std::size_t row = entry.row;
    const std::string_view rowKey = before.cell(row, key.beforePosition);
    const KeyedRow* match = findFrom(afterIndex, cursor, entry.key);
    if (match == nullptr) {
      reportRow<RowRemoved>(changes, out, quotedCell(rowKey), TableDiffPayload::Status::removed, {});
      continue;
    }
    const std::size_t afterRow = match->row;
    std::vector<ChangeDetail> cells;
    for (std::size_t k : cellColumns.forRows(before.cellCount(row), after.cellCount(afterRow))) {
      const CommonColumn& column = compared[k];
      const std::string_view old = before.cell(row, column.beforePosition);
      const std::string_view new_ = after.cell(afterRow, column.afterPosition);
      if (!unicode::canonicallyEqual(old, new_)) cells.push_back(ChangeDetail{column.name, quotedCell(old), quotedCell(new_)});
    }
    compareUnnamedCells(before, row, after, afterRow, unnamedFrom, cells);
    if (!cells.empty()) {
      reportRow<RowModified>(changes, out, quotedCell(rowKey), TableDiffPayload::Status::modified, cells, cells);
    }
  }
  cursor = 0;
  for (const KeyedRow& entry : afterIndex) {
    if (findFrom(beforeIndex, cursor, entry.key) != nullptr) continue;
    const std::string_view rowKey = after.cell(entry.row, key.afterPosition);
    reportRow<RowAdded>(changes, out, quotedCell(rowKey), TableDiffPayload::Status::added, {});
  }
}

// Every row as one text, its cells joined with U+001F: views into the table's buffer, which
// holds them that way already.
std::vector<std::string_view> rowTexts(const CellTable& rows) {
  std::vector<std::string_view> texts;
  texts.reserve(rows.rowCount());
  for (std::size_t r = 0; r < rows.rowCount(); ++r) texts.push_back(rows.joinedRow(r));
  return texts;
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

void compareByPosition(const CellTable& before, const CellTable& after, std::int64_t maxSteps, ChangeCollector& changes,
                       TableComparator::TableComparison& out) {
  const std::vector<std::string_view> oldTexts = rowTexts(before);
  const std::vector<std::string_view> newTexts = rowTexts(after);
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

TableComparator::TableComparison compareTablesReporting(const CellTable& before, const CellTable& after,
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
    if (!afterNames.position(beforeNames.normalized[i], occurrence)) changes.append(ColumnRemoved(quotedCell(before.header[i])));
  });
  forEachOccurrence(afterNames, [&](std::size_t i, std::size_t occurrence) {
    if (!beforeNames.position(afterNames.normalized[i], occurrence)) changes.append(ColumnAdded(quotedCell(after.header[i])));
  });
  // The common columns in Before order.
  std::vector<CommonColumn> common;
  forEachOccurrence(beforeNames, [&](std::size_t i, std::size_t occurrence) {
    if (auto afterPosition = afterNames.position(beforeNames.normalized[i], occurrence)) {
      common.push_back(CommonColumn{quotedCell(before.header[i]), i, *afterPosition});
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
  return compareTablesReporting(CellTable::fromTable(before), CellTable::fromTable(after), maxAlignmentSteps, changeLimit,
                                nullptr);
}

CompareResult TableComparator::compare(const ComparisonPair& pair, const ComparisonContext& context) const {
  const auto start = std::chrono::steady_clock::now();
  context.progress(table_bundle::resource("table.progress.parsing", "Parsing table\u2026"));
  auto sides = readBothSidesAtOnce<table_internal::CellTable>(
      pair, [](std::span<const std::uint8_t> bytes) { return table_internal::readCells(bytes); });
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

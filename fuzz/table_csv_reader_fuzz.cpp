// libFuzzer target for the CSV reader with the table comparison behind it. The first input byte
// splits the rest into a Before and an After file. Each side must read (any bytes decode), give a
// delimiter among comma, semicolon and tab, and agree with the literal grapheme-cluster reading of
// the rules; the two tables are then compared, and every row change must have exactly one payload
// entry with the same key, in the same order.
//
//   build-tablefuzz/bin/table_csv_reader_fuzz -max_total_time=600 corpus-table/ fuzz/seeds/table_csv_reader/
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "../tests/table/csv_reference.h"
#include "table/csv_reader.h"
#include "table/table_comparator.h"

namespace {

using namespace drevalon;

Table readChecked(std::span<const std::uint8_t> bytes) {
  Table table = CSVReader().read(bytes);
  if (table.delimiter != "," && table.delimiter != ";" && table.delimiter != "\t") std::abort();
  if (table.header.empty() && !table.rows.empty()) std::abort();
  // The literal reading is quadratic in nothing but slow per character; keep it to small inputs.
  if (bytes.size() <= 4096 && !(csv_reference::read(bytes) == table)) std::abort();
  return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t split = std::min<std::size_t>(data[0], size - 1);
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  const Table before = readChecked(rest.first(split));
  const Table after = readChecked(rest.subspan(split));

  const auto comparison = TableComparator::compareTables(before, after, /*maxAlignmentSteps=*/1 << 20);
  std::size_t rowChanges = 0;
  for (const AnyChange& change : comparison.changes) {
    std::string key;
    if (const auto* r = change.as<RowAdded>()) key = r->rowKey();
    else if (const auto* r = change.as<RowRemoved>()) key = r->rowKey();
    else if (const auto* r = change.as<RowModified>()) key = r->rowKey();
    else continue;
    if (rowChanges >= comparison.payloadRows.size() || comparison.payloadRows[rowChanges].key != key) std::abort();
    ++rowChanges;
  }
  if (rowChanges != comparison.payloadRows.size()) std::abort();
  return 0;
}

/*
 * Compares two property lists by their decoded value trees. One PlistReader decodes both sides,
 * the trees are diffed into a change list, and a differing storage form adds one more change. The
 * result keeps both trees as its payload, along with the time taken.
 */
#include "json/plist_comparator.h"

#include <chrono>
#include <memory>
#include <string>

#include "core/read_both_sides.h"
#include "json/json_module.h"
#include "json/plist_reader.h"
#include "structured/structured_change.h"
#include "structured/structured_diff.h"

namespace drevalon {

const ComparatorID& PlistComparator::staticID() {
  // A function-local static is built once, on the first call, so every caller gets the same
  // object.
  static const ComparatorID id("plist");
  return id;
}

PlistComparator::PlistComparator() : descriptor_{staticID(), std::vector<UTType>{UTType::propertyList()}, 10} {}

CompareResult PlistComparator::compare(const ComparisonPair& pair, const ComparisonContext& context) const {
  const auto start = std::chrono::steady_clock::now();
  context.progress(json_bundle::resource("plist.progress.parsing", "Parsing property list\u2026"));

  const PlistReader reader;
  // The lambda turns one side's bytes into its tree and its form; a reader error is not caught
  // here and ends the comparison.
  auto sides = readBothSides<PlistReader::Result>(
      pair, [&reader](std::span<const std::uint8_t> bytes) { return reader.read(bytes); });

  CompareResult result;
  result.comparatorID = descriptor_.id;
  result.items = std::move(sides.items);
  // Byte-identical items never reach a comparator: the service settles them first.
  result.identical = false;
  ChangeCollector changes;
  StructuredDiff::collectDetectingFormatting(sides.old.value, sides.new_.value, changes);
  // Two lists in the same form add nothing here, whatever data they hold.
  if (sides.old.format != sides.new_.format) {
    // Always last: it describes the files, not the data in them.
    changes.append(SerializationFormatChanged(std::string(rawValue(sides.old.format)),
                                              std::string(rawValue(sides.new_.format))));
  }
  changes.moveInto(result);
  result.payload = std::make_shared<StructuredDiffPayload>(sides.old.value, sides.new_.value);
  // The clock started before either side was read, so parsing time is included.
  result.elapsed = std::chrono::steady_clock::now() - start;
  return result;
}

}  // namespace drevalon

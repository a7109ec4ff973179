#include "json/json_comparator.h"

#include <chrono>
#include <cstdint>
#include <span>
#include <memory>
#include <optional>
#include <vector>

#include "core/read_both_sides.h"
#include "json/internal/json_parts.h"
#include "json/json_module.h"
#include "json/json_parser.h"
#include "structured/structured_diff.h"

namespace drevalon {

const ComparatorID& JSONComparator::staticID() {
  static const ComparatorID id("json");
  return id;
}

JSONComparator::JSONComparator() : descriptor_{staticID(), std::vector<UTType>{UTType::json()}, 10} {}


CompareResult JSONComparator::compare(const ComparisonPair& pair, const ComparisonContext& context) const {
  const auto start = std::chrono::steady_clock::now();
  context.progress(json_bundle::resource("json.progress.parsing", "Parsing JSON\u2026"));

  // The two sides are parsed at the same time, each read a piece at a time as it is parsed;
  // JSONParser keeps no state between documents. Large documents are taken in parts that two
  // threads share out, so that neither waits for the other at the end; whatever keeps the parts
  // from joining up sends the sides to be read whole, which reports errors as it always does.
  const JSONParser parser;
  std::optional<Sides<StructuredValue>> parted = json_internal::readBothSidesInParts(pair, parser);
  auto sides = parted ? std::move(*parted)
                      : readBothSidesStreamedAtOnce<StructuredValue>(
                            pair, [&parser](ByteSource& source) { return parser.parse(source); });

  CompareResult result;
  result.comparatorID = descriptor_.id;
  result.items = std::move(sides.items);
  // Byte-identical items never reach a comparator: the service settles them first.
  result.identical = false;
  ChangeCollector changes;
  StructuredDiff::collectDetectingFormatting(sides.old, sides.new_, changes);
  changes.moveInto(result);
  result.payload = std::make_shared<StructuredDiffPayload>(sides.old, sides.new_);
  result.elapsed = std::chrono::steady_clock::now() - start;
  return result;
}

}  // namespace drevalon

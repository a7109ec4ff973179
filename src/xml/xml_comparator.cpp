#include "xml/xml_comparator.h"

#include <chrono>
#include <memory>

#include "core/read_both_sides.h"
#include "xml/xml_change.h"
#include "xml/xml_diff.h"
#include "xml/xml_module.h"
#include "xml/xml_reader.h"

namespace drevalon {

const ComparatorID& XMLComparator::staticID() {
  static const ComparatorID id("xml");
  return id;
}

XMLComparator::XMLComparator() : descriptor_{staticID(), std::vector<UTType>{UTType::xml()}, 5} {}

CompareResult XMLComparator::compare(const ComparisonPair& pair, const ComparisonContext& context) const {
  const auto start = std::chrono::steady_clock::now();
  context.progress(xml_bundle::resource("xml.progress.parsing", "Parsing XML\u2026"));

  auto sides = readBothSidesAtOnce<XMLTree>(
      pair, [](std::span<const std::uint8_t> bytes) { return XMLReader().readTree(bytes); });

  ChangeCollector changes;
  // Paths begin with the Before root's name; a root renamed is removed and added.
  std::string rootPath = "/";
  rootPath += sides.old.name(0);
  diffElements(sides.old, sides.new_, rootPath, changes);

  CompareResult result;
  result.comparatorID = descriptor_.id;
  result.items = std::move(sides.items);
  // Byte-identical items never reach a comparator: the service settles them first.
  result.identical = false;
  changes.moveInto(result);
  result.payload = std::make_shared<XMLDiffPayload>(std::move(sides.old), std::move(sides.new_));
  result.elapsed = std::chrono::steady_clock::now() - start;
  return result;
}

}  // namespace drevalon

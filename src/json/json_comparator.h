// JSONComparator: compares two JSON files by their value trees rather than their text.
//
// Both sides are read with JSONParser and handed to the structured diff; the result carries the
// diff's changes (whitespace, key order and number spelling alone give "formatting only") and a
// StructuredDiffPayload of the Before and After trees for the tree view.
//
//   JSONComparator json;                      // id "json", types [public.json], priority 10
//   CompareResult r = json.compare(pair, context);
//   r.payloadAs<StructuredDiffPayload>()->old();
//
// A side that is not acceptable JSON fails the comparison with its JSONParser::ParseError
// ("JSON parse error at byte 12: unterminated string"); the Before side is parsed first, so
// its error wins when both are broken.
#pragma once

#include "core/comparator.h"

namespace drevalon {

class JSONComparator final : public FormatComparator {
 public:
  // "json".
  static const ComparatorID& staticID();

  // id "json", supported types [UTType::json()], priority 10.
  JSONComparator();

  const ComparatorDescriptor& descriptor() const override { return descriptor_; }
  // Reports the stage "json.progress.parsing" once, no partial changes. Fails with the first
  // error met in this order: bytes of a, parse of a, bytes of b, parse of b, summary of a,
  // summary of b, cancellation; the item reads still running are stopped and joined first.
  CompareResult compare(const ComparisonPair& pair, const ComparisonContext& context) const override;

 private:
  ComparatorDescriptor descriptor_;
};

}  // namespace drevalon

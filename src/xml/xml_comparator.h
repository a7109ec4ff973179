// XMLComparator: compares two XML documents element by element.
//
// Both sides are read with XMLReader and handed to the tree diff; the result carries the diff's
// records in the diff's order and an XMLDiffPayload with the Before and After root elements.
// White space between elements, attribute order and comments change nothing.
//
//   XMLComparator xml;                       // id "xml", types [public.xml], priority 5
//   CompareResult r = xml.compare(pair, context);
//   r.payloadAs<XMLDiffPayload>()->old;      // the Before tree
//
// A side that is not well-formed fails the comparison with DrevalonError "Not well-formed XML"
// (or "Empty XML document"); the Before side is parsed first, so its error wins.
#pragma once

#include "core/comparator.h"

namespace drevalon {

class XMLComparator final : public FormatComparator {
 public:
  // "xml".
  static const ComparatorID& staticID();

  // id "xml", supported types [UTType::xml()], priority 5.
  XMLComparator();

  const ComparatorDescriptor& descriptor() const override { return descriptor_; }
  // Reports the stage "xml.progress.parsing" once, no partial changes. Fails with the first
  // error met in this order: bytes of a, parse of a, bytes of b, parse of b, summary of a,
  // summary of b, cancellation; the item reads still running are stopped and joined first.
  CompareResult compare(const ComparisonPair& pair, const ComparisonContext& context) const override;

 private:
  ComparatorDescriptor descriptor_;
};

}  // namespace drevalon

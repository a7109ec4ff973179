// The last-resort comparator: it compares any two files byte by byte and reports the sizes, the
// digests and the first differing offset. It is chosen when no format comparator fits the pair.
//
//   GenericBinaryComparator generic;
//   CompareResult r = generic.compare(pair, context);  // r.changes: size, first difference, digest
#pragma once

#include "core/comparator.h"

namespace drevalon {

class GenericBinaryComparator final : public FormatComparator {
 public:
  // id "generic", supported types {UTType::item()}, priority -100.
  GenericBinaryComparator();

  const ComparatorDescriptor& descriptor() const override { return descriptor_; }
  CompareResult compare(const ComparisonPair& pair, const ComparisonContext& context) const override;

 private:
  ComparatorDescriptor descriptor_;
};

}  // namespace drevalon

// PlistComparator: compares two property lists by their value trees, whatever their storage
// forms, and reports a change of storage form (XML, binary, OpenStep) as a change of its own.
//
//   PlistComparator plist;                    // id "plist", types [com.apple.property-list], priority 10
//   CompareResult r = plist.compare(pair, context);
//   // an XML list against the same data in binary:
//   //   FormattingOnlyChanged, SerializationFormatChanged("XML", "binary")
//
// A side that cannot be read fails the comparison with the reader's error
// (PlistReader::DeserializationError, or DrevalonError "Unsupported plist value: ..."); the
// Before side is read first, so its error wins when both are broken.
#pragma once

#include "core/comparator.h"

namespace drevalon {

class PlistComparator final : public FormatComparator {
 public:
  // "plist".
  static const ComparatorID& staticID();

  // id "plist", supported types [UTType::propertyList()], priority 10.
  PlistComparator();

  const ComparatorDescriptor& descriptor() const override { return descriptor_; }
  // As JSONComparator::compare, with the stage "plist.progress.parsing" and PlistReader for both
  // sides; when the two storage forms differ, one SerializationFormatChanged (cosmetic) follows
  // every change of the diff.
  CompareResult compare(const ComparisonPair& pair, const ComparisonContext& context) const override;

 private:
  ComparatorDescriptor descriptor_;
};

}  // namespace drevalon

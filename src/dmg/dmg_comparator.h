// DMGComparator: compares two UDIF disk images by their trailers alone.
//
// Two images are the same when their master checksums (trailer bytes 352..383) and data-fork
// lengths agree; otherwise the result holds one DiskImageChanged and is marked truncated, since
// the contents themselves were not compared. An identical result says that only the trailers'
// records were compared (`identicalBasis`), never that the bytes are equal. A reader error names
// the file and its side: "b.dmg (After): Too small to be a disk image".
//
//   DMGComparator dmg;                  // id "dmg", types [public.disk-image], priority 10
//   CompareResult r = dmg.compare(pair, context);
//
// Other disk images (.iso) are not UDIF: the comparator declines them, so they are compared as
// bytes instead of failing for a missing trailer.
#pragma once

#include "core/comparator.h"

namespace drevalon {

class DMGComparator final : public FormatComparator {
 public:
  // "dmg".
  static const ComparatorID& staticID();

  DMGComparator();

  const ComparatorDescriptor& descriptor() const override { return descriptor_; }
  // `supported` when both items are UDIF images (.dmg), `no` otherwise.
  MatchConfidence confidence(const ComparisonPair& pair) const override;
  // Reports "dmg.progress.reading" once. Reads A's trailer, then B's, while both item summaries
  // are fetched concurrently; the first failure in that order ends the comparison.
  CompareResult compare(const ComparisonPair& pair, const ComparisonContext& context) const override;

 private:
  ComparatorDescriptor descriptor_;
};

}  // namespace drevalon

// ArchiveComparator: compares two ZIP archives entry by entry from their directories alone. Files
// gone from one side and new on the other with equal CRC-32 and size are reported as renamed
// (likely); then removed files, removed directories, added entries, and files whose CRC-32 or size
// changed. The result carries a FolderDiffPayload, so the folder view shows archives too.
//
//   ArchiveComparator archive;               // id "archive", type [ZIP archive], priority 5
//   CompareResult r = archive.compare(pair, context);
//   r.payloadAs<FolderDiffPayload>()->rows();
//
// No option applies: hidden and ignored names are compared like any other entry, quick and deep
// give the same result, and nothing is decompressed.
#pragma once

#include "archive/archive_reader.h"
#include "core/comparator.h"

namespace drevalon {

class ArchiveComparator final : public FormatComparator {
 public:
  // "archive".
  static const ComparatorID& staticID();

  ArchiveComparator();

  const ComparatorDescriptor& descriptor() const override { return descriptor_; }
  CompareResult compare(const ComparisonPair& pair, const ComparisonContext& context) const override;

  // The changes and payload for two listed archives (the part of `compare` after reading).
  struct Differences {
    std::vector<AnyChange> changes;
    std::shared_ptr<const DiffPayload> payload;
    bool truncated = false;
  };
  static Differences differences(const ArchiveModel& a, const ArchiveModel& b);

 private:
  ComparatorDescriptor descriptor_;
};

}  // namespace drevalon

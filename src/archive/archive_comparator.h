// ArchiveComparator: compares two ZIP archives entry by entry from their directories. Files
// gone from one side and new on the other with equal CRC-32 and size are reported as renamed
// (likely); then removed files, removed directories, added entries, and files whose CRC-32 or size
// changed. An entry that is a file on one side and a directory on the other is removed and added.
// A damaged directory is reported first, with where it is damaged, and the result is truncated:
// entries it may hide are reported neither removed nor added. When the directories agree, the
// entries' data, their local names and the bytes around the archives are checked before the
// archives are called identical (checkContents): an entry whose data fails its check is reported
// damaged, one that cannot be read (encrypted, or an unknown method) unchecked, and either makes
// the result incomplete; in deep mode every entry the directories call equal is checked so,
// whatever else differs. The result carries a
// FolderDiffPayload, so the folder view shows archives too.
//
//   ArchiveComparator archive;               // id "archive", type [ZIP archive], priority 5
//   CompareResult r = archive.compare(pair, context);
//   r.payloadAs<FolderDiffPayload>()->rows();
//
// Hidden and ignored names are compared like any other entry. Deep mode reads more (above), and
// otherwise gives the same result as quick mode.
#pragma once

#include "archive/archive_reader.h"
#include "core/change_record.h"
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
    std::vector<DroppedChanges> dropped;  // counted past the cap on kept changes
  };
  // Past `changeLimit` kept changes the rest are counted in `dropped`.
  static Differences differences(const ArchiveModel& a, const ArchiveModel& b,
                                 std::size_t changeLimit = kMaximumChangeCount);

  // What the listings of the two archives of `pair` cannot tell (ArchiveReader::checkData), for
  // the file entries they call equal, as changes: the bytes in front of and behind the archives
  // (OuterBytesChanged), local-header names (LocalNameDiffers), entries whose data fails its
  // record (ArchiveDamaged) and entries that could not be read (EntryUnchecked), in this order.
  // `incomplete` when an entry was damaged or could not be read: two archives are identical only
  // where every entry was read and matched.
  struct ContentFindings {
    std::vector<AnyChange> changes;
    bool incomplete = false;
  };
  static ContentFindings checkContents(const ComparisonPair& pair, const ArchiveModel& a, const ArchiveModel& b);

 private:
  ComparatorDescriptor descriptor_;
};

}  // namespace drevalon

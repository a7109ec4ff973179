// FolderComparator: compares two folders. Both are read (Before first) into trees keyed by
// relative path; folders and files found on one side only are reported as removed or added,
// files that kept their content under a new name or in another folder as renamed or moved
// (paired by size and SHA-256), and files on both sides whose content changed as modified. The
// result carries a FolderDiffPayload with one row per changed item.
//
//   FolderComparator folder;                // id "folder", types [folder, directory], priority 10
//   CompareResult r = folder.compare(pair, context);
//   r.payloadAs<FolderDiffPayload>()->rows();
//
// What decides whether a file on both sides changed: different sizes, always; equal sizes and
// equal modification dates mean unchanged, in both depths; otherwise the contents are compared
// (read side by side, byte for byte, which decides as their SHA-256 digests would), up to four
// pairs at a time, except that quick mode reports a file over 64 MiB as changed unread
// and marks the result truncated, so that a deep comparison can settle it. A file that cannot be
// read (it vanished, it changed while it was read, a FIFO or a device met through a race) fails
// the comparison with an error naming it; the other reading work is stopped first.
//
// Events, in order: progress "Scanning folders…", progress "Detecting renames…", one partial list
// (everything but the modified files), progress "Checking changed files…", then the result.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/comparator.h"
#include "folder/folder_change.h"
#include "folder/folder_reader.h"

namespace drevalon {

class FolderComparator final : public FormatComparator {
 public:
  // Files above this size are not read in quick mode.
  static constexpr std::int64_t quickHashLimit = 67108864;
  // Pairs of files hashed at the same time.
  static constexpr std::size_t hashingWorkers = 4;

  // "folder".
  static const ComparatorID& staticID();

  // id "folder", supported types [folder, directory], priority 10.
  FolderComparator();

  const ComparatorDescriptor& descriptor() const override { return descriptor_; }
  CompareResult compare(const ComparisonPair& pair, const ComparisonContext& context) const override;

  // One pairing of a removed and an added file with equal content.
  struct Rename {
    std::string oldPath;
    std::string newPath;
    std::string oldParent;
    std::string newParent;
    bool hashConfirmed = true;

    friend bool operator==(const Rename&, const Rename&) = default;
  };

  struct RenameDetection {
    std::vector<Rename> renames;  // in the order of their removed files
    std::vector<FolderEntry> unpairedRemoved;
    std::vector<FolderEntry> unpairedAdded;
  };

  // Pairs removed files (ascending path order) with added files of the same size and equal
  // SHA-256: each removed file takes the first added file in path order that is not yet paired.
  // In quick mode files over 64 MiB are never read and so never paired. A file that cannot be
  // hashed is not paired; detection itself never fails. Each file is read at most once per call.
  static RenameDetection detectRenames(const std::vector<FolderEntry>& removed, const std::vector<FolderEntry>& added,
                                       const FolderTree& treeA, const FolderTree& treeB,
                                       ComparisonOptions::Depth depth);

 private:
  ComparatorDescriptor descriptor_;
};

}  // namespace drevalon

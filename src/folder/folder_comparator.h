// FolderComparator: compares two folders. Both are listed (Before first), each item stored once by
// its name under its parent, and matched folder by folder, so that memory grows linearly with the
// depth of the folders; paths are built only for the items reported or read. Folders and files
// found on one side only are reported as removed or added,
// files that kept their content under a new name or in another folder as renamed or moved
// (paired by size and SHA-256), and files on both sides whose content changed as modified. The
// result carries a FolderDiffPayload with one row per changed item.
//
//   FolderComparator folder;                // id "folder", types [folder, directory], priority 10
//   CompareResult r = folder.compare(pair, context);
//   r.payloadAs<FolderDiffPayload>()->rows();
//
// A path that is a file on one side and a folder on the other is both a removal and an addition.
// What decides whether a file on both sides changed: different sizes or kinds (a link against a
// file), always; in deep mode, otherwise, the contents of every pair are compared (read side by
// side, byte for byte, which decides as their SHA-256 digests would), however their dates agree.
// Quick mode takes equal sizes and equal modification dates for unchanged, unless every file on
// both sides carries one and the same date (as package builds write them), which proves nothing;
// the pairs it takes so are counted, said among the reasons ("N file(s) of equal size and date were
// not read"), and the result is marked truncated so that a deep comparison is offered. It compares
// the contents of the other pairs, except that a file over 64 MiB is reported changed unread (a
// likely change) and the result is marked truncated; the same holds when a large file may have
// moved. Up to four pairs are read at a time. Every file is opened below the folder that was
// listed, with no link followed on any part of its path, and must be the file listed (device and
// inode). A file that cannot be read (it vanished, it changed while it was read, another item or a
// link took its place or that of a folder on its path, or its permissions) fails the comparison
// with an error naming it and its side ("... changed while it was being compared (After)"); the
// other reading work is stopped first. Rename detection passes over such a file unpaired.
//
// Hidden items (unless included) and ignored names take no part; an identical result says which
// of those kinds were left out, and a hidden item found on one side only is named.
//
// A folder that could not be listed on either side is named in the result (marked truncated), and
// nothing below it is reported added or removed. Names that differ only in their Unicode form in
// one folder are compared as separate items, and the result says so. Changes past the cap are
// counted by kind.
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

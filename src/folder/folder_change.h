// The folder module's kinds of change, its five change records and `FolderDiffPayload`, the
// per-path table that folder results (and archive results) attach for the folder view.
//
//   AnyChange c = FileMoved("a/report.txt", "b/report.txt", /*hashConfirmed=*/true);
//   c.kind() == FolderChangeKind::fileMoved;          // "folder.fileMoved"
//   drevalonLocalized(c.summary());                   // "Moved a/report.txt to b/report.txt."
//   c.location()->text();                             // "b/report.txt" (the new path)
//
//   FolderDiffPayload p({{"b/report.txt", false, FolderDiffPayload::Status::moved, "a/report.txt"}},
//                       /*oldFileCount=*/3, /*newFileCount=*/3, /*oldTotalSize=*/120, /*newTotalSize=*/120);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/change_record.h"
#include "core/compare_result.h"

namespace drevalon {

struct FolderChangeKind {
  FolderChangeKind() = delete;
  static inline const ChangeKind fileAdded{"folder.fileAdded"};
  static inline const ChangeKind fileRemoved{"folder.fileRemoved"};
  static inline const ChangeKind fileModified{"folder.fileModified"};
  static inline const ChangeKind fileRenamed{"folder.fileRenamed"};
  static inline const ChangeKind fileMoved{"folder.fileMoved"};
  static inline const ChangeKind folderUnreadable{"folder.folderUnreadable"};
  static inline const ChangeKind nameCollision{"folder.nameCollision"};
  static inline const ChangeKind filesNotRead{"folder.filesNotRead"};
  static inline const ChangeKind hiddenItem{"folder.hiddenItem"};
};

// An item of the After folder only. Summary "Added folder %@." or "Added %@.".
class FileAdded final
    : public ChangeRecord<FolderChangeKind::fileAdded, ChangeCategory::structure, ChangeImpact::minor> {
 public:
  FileAdded(std::string path, bool isDirectory, std::int64_t size)
      : path_(std::move(path)), isDirectory_(isDirectory), size_(size) {}
  const std::string& path() const { return path_; }
  bool isDirectory() const { return isDirectory_; }
  std::int64_t size() const { return size_; }

  LocalizedStringResource summary() const override;
  std::optional<ChangeLocation> location() const override { return ChangeLocation::relativePath(path_); }

 private:
  std::string path_;
  bool isDirectory_;
  std::int64_t size_;
};

// An item of the Before folder only. Summary "Removed folder %@." or "Removed %@.".
class FileRemoved final
    : public ChangeRecord<FolderChangeKind::fileRemoved, ChangeCategory::structure, ChangeImpact::minor> {
 public:
  FileRemoved(std::string path, bool isDirectory) : path_(std::move(path)), isDirectory_(isDirectory) {}
  const std::string& path() const { return path_; }
  bool isDirectory() const { return isDirectory_; }

  LocalizedStringResource summary() const override;
  std::optional<ChangeLocation> location() const override { return ChangeLocation::relativePath(path_); }

 private:
  std::string path_;
  bool isDirectory_;
};

// What a folder item that is not a folder is: a file, a link, or an item with no content to read,
// which is what its kind and, for a device, the device it stands for (its st_rdev) say.
struct FolderItemKind {
  enum class Kind { file, symbolicLink, fifo, socket, characterDevice, blockDevice };
  Kind kind = Kind::file;
  std::uint64_t device = 0;  // for a character or block device; 0 otherwise

  bool isNode() const { return kind != Kind::file && kind != Kind::symbolicLink; }
  bool isDevice() const { return kind == Kind::characterDevice || kind == Kind::blockDevice; }
  friend bool operator==(const FolderItemKind&, const FolderItemKind&) = default;
};

// The kind in words ("character device"), resolved now in the comparison's language.
std::string localizedKindName(FolderItemKind::Kind kind);
// "major 1, minor 3", resolved now in the comparison's language.
std::string localizedDeviceNumbers(std::uint64_t device);

// A file on both sides whose content differs. Summary "Changed %@."; one detail "size". Certain,
// unless the contents were not read (`contentRead` false: a large file of one size on both sides
// whose dates differ, left unread by a quick comparison), which makes the change only likely.
// When either side is a FIFO, socket or device (whose kind or numbers changed), the details are
// "kind" when the kind changed and "device" (its major and minor numbers) when either side is a
// device and the numbers changed, in words of the comparison's language; "size" stays only when
// one side is a file or link.
class FileModified final
    : public ResizedPathRecord<FolderChangeKind::fileModified, ChangeCategory::content, ChangeImpact::minor> {
 public:
  FileModified(std::string path, std::int64_t oldSize, std::int64_t newSize, bool contentRead = true)
      : ResizedPathRecord(std::move(path), oldSize, newSize), contentRead_(contentRead) {}
  FileModified(std::string path, std::int64_t oldSize, std::int64_t newSize, FolderItemKind oldKind,
               FolderItemKind newKind)
      : ResizedPathRecord(std::move(path), oldSize, newSize), contentRead_(true), oldKind_(oldKind),
        newKind_(newKind) {}
  bool contentRead() const { return contentRead_; }
  // The kinds of both sides, when they were given.
  const std::optional<FolderItemKind>& oldKind() const { return oldKind_; }
  const std::optional<FolderItemKind>& newKind() const { return newKind_; }
  Confidence confidence() const override { return contentRead_ ? Confidence::certain : Confidence::likely; }
  LocalizedStringResource summary() const override;
  std::vector<ChangeDetail> details() const override;

 private:
  bool contentRead_;
  std::optional<FolderItemKind> oldKind_, newKind_;
};

// A folder whose items could not be listed on one side or both: nothing below it is reported
// added, removed or equal. Summary "Could not read the folder %@; what it holds was not compared."
class FolderUnreadable final
    : public ChangeRecord<FolderChangeKind::folderUnreadable, ChangeCategory::structure, ChangeImpact::minor> {
 public:
  explicit FolderUnreadable(std::string path) : path_(std::move(path)) {}
  const std::string& path() const { return path_; }
  LocalizedStringResource summary() const override;
  std::optional<ChangeLocation> location() const override { return ChangeLocation::relativePath(path_); }

 private:
  std::string path_;
};

// An item whose name has the same NFC form as a sibling's, so each was compared under its own
// bytes. Summary "%@ has a sibling whose name differs only in its Unicode form; each was compared
// under its own spelling."
class NameCollision final
    : public ChangeRecord<FolderChangeKind::nameCollision, ChangeCategory::structure, ChangeImpact::none> {
 public:
  explicit NameCollision(std::string path) : path_(std::move(path)) {}
  const std::string& path() const { return path_; }
  LocalizedStringResource summary() const override;
  std::optional<ChangeLocation> location() const override { return ChangeLocation::relativePath(path_); }

 private:
  std::string path_;
};

// Files on both sides that a quick comparison took as unchanged for their equal size and
// modification date alone, without reading them. Summary "%lld file(s) of equal size and date were
// not read; a deep comparison reads them."
class FilesNotRead final
    : public ChangeRecord<FolderChangeKind::filesNotRead, ChangeCategory::content, ChangeImpact::none> {
 public:
  explicit FilesNotRead(std::int64_t count) : count_(count) {}
  std::int64_t count() const { return count_; }
  LocalizedStringResource summary() const override;

 private:
  std::int64_t count_;
};

// A hidden item (its name begins with ".") found on one side only while hidden items are left
// out of the comparison: it is named, not compared. Summary "Hidden item %@ is only in the After
// folder; hidden items were not compared." (or the Before folder).
class HiddenItem final : public ChangeRecord<FolderChangeKind::hiddenItem, ChangeCategory::structure, ChangeImpact::minor> {
 public:
  HiddenItem(std::string path, bool isDirectory, bool added)
      : path_(std::move(path)), isDirectory_(isDirectory), added_(added) {}
  const std::string& path() const { return path_; }
  bool isDirectory() const { return isDirectory_; }
  // True when the item is in the After folder only.
  bool added() const { return added_; }
  LocalizedStringResource summary() const override;
  std::optional<ChangeLocation> location() const override { return ChangeLocation::relativePath(path_); }

 private:
  std::string path_;
  bool isDirectory_;
  bool added_;
};

// A file that kept its content under another path. Certain when the pairing rests on equal
// digests, likely otherwise; located at the new path.
template <const ChangeKind& Kind>
class RelocatedFileRecord : public ChangeRecord<Kind, ChangeCategory::structure, ChangeImpact::minor> {
 public:
  RelocatedFileRecord(std::string oldPath, std::string newPath, bool hashConfirmed)
      : oldPath_(std::move(oldPath)), newPath_(std::move(newPath)), hashConfirmed_(hashConfirmed) {}
  const std::string& oldPath() const { return oldPath_; }
  const std::string& newPath() const { return newPath_; }
  bool hashConfirmed() const { return hashConfirmed_; }

  Confidence confidence() const override { return hashConfirmed_ ? Confidence::certain : Confidence::likely; }
  std::optional<ChangeLocation> location() const override { return ChangeLocation::relativePath(newPath_); }

 protected:
  std::string oldPath_;
  std::string newPath_;
  bool hashConfirmed_;
};

// A file that kept its content and its parent folder under a new name. Summary "Renamed %@ to %@.".
class FileRenamed final : public RelocatedFileRecord<FolderChangeKind::fileRenamed> {
 public:
  using RelocatedFileRecord::RelocatedFileRecord;
  LocalizedStringResource summary() const override;
};

// A file that kept its content in another parent folder. Summary "Moved %@ to %@.".
class FileMoved final : public RelocatedFileRecord<FolderChangeKind::fileMoved> {
 public:
  using RelocatedFileRecord::RelocatedFileRecord;
  LocalizedStringResource summary() const override;
};

// One row per changed item, sorted by path; the folder view's list. Folder and archive results
// carry it alike.
class FolderDiffPayload final : public DiffPayload {
 public:
  enum class Status { unchanged, added, removed, modified, renamed, moved };
  static const char* rawValue(Status status);
  // None of the six raw values gives nullopt.
  static std::optional<Status> statusFromRawValue(std::string_view rawValue);

  struct Row {
    std::string path;  // for a renamed or moved file, its path on the After side
    bool isDirectory = false;
    Status status = Status::unchanged;
    std::optional<std::string> counterpart;  // the Before path of a renamed or moved file

    friend bool operator==(const Row&, const Row&) = default;
  };

  FolderDiffPayload(std::vector<Row> rows, std::int64_t oldFileCount, std::int64_t newFileCount,
                    std::int64_t oldTotalSize, std::int64_t newTotalSize)
      : rows_(std::move(rows)), oldFileCount_(oldFileCount), newFileCount_(newFileCount),
        oldTotalSize_(oldTotalSize), newTotalSize_(newTotalSize) {}

  std::string typeName() const override { return "folder"; }
  const std::vector<Row>& rows() const { return rows_; }
  std::int64_t oldFileCount() const { return oldFileCount_; }
  std::int64_t newFileCount() const { return newFileCount_; }
  std::int64_t oldTotalSize() const { return oldTotalSize_; }
  std::int64_t newTotalSize() const { return newTotalSize_; }

 private:
  std::vector<Row> rows_;
  std::int64_t oldFileCount_;
  std::int64_t newFileCount_;
  std::int64_t oldTotalSize_;
  std::int64_t newTotalSize_;
};

// Sorts rows by path in ascending order (code points of the NFC form), keeping the order of rows
// with equal paths.
void sortRowsByPath(std::vector<FolderDiffPayload::Row>& rows);

}  // namespace drevalon

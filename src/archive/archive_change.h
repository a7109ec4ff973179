// The archive module's kinds of change and their records.
//
//   AnyChange c = EntryRenamed("x.txt", "y.txt");
//   c.kind() == ArchiveChangeKind::entryRenamed;    // "archive.entryRenamed"
//   c.confidence();                                  // likely: equal CRC-32 and size only
//   drevalonLocalized(c.summary());                  // "Renamed x.txt to y.txt."
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/change_record.h"

namespace drevalon {

struct ArchiveChangeKind {
  ArchiveChangeKind() = delete;
  static inline const ChangeKind entryAdded{"archive.entryAdded"};
  static inline const ChangeKind entryRemoved{"archive.entryRemoved"};
  static inline const ChangeKind entryModified{"archive.entryModified"};
  static inline const ChangeKind entryRenamed{"archive.entryRenamed"};
  static inline const ChangeKind damaged{"archive.damaged"};
  static inline const ChangeKind entryUnchecked{"archive.entryUnchecked"};
  static inline const ChangeKind localName{"archive.localName"};
  static inline const ChangeKind leadingBytes{"archive.leadingBytes"};
  static inline const ChangeKind trailingBytes{"archive.trailingBytes"};
};

// An entry (file or directory) of the After archive only. "Added %@ to the archive."
class EntryAdded final
    : public ChangeRecord<ArchiveChangeKind::entryAdded, ChangeCategory::structure, ChangeImpact::minor> {
 public:
  explicit EntryAdded(std::string path) : path_(std::move(path)) {}
  const std::string& path() const { return path_; }
  LocalizedStringResource summary() const override;
  std::optional<ChangeLocation> location() const override { return ChangeLocation::relativePath(path_); }

 private:
  std::string path_;
};

// An entry of the Before archive only. "Removed %@ from the archive."
class EntryRemoved final
    : public ChangeRecord<ArchiveChangeKind::entryRemoved, ChangeCategory::structure, ChangeImpact::minor> {
 public:
  explicit EntryRemoved(std::string path) : path_(std::move(path)) {}
  const std::string& path() const { return path_; }
  LocalizedStringResource summary() const override;
  std::optional<ChangeLocation> location() const override { return ChangeLocation::relativePath(path_); }

 private:
  std::string path_;
};

// A file on both sides whose CRC-32 or size differs. "Changed %@ inside the archive."; one detail
// "size", also when only the CRC-32 changed.
class EntryModified final
    : public ResizedPathRecord<ArchiveChangeKind::entryModified, ChangeCategory::content, ChangeImpact::minor> {
 public:
  using ResizedPathRecord::ResizedPathRecord;
  LocalizedStringResource summary() const override;
};

// A removed and an added file with equal CRC-32 and size. Likely, since no content was read.
// "Renamed %@ to %@."; located at the new path.
class EntryRenamed final
    : public ChangeRecord<ArchiveChangeKind::entryRenamed, ChangeCategory::structure, ChangeImpact::minor> {
 public:
  EntryRenamed(std::string oldPath, std::string newPath) : oldPath_(std::move(oldPath)), newPath_(std::move(newPath)) {}
  const std::string& oldPath() const { return oldPath_; }
  const std::string& newPath() const { return newPath_; }
  Confidence confidence() const override { return confidence_; }
  LocalizedStringResource summary() const override;
  std::optional<ChangeLocation> location() const override { return ChangeLocation::relativePath(newPath_); }

 private:
  Confidence confidence_ = Confidence::likely;
  std::string oldPath_;
  std::string newPath_;
};

// Damage found in one archive: its directory, from the entry numbered `directoryIndex` (from 1)
// on, which hides every entry from there ("The Before archive is damaged at entry %lld of its
// directory; the entries from there on could not be read."), or one entry whose data does not
// inflate to the size and CRC-32 its record promises ("%@ in the Before archive is damaged: its
// data does not match its checksum."). Certain; located at the entry when there is one.
class ArchiveDamaged final
    : public ChangeRecord<ArchiveChangeKind::damaged, ChangeCategory::structure, ChangeImpact::major> {
 public:
  static ArchiveDamaged directory(bool after, std::uint64_t directoryIndex) {
    return ArchiveDamaged(after, directoryIndex, std::nullopt);
  }
  static ArchiveDamaged entry(bool after, std::string path) { return ArchiveDamaged(after, 0, std::move(path)); }

  bool after() const { return after_; }
  std::uint64_t directoryIndex() const { return directoryIndex_; }
  const std::optional<std::string>& path() const { return path_; }
  LocalizedStringResource summary() const override;
  std::optional<ChangeLocation> location() const override {
    if (!path_) return std::nullopt;
    return ChangeLocation::relativePath(*path_);
  }

 private:
  ArchiveDamaged(bool after, std::uint64_t directoryIndex, std::optional<std::string> path)
      : after_(after), directoryIndex_(directoryIndex), path_(std::move(path)) {}
  bool after_;
  std::uint64_t directoryIndex_;
  std::optional<std::string> path_;
};

// An entry whose content could not be read, so it was not compared: encrypted, or stored with a
// compression method the reader lacks. "Entry %@ could not be checked: it is encrypted." The
// result is incomplete; certain; located at the entry.
class EntryUnchecked final
    : public ChangeRecord<ArchiveChangeKind::entryUnchecked, ChangeCategory::content, ChangeImpact::minor> {
 public:
  EntryUnchecked(std::string path, bool encrypted, std::uint16_t method)
      : path_(std::move(path)), encrypted_(encrypted), method_(method) {}
  const std::string& path() const { return path_; }
  bool encrypted() const { return encrypted_; }
  std::uint16_t method() const { return method_; }
  LocalizedStringResource summary() const override;
  std::optional<ChangeLocation> location() const override { return ChangeLocation::relativePath(path_); }

 private:
  std::string path_;
  bool encrypted_;
  std::uint16_t method_;
};

// An entry whose local header gives another name than the central directory, where the two
// archives' local names differ: a reader that follows the local headers extracts it under that
// name. "%@ in the After archive is named %@ in its local header; programs that read the local
// headers extract it under that name." Certain; located at the entry.
class LocalNameDiffers final
    : public ChangeRecord<ArchiveChangeKind::localName, ChangeCategory::structure, ChangeImpact::major> {
 public:
  LocalNameDiffers(bool after, std::string path, std::string localName)
      : after_(after), path_(std::move(path)), localName_(std::move(localName)) {}
  bool after() const { return after_; }
  const std::string& path() const { return path_; }
  const std::string& localName() const { return localName_; }
  LocalizedStringResource summary() const override;
  std::optional<ChangeLocation> location() const override { return ChangeLocation::relativePath(path_); }

 private:
  bool after_;
  std::string path_;
  std::string localName_;
};

// The bytes in front of the archive (a self-extracting program, or any data before its first
// entry) or after its end record differ. "The bytes before the archive's first entry differ
// (%lld bytes Before, %lld After)." Each instance reports the kind of its own end.
class OuterBytesChanged final
    : public ChangeRecord<ArchiveChangeKind::leadingBytes, ChangeCategory::content, ChangeImpact::minor> {
 public:
  OuterBytesChanged(bool leading, std::uint64_t oldSize, std::uint64_t newSize)
      : leading_(leading), oldSize_(oldSize), newSize_(newSize) {}
  bool leading() const { return leading_; }
  ChangeKind kind() const override { return leading_ ? ArchiveChangeKind::leadingBytes : ArchiveChangeKind::trailingBytes; }
  LocalizedStringResource summary() const override;
  std::vector<ChangeDetail> details() const override {
    return {ChangeDetail{"size", std::to_string(oldSize_), std::to_string(newSize_)}};
  }

 private:
  bool leading_;
  std::uint64_t oldSize_;
  std::uint64_t newSize_;
};

}  // namespace drevalon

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

}  // namespace drevalon

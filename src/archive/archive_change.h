// The archive module's four kinds of change and their records.
//
//   AnyChange c = EntryRenamed("x.txt", "y.txt");
//   c.kind() == ArchiveChangeKind::entryRenamed;    // "archive.entryRenamed"
//   c.confidence();                                  // likely: equal CRC-32 and size only
//   drevalonLocalized(c.summary());                  // "Renamed x.txt to y.txt."
#pragma once

#include <cstdint>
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

}  // namespace drevalon

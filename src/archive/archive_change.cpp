#include "archive/archive_change.h"

#include <string>

#include "archive/internal/archive_bundle.h"

namespace drevalon {

LocalizedStringResource EntryAdded::summary() const {
  return archive_bundle::resource("archive.change.entryAdded", "Added %@ to the archive.", {path_});
}

LocalizedStringResource EntryRemoved::summary() const {
  return archive_bundle::resource("archive.change.entryRemoved", "Removed %@ from the archive.", {path_});
}

LocalizedStringResource EntryModified::summary() const {
  return archive_bundle::resource("archive.change.entryModified", "Changed %@ inside the archive.", {path_});
}

LocalizedStringResource EntryRenamed::summary() const {
  return archive_bundle::resource("archive.change.entryRenamed", "Renamed %@ to %@.", {oldPath_, newPath_});
}

LocalizedStringResource ArchiveDamaged::summary() const {
  if (path_) {
    return after_ ? archive_bundle::resource("archive.change.damagedEntry.after",
                                             "%@ in the After archive is damaged: its data does not match its checksum.",
                                             {*path_})
                  : archive_bundle::resource("archive.change.damagedEntry.before",
                                             "%@ in the Before archive is damaged: its data does not match its checksum.",
                                             {*path_});
  }
  const auto index = static_cast<std::int64_t>(directoryIndex_);
  return after_ ? archive_bundle::resource("archive.change.damagedDirectory.after",
                                           "The After archive is damaged at entry %lld of its directory; the entries "
                                           "from there on could not be read.",
                                           {index})
                : archive_bundle::resource("archive.change.damagedDirectory.before",
                                           "The Before archive is damaged at entry %lld of its directory; the entries "
                                           "from there on could not be read.",
                                           {index});
}

}  // namespace drevalon

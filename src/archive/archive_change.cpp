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

}  // namespace drevalon

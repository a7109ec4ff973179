/*
 * Builds the sentence shown for each kind of archive change: each summary picks a localized
 * resource by key, with its English text as fallback, and fills its %@ and %lld placeholders from
 * the change's fields. Changes that concern only one side use a flag to choose the Before or After
 * form of the sentence, and numbers are passed as signed 64-bit integers so that they match %lld.
 */
#include "archive/archive_change.h"

#include <algorithm>
#include <cstdint>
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
  // Placeholders are filled in order, so the old path comes before the new one.
  return archive_bundle::resource("archive.change.entryRenamed", "Renamed %@ to %@.", {oldPath_, newPath_});
}

LocalizedStringResource ArchiveDamaged::summary() const {
  // With an entry path, the damage lies in that entry's data; without one, it lies in the
  // archive's directory and is located by index.
  if (path_) {
    return after_ ? archive_bundle::resource("archive.change.damagedEntry.after",
                                             "%@ in the After archive is damaged: its data does not match its checksum.",
                                             {*path_})
                  : archive_bundle::resource("archive.change.damagedEntry.before",
                                             "%@ in the Before archive is damaged: its data does not match its checksum.",
                                             {*path_});
  }
  // Widened to a signed 64-bit integer because the placeholder is %lld.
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

LocalizedStringResource EntryUnchecked::summary() const {
  // An encrypted entry gets its own sentence; otherwise the sentence names the entry's compression
  // method by its number.
  return encrypted_ ? archive_bundle::resource("archive.change.uncheckedEncrypted",
                                               "Entry %@ could not be checked: it is encrypted.", {path_})
                    : archive_bundle::resource("archive.change.uncheckedMethod",
                                               "Entry %@ could not be checked: it is stored with compression method "
                                               "%lld, which this program cannot read.",
                                               {path_, static_cast<std::int64_t>(method_)});
}

LocalizedStringResource LocalNameDiffers::summary() const {
  // The first placeholder takes path_ and the second takes localName_, the name found in the
  // entry's local header.
  return after_ ? archive_bundle::resource("archive.change.localName.after",
                                           "%@ in the After archive is named %@ in its local header; programs that "
                                           "read the local headers extract it under that name.",
                                           {path_, localName_})
                : archive_bundle::resource("archive.change.localName.before",
                                           "%@ in the Before archive is named %@ in its local header; programs that "
                                           "read the local headers extract it under that name.",
                                           {path_, localName_});
}

LocalizedStringResource OuterBytesChanged::summary() const {
  // The sizes are unsigned 64-bit; a value above INT64_MAX is clamped so that the signed cast
  // cannot wrap to a negative count, and 2^64−1 prints as 9223372036854775807.
  const auto oldSize = static_cast<std::int64_t>(std::min<std::uint64_t>(oldSize_, INT64_MAX));
  const auto newSize = static_cast<std::int64_t>(std::min<std::uint64_t>(newSize_, INT64_MAX));
  // leading_ chooses between the bytes before the first entry and the bytes after the end record.
  return leading_ ? archive_bundle::resource("archive.change.leadingBytes",
                                             "The bytes before the archive's first entry differ (%lld bytes Before, "
                                             "%lld After).",
                                             {oldSize, newSize})
                  : archive_bundle::resource("archive.change.trailingBytes",
                                             "The bytes after the archive's end record differ (%lld bytes Before, "
                                             "%lld After).",
                                             {oldSize, newSize});
}

}  // namespace drevalon

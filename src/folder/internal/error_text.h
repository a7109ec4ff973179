// Error texts of the folder module that name an item and the side it belongs to, written so that
// a person can tell which item is at fault and a file name can never break the text apart. Every
// text is a resource of the folder bundle, read under the comparison locale:
//
//   folder_internal::shownPath("/tmp/a\nb")                  // "/tmp/a\\nb"
//   try { ... } catch (...) { folder_internal::rethrowNamingSide("After"); }
//   // "Permission denied: /home/me/B/secret.txt (After)", in German
//   // "Zugriff verweigert: /home/me/B/secret.txt (Nachher)"
//
// `side` is "Before" or "After": it says which side an item belongs to, and the text that names
// it is the bundle's.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace drevalon::folder_internal {

// A path as an error text shows it: invalid UTF-8 as U+FFFD, control characters escaped as every
// module's error texts escape them (`displaySafeName`), so a name holding a line break or a
// terminal escape reads as one line.
std::string shownPath(const std::filesystem::path& path);

// Rethrows the exception being handled as an unreadable-item error whose text names the item and
// ends with the side, in the form "<reason>: <path> (Before)". A file-system error is described
// from its code and path; the module's own errors keep their reason. Cancellation and errors of
// other kinds pass unchanged. Call only inside a catch block.
[[noreturn]] void rethrowNamingSide(const char* side);

// Throws the unreadable-item error for a failed file-system operation on `path` of one side.
[[noreturn]] void throwFileError(std::error_code code, const std::filesystem::path& path, const char* side);

// Throws the unreadable-item error "<path> changed while it was being compared", for an item that
// is no longer what the listing saw (another item, or another size or date, or gone through a link);
// with a side, the text ends with it.
[[noreturn]] void throwChanged(const std::filesystem::path& path);
[[noreturn]] void throwChanged(const std::filesystem::path& path, const char* side);

// Throws the unreadable-item error "<path> is not a regular file (Before)", for a listed file that
// is now a folder, a FIFO, a socket or a device.
[[noreturn]] void throwNotRegularFile(const std::filesystem::path& path, const char* side);

// Throws the unreadable-item error "Cannot enumerate <name>" for a compared folder that cannot be
// listed, named by its last component.
[[noreturn]] void throwCannotEnumerate(const std::filesystem::path& folder);

}  // namespace drevalon::folder_internal

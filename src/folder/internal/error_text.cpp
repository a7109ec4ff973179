/*
 * Builds the localized error texts that name a compared item and, for most of them, its side, then
 * throws them as unreadable-item errors. Each thrower first makes a reason holding the item's
 * escaped path, `withSide` puts that reason into the Before or After resource, and
 * `throwItemError` throws the result. The one-argument `throwChanged` and `throwCannotEnumerate`
 * throw without a side. `rethrowNamingSide` turns the exception in flight into the same form, so
 * callers can catch broadly and still report which side failed.
 */
#include "folder/internal/error_text.h"

#include <cstring>
#include <exception>

#include "core/drevalon_error.h"
#include "core/error_description.h"
#include "core/localization.h"
#include "core/side_error.h"
#include "folder/internal/folder_bundle.h"
#include "platform/unicode.h"

namespace drevalon::folder_internal {

namespace {

// Any side text other than exactly "After" gets the Before wording.
bool isAfter(const char* side) { return std::strcmp(side, "After") == 0; }

// `reason` (which names the item) followed by its side: "<reason> (After)".
std::string withSide(const std::string& reason, const char* side) {
  // A reason may carry a name from the disk: it is made display-safe as a whole.
  const std::string shown = displaySafeName(reason);
  return drevalonLocalized(isAfter(side) ? folder_bundle::resource("folder.error.after", "%@ (After)", {shown})
                                         : folder_bundle::resource("folder.error.before", "%@ (Before)", {shown}));
}

[[noreturn]] void throwItemError(const std::string& reason, const char* side) {
  throw DrevalonError::unreadableItem(withSide(reason, side));
}

std::string changedText(const std::filesystem::path& path) {
  return drevalonLocalized(
      folder_bundle::resource("folder.error.changed", "%@ changed while it was being compared", {shownPath(path)}));
}

}  // namespace

std::string shownPath(const std::filesystem::path& path) { return displaySafeName(path.string()); }

// A file-system error that carries no path is described by its code's reason alone.
void throwFileError(std::error_code code, const std::filesystem::path& path, const char* side) {
  // Described here, from the escaped path, in the form "<reason>: <path>".
  const std::string described =
      path.empty() ? errorReason(code) : fileErrorDescription(code, std::filesystem::path(shownPath(path)));
  throwItemError(described, side);
}

void throwChanged(const std::filesystem::path& path) { throw DrevalonError::unreadableItem(changedText(path)); }

// The changed text already names the path, so the side wrap only appends the side.
void throwChanged(const std::filesystem::path& path, const char* side) { throwItemError(changedText(path), side); }

void throwNotRegularFile(const std::filesystem::path& path, const char* side) {
  throwItemError(drevalonLocalized(folder_bundle::resource("folder.error.notRegularFile", "%@ is not a regular file",
                                                           {shownPath(path)})),
                 side);
}

void throwCannotEnumerate(const std::filesystem::path& folder) {
  throw DrevalonError::unreadableItem(drevalonLocalized(
      folder_bundle::resource("folder.error.cannotEnumerate", "Cannot enumerate %@", {displayNameForPath(folder)})));
}

// The bare `throw` re-raises the exception in flight, which is why this must run inside a catch
// block.
void rethrowNamingSide(const char* side) {
  try {
    throw;
  } catch (const std::filesystem::filesystem_error& error) {
    // `path1` is the path the failed operation was given; an empty one falls back to the code's
    // reason.
    throwFileError(error.code(), error.path1(), side);
  } catch (const DrevalonError& error) {
    // Other kinds of the module's error leave unchanged, as does any exception type neither
    // handler catches.
    if (error.kind() != DrevalonError::Kind::unreadableItem) throw;
    throwItemError(error.reason(), side);
  }
}

}  // namespace drevalon::folder_internal

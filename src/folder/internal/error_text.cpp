#include "folder/internal/error_text.h"

#include <exception>

#include "core/drevalon_error.h"
#include "core/error_description.h"
#include "core/side_error.h"
#include "platform/unicode.h"

namespace drevalon::folder_internal {

std::string shownPath(const std::filesystem::path& path) { return displaySafeName(path.string()); }

void throwFileError(std::error_code code, const std::filesystem::path& path, const char* side) {
  // Described here, from the escaped path, in the form "<reason>: <path>".
  const std::string described =
      path.empty() ? code.message() : fileErrorDescription(code, std::filesystem::path(shownPath(path)));
  throw DrevalonError::unreadableItem(described + " (" + side + ")");
}

void throwChanged(const std::filesystem::path& path) {
  throw DrevalonError::unreadableItem(unicode::sanitizeUTF8(path.string()) + " changed while it was being compared");
}

void throwItemError(const std::string& reason, const char* side) {
  throw DrevalonError::unreadableItem(displaySafeName(reason) + " (" + side + ")");
}

void rethrowNamingSide(const char* side) {
  try {
    throw;
  } catch (const std::filesystem::filesystem_error& error) {
    throwFileError(error.code(), error.path1(), side);
  } catch (const DrevalonError& error) {
    if (error.kind() != DrevalonError::Kind::unreadableItem) throw;
    throwItemError(error.reason(), side);
  }
}

}  // namespace drevalon::folder_internal

/*
 * Turns errors into the text users see. An error code from the generic or system category gets a
 * localized reason, and common file errors get a sentence built around the shown path. Codes of
 * any other category use their own message. errorDescription sends filesystem_error through these
 * and gives any other exception its what() text.
 */
#include "core/error_description.h"

#include <cerrno>

#include "core/localization.h"
#include "core/side_error.h"
#include "core/system_reason.h"
#include "platform/unicode.h"

namespace drevalon {

namespace {

std::string shownPath(const std::filesystem::path& path) {
  // Invalid UTF-8 in a file name is shown as U+FFFD rather than carried into the text, and its
  // control characters as escapes.
  return displaySafeName(path.string());
}

bool isSystemError(std::error_code code) {
  // Only these two categories carry errno values, which the switch below and systemReason read; a
  // value from another category can mean anything.
  return code.category() == std::generic_category() || code.category() == std::system_category();
}

}  // namespace

std::string errorReason(std::error_code code) {
  return isSystemError(code) ? drevalonLocalized(systemReason(code.value())) : code.message();
}

std::string fileErrorDescription(std::error_code code, const std::filesystem::path& path) {
  const std::string where = shownPath(path);
  if (isSystemError(code)) {
    // These errno values each get their own sentence; ENOENT on a missing path, for example, gives
    // "No such file:" followed by the path.
    switch (code.value()) {
      case ENOENT:
        return drevalonLocalized(coreResource("core.error.noSuchFile", "No such file: %@", {where}));
      case EACCES:
      case EPERM:
        return drevalonLocalized(coreResource("core.error.permissionDenied", "Permission denied: %@", {where}));
      case ENOTDIR:
        return drevalonLocalized(
            coreResource("core.error.notAFolder", "A part of the path is not a folder: %@", {where}));
      case EISDIR:
        return drevalonLocalized(coreResource("core.error.isAFolder", "This is a folder, not a file: %@", {where}));
      case ELOOP:
        return drevalonLocalized(
            coreResource("core.error.linkLoop", "Too many levels of symbolic links: %@", {where}));
      case ENAMETOOLONG:
        return drevalonLocalized(coreResource("core.error.nameTooLong", "The file name is too long: %@", {where}));
      default:
        break;
    }
  }
  // Any other value, and any code from another category, falls through to the general sentence,
  // which joins the path to errorReason.
  return drevalonLocalized(coreResource("core.error.cannotRead", "Cannot read %1$@: %2$@", {where, errorReason(code)}));
}

std::string errorDescription(const std::exception& error) {
  if (const auto* fileError = dynamic_cast<const std::filesystem::filesystem_error*>(&error)) {
    // A filesystem_error without a first path has nothing to name, so only its reason is given.
    if (!fileError->path1().empty()) return fileErrorDescription(fileError->code(), fileError->path1());
    return errorReason(fileError->code());
  }
  // Every other exception's what() is returned unchanged, so a DrevalonError keeps its reason text
  // as it is.
  return error.what();
}

}  // namespace drevalon

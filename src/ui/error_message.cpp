#include "ui/error_message.h"

#include <filesystem>
#include <string>

#include "platform/unicode.h"
#include "ui/app_language.h"

namespace drevalon {

namespace {

// The usual reasons in the interface language; the system's own (English) text for the rest.
std::string systemReason(const std::error_code& code) {
  if (code == std::errc::no_such_file_or_directory) {
    return localizedResource("ui.error.notFound", "No such file or folder").resolved();
  }
  if (code == std::errc::permission_denied || code == std::errc::operation_not_permitted) {
    return localizedResource("ui.error.permissionDenied", "Permission denied").resolved();
  }
  if (code == std::errc::not_a_directory) {
    return localizedResource("ui.error.notAFolder", "A part of the path is not a folder").resolved();
  }
  return code.message();
}

}  // namespace

QString userMessage(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::filesystem::filesystem_error& e) {
    std::string reason = systemReason(e.code());
    if (e.path1().empty()) return QString::fromStdString(reason);
    // The path is isolated from the sentence around it, so a right-to-left translation does not
    // reorder its slashes.
    std::string path = "\u2068" + unicode::sanitizeUTF8(e.path1().string()) + "\u2069";
    return uiText(localizedResource("ui.error.file", "“%@” could not be read: %@.", {path, reason}));
  } catch (const std::exception& e) {
    return QString::fromStdString(e.what());
  } catch (...) {
    return uiText(localizedResource("ui.error.unknown", "The comparison stopped for an unknown reason."));
  }
}

}  // namespace drevalon

#include "ui/error_message.h"

#include <filesystem>
#include <string>

#include "core/system_reason.h"
#include "platform/unicode.h"
#include "ui/app_language.h"

namespace drevalon {

QString systemReason(std::error_code code) {
  if (code.category() == std::generic_category() || code.category() == std::system_category()) {
    // The engine's table, read in the interface language rather than the comparison locale.
    LocalizedStringResource reason = systemReason(code.value());
    reason.locale = AppLanguage::overrideLocale();
    return uiText(reason);
  }
  return QString::fromStdString(code.message());
}

QString folderWithFileMessage() {
  return uiText(localizedResource("ui.error.folderWithFile", "A folder cannot be compared with a file."));
}

QString userMessage(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::filesystem::filesystem_error& e) {
    std::string reason = systemReason(e.code()).toStdString();
    if (e.path1().empty()) return QString::fromStdString(reason);
    // The path is isolated from the sentence around it, so a right-to-left translation does not
    // reorder its slashes.
    std::string path = isolated(unicode::sanitizeUTF8(e.path1().string()));
    return uiText(localizedResource("ui.error.file", "“%@” could not be read: %@.", {path, reason}));
  } catch (const std::exception& e) {
    // A reader's reason quotes paths and names in a sentence of the interface language: in a
    // right-to-left sentence each quoted run keeps its own direction, so "/tmp/a.db" does not read
    // "tmp/a.db/".
    const QString reason = QString::fromStdString(e.what());
    return hasRightToLeftLetter(reason) ? isolateQuotedRuns(reason) : reason;
  } catch (...) {
    return uiText(localizedResource("ui.error.unknown", "The comparison stopped for an unknown reason."));
  }
}

}  // namespace drevalon

#include "ui/error_message.h"

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/unicode.h"
#include "ui/app_language.h"

namespace drevalon {

namespace {

struct ReasonText {
  int code;
  const char* key;
  const char* english;
};

// The errors a person can meet while two items are read or a report is saved; the wording follows
// the system's own.
constexpr ReasonText kReasons[] = {
    {ENOENT, "ui.error.notFound", "No such file or folder"},
    {EACCES, "ui.error.permissionDenied", "Permission denied"},
    {EPERM, "ui.error.permissionDenied", "Permission denied"},
    {ENOTDIR, "ui.error.notAFolder", "A part of the path is not a folder"},
    {EISDIR, "ui.error.isAFolder", "It is a folder"},
    {ELOOP, "ui.error.linkLoop", "Too many levels of symbolic links"},
    {ENAMETOOLONG, "ui.error.nameTooLong", "The file name is too long"},
    {EIO, "ui.error.inputOutput", "The disk reported a read error"},
    {ENXIO, "ui.error.noDevice", "The device is not available"},
    {ENODEV, "ui.error.noDevice", "The device is not available"},
    {EBUSY, "ui.error.busy", "The file is in use"},
    {ETXTBSY, "ui.error.busy", "The file is in use"},
    {EMFILE, "ui.error.tooManyOpen", "Too many files are open"},
    {ENFILE, "ui.error.tooManyOpen", "Too many files are open"},
    {ENOMEM, "ui.error.noMemory", "Not enough memory"},
    {EFBIG, "ui.error.tooLarge", "The file is too large"},
    {EOVERFLOW, "ui.error.tooLarge", "The file is too large"},
    {ESTALE, "ui.error.stale", "The file is no longer available on its network share"},
    {ETIMEDOUT, "ui.error.timedOut", "The device did not answer in time"},
    {EINVAL, "ui.error.invalid", "The file cannot be read this way"},
    {EAGAIN, "ui.error.tryAgain", "The file is not ready to be read"},
    {EINTR, "ui.error.tryAgain", "The file is not ready to be read"},
    // And those of saving a report.
    {ENOSPC, "ui.error.noSpace", "There is no space left on the disk"},
    {EDQUOT, "ui.error.quota", "The disk quota is used up"},
    {EROFS, "ui.error.readOnly", "The disk is read-only"},
    {EEXIST, "ui.error.exists", "A file of that name is in the way"},
};

}  // namespace

QString systemReason(std::error_code code) {
  if (code.category() == std::generic_category() || code.category() == std::system_category()) {
    for (const ReasonText& reason : kReasons) {
      if (code.value() == reason.code) return uiText(localizedResource(reason.key, reason.english));
    }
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

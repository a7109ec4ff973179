#include "core/system_reason.h"

#include <cerrno>
#include <system_error>

#include "core/localization.h"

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
    {ENOENT, "core.reason.notFound", "No such file or folder"},
    {EACCES, "core.reason.permissionDenied", "Permission denied"},
    {EPERM, "core.reason.permissionDenied", "Permission denied"},
    {ENOTDIR, "core.reason.notAFolder", "A part of the path is not a folder"},
    {EISDIR, "core.reason.isAFolder", "It is a folder"},
    {ELOOP, "core.reason.linkLoop", "Too many levels of symbolic links"},
    {ENAMETOOLONG, "core.reason.nameTooLong", "The file name is too long"},
    {EIO, "core.reason.inputOutput", "The disk reported a read error"},
    {ENXIO, "core.reason.noDevice", "The device is not available"},
    {ENODEV, "core.reason.noDevice", "The device is not available"},
    {EBUSY, "core.reason.busy", "The file is in use"},
    {ETXTBSY, "core.reason.busy", "The file is in use"},
    {EMFILE, "core.reason.tooManyOpen", "Too many files are open"},
    {ENFILE, "core.reason.tooManyOpen", "Too many files are open"},
    {ENOMEM, "core.reason.noMemory", "Not enough memory"},
    {EFBIG, "core.reason.tooLarge", "The file is too large"},
    {EOVERFLOW, "core.reason.tooLarge", "The file is too large"},
    {ESTALE, "core.reason.stale", "The file is no longer available on its network share"},
    {ETIMEDOUT, "core.reason.timedOut", "The device did not answer in time"},
    {EINVAL, "core.reason.invalid", "The file cannot be read this way"},
    {EAGAIN, "core.reason.tryAgain", "The file is not ready to be read"},
    {EINTR, "core.reason.tryAgain", "The file is not ready to be read"},
    // And those of saving a report.
    {ENOSPC, "core.reason.noSpace", "There is no space left on the disk"},
    {EDQUOT, "core.reason.quota", "The disk quota is used up"},
    {EROFS, "core.reason.readOnly", "The disk is read-only"},
    {EEXIST, "core.reason.exists", "A file of that name is in the way"},
};

}  // namespace

LocalizedStringResource systemReason(int code) {
  for (const ReasonText& reason : kReasons) {
    if (code == reason.code) return coreResource(reason.key, reason.english);
  }
  // No bundle: the system's message is the text whatever the language, and a "%" in it is taken
  // as it stands, never as a placeholder.
  LocalizedStringResource own;
  own.defaultValue = "%@";
  own.arguments = {std::generic_category().message(code)};
  return own;
}

}  // namespace drevalon

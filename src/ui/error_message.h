// The text the failure screen shows for an error: the path and the reason, never the name of an
// internal function, and all of it in the interface language.
//
//   try { ... } catch (...) { model.fail(userMessage(std::current_exception())); }
#pragma once

#include <exception>
#include <system_error>

#include <QString>

namespace drevalon {

// A file-system error gives "“<path>” could not be read: <reason>." in the interface language; the
// engine's errors give their reason text; anything else its what() text.
QString userMessage(std::exception_ptr error);

// The reason of a failed system call in the interface language: every error a reading program (or
// one saving a report) can meet has its own text; only a code outside that list falls back to the
// system's (English) one.
QString systemReason(std::error_code code);

// What a comparison of a folder with a file that failed says instead of the reader's error.
QString folderWithFileMessage();

}  // namespace drevalon

// The reason of a failed system call as a person reads it, in their language: "Permission denied"
// rather than the C library's English text, wherever a reader, the engine or the interface
// reports an error number.
//
//   std::string why = drevalonLocalized(systemReason(errno));   // "Zugriff verweigert" in German
#pragma once

#include "platform/localized_string.h"

namespace drevalon {

// The reason for the error number `code` (an errno value), a resource of the core bundle: every
// error that reading two items or saving a report can meet has its own text; a code outside that
// list gives the system's own message, in every language.
LocalizedStringResource systemReason(int code);

}  // namespace drevalon

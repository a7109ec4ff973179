// The text the failure screen shows for an error: the path and the reason, never the name of an
// internal function.
//
//   try { ... } catch (...) { model.fail(userMessage(std::current_exception())); }
#pragma once

#include <exception>

#include <QString>

namespace drevalon {

// A file-system error gives "“<path>” could not be read: <reason>." in the interface language; the
// engine's errors give their reason text; anything else its what() text.
QString userMessage(std::exception_ptr error);

}  // namespace drevalon

// The decoder of OpenStep (old-style, ASCII) property lists: quoted and unquoted strings,
// <hex> data, ( arrays ) and { key = value; } dictionaries, with // and /* */ comments; and,
// when the text is no single value, the braceless `"key" = "value";` form of strings files.
//
//   StructuredValue v = plist_internal::readOpenStepPlist(R"({ name = "Ada"; tags = (a, b); })");
//
// All scalars are strings or data in this form. Parsing keeps its own stack, so nesting depth
// costs heap, never call stack. An unterminated quoted string, comment or data block is an error.
#pragma once

#include <string_view>

#include "json/internal/plist_common.h"

namespace drevalon::plist_internal {

// `text` is valid UTF-8 without a byte order mark. Throws PlistReader::DeserializationError
// (format openStep) naming the line of the fault.
StructuredValue readOpenStepPlist(std::string_view text);

}  // namespace drevalon::plist_internal

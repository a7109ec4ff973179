// The decoder of XML property lists, over expat: a <plist> element (or a bare value element)
// holding one of <dict>, <array>, <string>, <data>, <date>, <integer>, <real>, <true/>, <false/>.
//
//   StructuredValue v = plist_internal::readXMLPlist(bytes);
//
// The document may carry the usual DOCTYPE, but it may declare no entities (internal or
// external, general or parameter) and nothing external is ever loaded, so neither files nor
// entity expansion can be smuggled in. Elements are handled with an explicit stack, so nesting
// depth costs heap, never call stack.
#pragma once

#include <cstdint>
#include <span>

#include "json/internal/plist_common.h"

namespace drevalon::plist_internal {

// Throws PlistReader::DeserializationError (format xml) naming the line of the fault, and notes
// reals and dates that the tree cannot hold in `unsupported`.
StructuredValue readXMLPlist(std::span<const std::uint8_t> bytes, UnsupportedValues& unsupported);

}  // namespace drevalon::plist_internal

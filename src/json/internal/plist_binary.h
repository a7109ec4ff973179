// The decoder of binary property lists ("bplist00"): a trailer that locates the offset table,
// the table that locates every object, and objects that refer to each other by index.
//
//   plist_internal::UnsupportedValues unsupported;
//   StructuredValue root = plist_internal::readBinaryPlist(bytes, unsupported);
//
// Every offset, count and reference comes from the file and is checked against the file before
// it is used; sizes are compared by division, never by a product that could wrap. A container
// that contains itself, directly or further down, is refused. Objects referred to more than once
// are converted once and shared; the tree they stand for may not grow past a bound tied to the
// file size, so a small file cannot pose as an astronomically large tree. Traversal keeps its
// own stack, so nesting depth costs heap, never call stack.
#pragma once

#include <cstdint>
#include <span>

#include "json/internal/plist_common.h"

namespace drevalon::plist_internal {

// Throws PlistReader::DeserializationError (format binary) for a damaged list.
StructuredValue readBinaryPlist(std::span<const std::uint8_t> bytes, UnsupportedValues& unsupported);

}  // namespace drevalon::plist_internal

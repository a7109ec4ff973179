// Applies the bytes of an Info.plist (XML, binary or OpenStep) to an AppBundle: the five
// identity and version keys, each only when its value is text. Bytes that are no property list,
// or whose root is not a dictionary, leave the bundle as it was and give false; this never fails.
//
//   bundle_internal::parseInfoPlist(bytes, app);
//   app.bundleIdentifier;   // "com.example.demo"
#pragma once

#include <cstdint>
#include <span>

#include "bundle/app_bundle_reader.h"

namespace drevalon::bundle_internal {

bool parseInfoPlist(std::span<const std::uint8_t> bytes, AppBundle& bundle);

}  // namespace drevalon::bundle_internal

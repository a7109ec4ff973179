// The structured module's localisation bundle ("DrevalonKit_DrevalonStructured.bundle") and
// the resources built with it.
//
//   LocalizedStringResource r = structuredResource("structured.change.keyRemoved", "Removed key %@.", {path});
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/localized_string.h"

namespace drevalon::structured_internal {

// Located on first use; a missing bundle stops the process with "unable to find bundle named ...".
const std::filesystem::path& structuredBundleURL();

// A resource of the module built now, under the user's current locale.
LocalizedStringResource structuredResource(std::string key, std::string defaultValue,
                                           std::vector<LocalizedArgument> arguments = {});

}  // namespace drevalon::structured_internal

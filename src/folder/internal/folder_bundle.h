// The folder module's string bundle, for every source file of the module:
//   folder_bundle::resource("folder.change.fileAdded", "Added %@.", {path});
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/localization.h"

namespace drevalon::folder_bundle {
DREVALON_DECLARE_MODULE_BUNDLE()
}  // namespace drevalon::folder_bundle

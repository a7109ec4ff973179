// The archive module's string bundle, for every source file of the module:
//   archive_bundle::resource("archive.change.entryAdded", "Added %@ to the archive.", {path});
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/localization.h"

namespace drevalon::archive_bundle {
DREVALON_DECLARE_MODULE_BUNDLE()
}  // namespace drevalon::archive_bundle

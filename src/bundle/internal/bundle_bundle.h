// The bundle module's string bundle "DrevalonKit_DrevalonBundle.bundle", for every source file of
// the module:
//   bundle_bundle::resource("bundle.change.version", "App version changed from %@ to %@.", {old, new_});
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/localization.h"

namespace drevalon::bundle_bundle {
DREVALON_DECLARE_MODULE_BUNDLE()
}  // namespace drevalon::bundle_bundle

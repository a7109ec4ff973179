// The movie module's string tables ("DrevalonKit_DrevalonAV.bundle") and the resources built with
// them; defined once in av_module.cpp.
//
//   av_bundle::resource("av.change.codec", "Video codec changed from %@ to %@.", {old, new_});
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/localization.h"

namespace drevalon::av_bundle {
DREVALON_DECLARE_MODULE_BUNDLE()
}  // namespace drevalon::av_bundle

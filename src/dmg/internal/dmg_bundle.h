// The disk-image module's bundle "DrevalonKit_DrevalonDMG.bundle" and its resource builder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/localization.h"

namespace drevalon::dmg_bundle {
DREVALON_DECLARE_MODULE_BUNDLE()
}  // namespace drevalon::dmg_bundle

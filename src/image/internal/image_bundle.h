// The image module's resource bundle, "DrevalonKit_DrevalonImage.bundle" (defined in
// image_module.cpp): every text of the module is built with image_bundle::resource.
#pragma once

#include "core/localization.h"

namespace drevalon::image_bundle {
DREVALON_DECLARE_MODULE_BUNDLE()
}  // namespace drevalon::image_bundle

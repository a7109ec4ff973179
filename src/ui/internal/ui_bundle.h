// The interface module's own string bundle, "DrevalonKit_DrevalonUI.bundle". Views do not use it
// directly: they build their texts with `localizedResource` (app_language.h), which stamps the
// interface language onto the resource.
#pragma once

#include "core/localization.h"

namespace drevalon::ui_bundle {
DREVALON_DECLARE_MODULE_BUNDLE()
}

// The structured module's localisation bundle ("DrevalonKit_DrevalonStructured.bundle", located on
// first use) and `structured_bundle::resource(key, default[, arguments])`, which builds a resource
// of it now.
//
//   LocalizedStringResource r = structured_bundle::resource("structured.change.keyRemoved", "Removed key %@.", {path});
#pragma once

#include "core/localization.h"

namespace drevalon::structured_bundle {
DREVALON_DECLARE_MODULE_BUNDLE()
}  // namespace drevalon::structured_bundle

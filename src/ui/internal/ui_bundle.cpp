/*
 * Defines the interface module's string bundle through the shared bundle macro.
 */
#include "ui/internal/ui_bundle.h"

namespace drevalon::ui_bundle {
DREVALON_MODULE_BUNDLE(DrevalonUI)
}

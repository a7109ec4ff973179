/*
 * Expands the module-bundle macro for the disk-image module, defining what its header declares.
 */
#include "dmg/internal/dmg_bundle.h"

namespace drevalon::dmg_bundle {
DREVALON_MODULE_BUNDLE(DrevalonDMG)
}  // namespace drevalon::dmg_bundle

/*
 * Expands the module-bundle macro with the name DrevalonBundle, matching the header's declaration.
 */
#include "bundle/internal/bundle_bundle.h"

namespace drevalon::bundle_bundle {
DREVALON_MODULE_BUNDLE(DrevalonBundle)
}  // namespace drevalon::bundle_bundle

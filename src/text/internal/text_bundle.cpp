/*
 * Supplies the DrevalonText definitions matching the bundle declaration in text_bundle.h.
 */
#include "text/internal/text_bundle.h"

namespace drevalon::text_bundle {
DREVALON_MODULE_BUNDLE(DrevalonText)
}  // namespace drevalon::text_bundle

/*
 * Instantiates the document module's string-table bundle that its header declares.
 */
#include "document/internal/document_bundle.h"

namespace drevalon::document_bundle {
DREVALON_MODULE_BUNDLE(DrevalonDocument)
}  // namespace drevalon::document_bundle

/*
 * Defines the Markdown module's string-table bundle that its header declares.
 */
#include "markdown/internal/markdown_bundle.h"

namespace drevalon::markdown_bundle {
DREVALON_MODULE_BUNDLE(DrevalonMarkdown)
}  // namespace drevalon::markdown_bundle

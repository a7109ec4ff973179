// The document module's string tables ("DrevalonKit_DrevalonDocument.bundle", located on first
// use) and `document_bundle::resource(key, default[, arguments])`, which builds a resource of them.
//
//   LocalizedStringResource r = document_bundle::resource("document.progress.extracting", "Extracting text\u2026");
//   std::string shown = drevalonLocalized(r);
#pragma once

#include "core/localization.h"

namespace drevalon::document_bundle {
DREVALON_DECLARE_MODULE_BUNDLE()
}  // namespace drevalon::document_bundle

// The text module's string tables ("DrevalonKit_DrevalonText.bundle", located on first use) and
// `text_bundle::resource(key, default[, arguments])`, which builds a resource of them now.
//
//   LocalizedStringResource r = text_bundle::resource("text.progress.reading", "Reading text\u2026");
//   std::string shown = drevalonLocalized(r);
#pragma once

#include "core/localization.h"

namespace drevalon::text_bundle {
DREVALON_DECLARE_MODULE_BUNDLE()
}  // namespace drevalon::text_bundle

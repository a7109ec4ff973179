// The Markdown module's string tables ("DrevalonKit_DrevalonMarkdown.bundle", located on first
// use) and `markdown_bundle::resource(key, default[, arguments])`, which builds a resource of them now.
//
//   LocalizedStringResource r = markdown_bundle::resource("markdown.progress.parsing", "Parsing Markdown\u2026");
//   std::string shown = drevalonLocalized(r);
#pragma once

#include "core/localization.h"

namespace drevalon::markdown_bundle {
DREVALON_DECLARE_MODULE_BUNDLE()
}  // namespace drevalon::markdown_bundle

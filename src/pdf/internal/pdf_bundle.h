// The PDF module's string tables ("DrevalonKit_DrevalonPDF.bundle"): every source file of the
// module builds its texts with `pdf_bundle::resource(key, englishDefault, arguments)`.
//
//   LocalizedStringResource r = pdf_bundle::resource("pdf.progress.reading", "Reading pages\u2026");
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/localization.h"

namespace drevalon::pdf_bundle {
DREVALON_DECLARE_MODULE_BUNDLE()
}  // namespace drevalon::pdf_bundle

// The text module's string tables ("DrevalonKit_DrevalonText.bundle") and the resources built with them.
//
//   LocalizedStringResource r = text_internal::textResource("text.progress.reading", "Reading text\u2026");
//   std::string shown = drevalonLocalized(r);
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/localized_string.h"

namespace drevalon::text_internal {

// Located on first use; a missing bundle stops the process with the bundle's name on standard error.
const std::filesystem::path& textBundleURL();

// A resource of the text module built now, under the system locale, in the default table.
LocalizedStringResource textResource(std::string key, std::string defaultValue,
                                     std::vector<LocalizedArgument> arguments = {});

}  // namespace drevalon::text_internal

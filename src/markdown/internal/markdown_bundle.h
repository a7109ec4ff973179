// The Markdown module's string tables ("DrevalonKit_DrevalonMarkdown.bundle") and the resources
// built with them.
//
//   LocalizedStringResource r = markdown_internal::markdownResource("markdown.progress.parsing",
//                                                                    "Parsing Markdown\u2026");
//   std::string shown = drevalonLocalized(r);
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/localized_string.h"

namespace drevalon::markdown_internal {

// Located on first use; a missing bundle stops the process with the bundle's name on standard error.
const std::filesystem::path& markdownBundleURL();

// A resource of the Markdown module built now, under the system locale, in the default table.
LocalizedStringResource markdownResource(std::string key, std::string defaultValue,
                                         std::vector<LocalizedArgument> arguments = {});

}  // namespace drevalon::markdown_internal

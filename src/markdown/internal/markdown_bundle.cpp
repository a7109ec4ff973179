#include "markdown/internal/markdown_bundle.h"

#include "core/localization.h"

namespace drevalon::markdown_internal {

namespace markdown_bundle {
DREVALON_MODULE_BUNDLE(DrevalonMarkdown)
}  // namespace markdown_bundle

const std::filesystem::path& markdownBundleURL() { return markdown_bundle::moduleBundleURL(); }

LocalizedStringResource markdownResource(std::string key, std::string defaultValue,
                                         std::vector<LocalizedArgument> arguments) {
  LocalizedStringResource r;
  r.key = std::move(key);
  r.defaultValue = std::move(defaultValue);
  r.arguments = std::move(arguments);
  r.locale = Locale::current();
  r.bundleURL = markdownBundleURL();
  return r;
}

}  // namespace drevalon::markdown_internal

#include "text/internal/text_bundle.h"

#include "core/localization.h"

namespace drevalon::text_internal {

namespace text_bundle {
DREVALON_MODULE_BUNDLE(DrevalonText)
}  // namespace text_bundle

const std::filesystem::path& textBundleURL() { return text_bundle::moduleBundleURL(); }

LocalizedStringResource textResource(std::string key, std::string defaultValue, std::vector<LocalizedArgument> arguments) {
  LocalizedStringResource r;
  r.key = std::move(key);
  r.defaultValue = std::move(defaultValue);
  r.arguments = std::move(arguments);
  r.locale = Locale::current();
  r.bundleURL = textBundleURL();
  return r;
}

}  // namespace drevalon::text_internal

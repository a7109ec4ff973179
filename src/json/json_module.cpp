#include "json/json_module.h"

#include <memory>

#include "core/localization.h"
#include "json/json_comparator.h"
#include "json/plist_comparator.h"
#include "structured/structured_rules.h"

namespace drevalon {

namespace json_bundle {
DREVALON_MODULE_BUNDLE(DrevalonJSON)
}  // namespace json_bundle

static_assert(FormatModule<JSONModule>);

const std::filesystem::path& jsonModuleBundleURL() { return json_bundle::moduleBundleURL(); }

LocalizedStringResource jsonModuleResource(std::string key, std::string defaultValue,
                                           std::vector<LocalizedArgument> arguments) {
  LocalizedStringResource r;
  r.key = std::move(key);
  r.defaultValue = std::move(defaultValue);
  r.arguments = std::move(arguments);
  r.locale = Locale::current();
  r.bundleURL = jsonModuleBundleURL();
  return r;
}

void JSONModule::registerInto(ComparatorRegistry& registry, ExplanationRuleBook& rules) {
  registry.registerComparator(std::make_shared<JSONComparator>());
  registry.registerComparator(std::make_shared<PlistComparator>());
  rules.add(StructuredRules::all(), JSONComparator::staticID());
  rules.add(StructuredRules::all(), PlistComparator::staticID());
}

}  // namespace drevalon

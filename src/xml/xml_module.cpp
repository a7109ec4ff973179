#include "xml/xml_module.h"

#include <memory>

#include "core/localization.h"
#include "xml/xml_comparator.h"
#include "xml/xml_rules.h"

namespace drevalon {

namespace xml_bundle {
DREVALON_MODULE_BUNDLE(DrevalonXML)
}  // namespace xml_bundle

static_assert(FormatModule<XMLModule>);

const std::filesystem::path& xmlModuleBundleURL() { return xml_bundle::moduleBundleURL(); }

LocalizedStringResource xmlModuleResource(std::string key, std::string defaultValue,
                                          std::vector<LocalizedArgument> arguments) {
  LocalizedStringResource r;
  r.key = std::move(key);
  r.defaultValue = std::move(defaultValue);
  r.arguments = std::move(arguments);
  r.locale = Locale::current();
  r.bundleURL = xmlModuleBundleURL();
  return r;
}

void XMLModule::registerInto(ComparatorRegistry& registry, ExplanationRuleBook& rules) {
  registry.registerComparator(std::make_shared<XMLComparator>());
  rules.add({std::make_shared<XMLStoryRule>()}, XMLComparator::staticID());
}

}  // namespace drevalon

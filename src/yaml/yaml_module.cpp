#include "yaml/yaml_module.h"

#include <memory>

#include "core/localization.h"
#include "structured/structured_rules.h"
#include "text/text_rules.h"
#include "yaml/yaml_comparator.h"

namespace drevalon {

namespace yaml_bundle {
DREVALON_MODULE_BUNDLE(DrevalonYAML)
}  // namespace yaml_bundle

static_assert(FormatModule<YAMLModule>);

const std::filesystem::path& yamlModuleBundleURL() { return yaml_bundle::moduleBundleURL(); }

LocalizedStringResource yamlModuleResource(std::string key, std::string defaultValue,
                                           std::vector<LocalizedArgument> arguments) {
  LocalizedStringResource r;
  r.key = std::move(key);
  r.defaultValue = std::move(defaultValue);
  r.arguments = std::move(arguments);
  r.locale = Locale::current();
  r.bundleURL = yamlModuleBundleURL();
  return r;
}

void YAMLModule::registerInto(ComparatorRegistry& registry, ExplanationRuleBook& rules) {
  registry.registerComparator(std::make_shared<YAMLComparator>());
  rules.add(StructuredRules::all(), YAMLComparator::staticID());
  rules.add(TextRules::all(), YAMLComparator::staticID());
}

}  // namespace drevalon

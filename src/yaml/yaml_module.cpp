/*
 * Defines the YAML module's resource bundle and registers one YAMLComparator, then adds the
 * structured and text explanation rules under that comparator's id.
 */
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

void YAMLModule::registerInto(ComparatorRegistry& registry, ExplanationRuleBook& rules) {
  registry.registerComparator(std::make_shared<YAMLComparator>());
  rules.add(StructuredRules::all(), YAMLComparator::staticID());
  // The text rules come after the structured ones and explain the results of the plain-text
  // fallback.
  rules.add(TextRules::all(), YAMLComparator::staticID());
}

}  // namespace drevalon

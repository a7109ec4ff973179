/*
 * Defines the module's resource bundle and registration: the JSON comparator, then the plist
 * comparator, go into the registry, and each comparator's id gets the structured rules.
 */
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

// Compilation stops here if JSONModule does not meet FormatModule.
static_assert(FormatModule<JSONModule>);

void JSONModule::registerInto(ComparatorRegistry& registry, ExplanationRuleBook& rules) {
  registry.registerComparator(std::make_shared<JSONComparator>());
  registry.registerComparator(std::make_shared<PlistComparator>());
  // Each pack gets the rules from its own StructuredRules::all() call.
  rules.add(StructuredRules::all(), JSONComparator::staticID());
  rules.add(StructuredRules::all(), PlistComparator::staticID());
}

}  // namespace drevalon

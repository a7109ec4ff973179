/*
 * Defines the XML module's resource bundle and registers one XMLComparator, with its story rule
 * filed under the comparator's id; the static_assert checks at compile time that XMLModule meets
 * FormatModule.
 */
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

void XMLModule::registerInto(ComparatorRegistry& registry, ExplanationRuleBook& rules) {
  registry.registerComparator(std::make_shared<XMLComparator>());
  rules.add({std::make_shared<XMLStoryRule>()}, XMLComparator::staticID());
}

}  // namespace drevalon

/*
 * Registers the text comparator and its explanation rules with the engine.
 */
#include "text/text_module.h"

#include <memory>

#include "text/text_comparator.h"
#include "text/text_rules.h"

namespace drevalon {

void TextModule::registerInto(ComparatorRegistry& registry, ExplanationRuleBook& rules) {
  registry.registerComparator(std::make_shared<TextComparator>());
  // Rules are filed under the comparator's static id.
  rules.add(TextRules::all(), TextComparator::staticID());
}

}  // namespace drevalon

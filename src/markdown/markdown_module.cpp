/*
 * Hooks the Markdown format into the engine: one shared comparator in the registry, and its story
 * rule filed under that comparator's id.
 */
#include "markdown/markdown_module.h"

#include <memory>

#include "markdown/markdown_comparator.h"
#include "markdown/markdown_rules.h"

namespace drevalon {

void MarkdownModule::registerInto(ComparatorRegistry& registry, ExplanationRuleBook& rules) {
  registry.registerComparator(std::make_shared<MarkdownComparator>());
  rules.add({std::make_shared<MarkdownStoryRule>(RuleID("markdown.story"))}, MarkdownComparator::staticID());
}

}  // namespace drevalon

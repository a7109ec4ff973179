// MarkdownModule: registers the Markdown comparator and its story rule with the engine.
//
//   ComparatorRegistry registry;
//   ExplanationRuleBook rules = ExplanationRuleBook::core();
//   MarkdownModule::registerInto(registry, rules);   // comparator "markdown" + rule "markdown.story"
#pragma once

#include "core/comparator.h"
#include "core/explanation.h"

namespace drevalon {

struct MarkdownModule {
  MarkdownModule() = delete;
  // Appends a MarkdownComparator, then adds a list of one MarkdownStoryRule ("markdown.story")
  // to the pack of "markdown".
  static void registerInto(ComparatorRegistry& registry, ExplanationRuleBook& rules);
};

static_assert(FormatModule<MarkdownModule>);

}  // namespace drevalon

// TextModule: registers the plain-text comparator and the text rules with the engine.
//
//   ComparatorRegistry registry;
//   ExplanationRuleBook rules = ExplanationRuleBook::core();
//   TextModule::registerInto(registry, rules);   // comparator "text" + its three rules
#pragma once

#include "core/comparator.h"
#include "core/explanation.h"

namespace drevalon {

struct TextModule {
  TextModule() = delete;
  // Appends a TextComparator, then adds TextRules::all() to the pack of the comparator id "text".
  static void registerInto(ComparatorRegistry& registry, ExplanationRuleBook& rules);
};

static_assert(FormatModule<TextModule>);

}  // namespace drevalon

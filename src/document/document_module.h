// DocumentModule: registers the document comparator and its rules with the engine.
//
//   ComparatorRegistry registry;
//   ExplanationRuleBook rules = ExplanationRuleBook::core();
//   DocumentModule::registerInto(registry, rules);
//   // comparator "document"; pack "document": the two document rules, then the Text module's rules
#pragma once

#include "core/comparator.h"
#include "core/explanation.h"

namespace drevalon {

struct DocumentModule {
  DocumentModule() = delete;
  // Appends a DocumentComparator, then adds DocumentRules::all() and TextRules::all(), in that
  // order, to the pack of "document".
  static void registerInto(ComparatorRegistry& registry, ExplanationRuleBook& rules);
};

static_assert(FormatModule<DocumentModule>);

}  // namespace drevalon

// PDFModule: registers the PDF comparator and its three rules with the engine.
//
//   ComparatorRegistry registry;
//   ExplanationRuleBook rules = ExplanationRuleBook::core();
//   PDFModule::registerInto(registry, rules);   // comparator "pdf" + PDFRules::all() for "pdf"
#pragma once

#include "core/comparator.h"
#include "core/explanation.h"

namespace drevalon {

struct PDFModule {
  PDFModule() = delete;
  static void registerInto(ComparatorRegistry& registry, ExplanationRuleBook& rules);
};

static_assert(FormatModule<PDFModule>);

}  // namespace drevalon

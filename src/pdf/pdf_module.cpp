/*
 * Defines the PDF module's string bundle and registers a new PDF comparator and the PDF rules with
 * the engine.
 */
#include "pdf/pdf_module.h"

#include <memory>

#include "core/localization.h"
#include "pdf/pdf_comparator.h"
#include "pdf/pdf_rules.h"

namespace drevalon {

namespace pdf_bundle {
DREVALON_MODULE_BUNDLE(DrevalonPDF)
}  // namespace pdf_bundle

void PDFModule::registerInto(ComparatorRegistry& registry, ExplanationRuleBook& rules) {
  registry.registerComparator(std::make_shared<PDFComparator>());
  // The rules are added under staticID(), the same "pdf" id the comparator's descriptor carries.
  rules.add(PDFRules::all(), PDFComparator::staticID());
}

}  // namespace drevalon

#include "document/document_module.h"

#include <memory>

#include "document/document_comparator.h"
#include "document/document_rules.h"
#include "text/text_rules.h"

namespace drevalon {

void DocumentModule::registerInto(ComparatorRegistry& registry, ExplanationRuleBook& rules) {
  registry.registerComparator(std::make_shared<DocumentComparator>());
  rules.add(DocumentRules::all(), DocumentComparator::staticID());
  // Results with sentence changes are told by the Text module's paragraph story.
  rules.add(TextRules::all(), DocumentComparator::staticID());
}

}  // namespace drevalon

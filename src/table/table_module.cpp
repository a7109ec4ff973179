/*
 * Wires the table module into the engine: one TableComparator goes into the registry, and a
 * TableStoryRule is filed under that comparator's ID in the rule book.
 */
#include "table/table_module.h"

#include <memory>

#include "core/localization.h"
#include "table/table_comparator.h"
#include "table/table_rules.h"

namespace drevalon {

namespace table_bundle {
DREVALON_MODULE_BUNDLE(DrevalonTable)
}  // namespace table_bundle

static_assert(FormatModule<TableModule>);

void TableModule::registerInto(ComparatorRegistry& registry, ExplanationRuleBook& rules) {
  registry.registerComparator(std::make_shared<TableComparator>());
  rules.add({std::make_shared<TableStoryRule>()}, TableComparator::staticID());
}

}  // namespace drevalon

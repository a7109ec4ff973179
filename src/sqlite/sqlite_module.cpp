/*
 * Registers one shared SQLiteComparator and files both SQLite explanation rules under its id; also
 * defines the module's bundle in sqlite_bundle.
 */
#include "sqlite/sqlite_module.h"

#include <memory>

#include "sqlite/internal/sqlite_bundle.h"
#include "sqlite/sqlite_comparator.h"
#include "sqlite/sqlite_rules.h"

namespace drevalon {

namespace sqlite_bundle {
DREVALON_MODULE_BUNDLE(DrevalonSQLite)
}  // namespace sqlite_bundle

// Fails the build if SQLiteModule stops satisfying the FormatModule concept.
static_assert(FormatModule<SQLiteModule>);

void SQLiteModule::registerInto(ComparatorRegistry& registry, ExplanationRuleBook& rules) {
  registry.registerComparator(std::make_shared<SQLiteComparator>());
  rules.add({std::make_shared<SQLDataOnlyRule>(), std::make_shared<SQLSchemaChangeRule>()}, SQLiteComparator::staticID());
}

}  // namespace drevalon

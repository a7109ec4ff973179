// SQLiteModule: registers the SQLite comparator and its two explanation rules with the engine.
//
//   ComparatorRegistry registry;
//   ExplanationRuleBook rules = ExplanationRuleBook::core();
//   SQLiteModule::registerInto(registry, rules);
//   // registry: SQLiteComparator ("sqlite"); pack "sqlite": [SQLDataOnlyRule, SQLSchemaChangeRule]
#pragma once

#include "core/comparator.h"
#include "core/explanation.h"

namespace drevalon {

struct SQLiteModule {
  SQLiteModule() = delete;
  static void registerInto(ComparatorRegistry& registry, ExplanationRuleBook& rules);
};

}  // namespace drevalon

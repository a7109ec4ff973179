// TableModule: registers the table comparator and its story rule with the engine; and the
// module's resource bundle, which holds its summaries, progress stages and verdict texts.
//
//   ComparatorRegistry registry;
//   ExplanationRuleBook rules = ExplanationRuleBook::core();
//   TableModule::registerInto(registry, rules);
//   // registry: TableComparator ("table"); pack "table": TableStoryRule ("table.story")
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/comparator.h"
#include "core/explanation.h"
#include "core/localization.h"
#include "platform/localized_string.h"

namespace drevalon {

struct TableModule {
  TableModule() = delete;

  // Appends a TableComparator to `registry` and adds [TableStoryRule] to the pack of "table".
  static void registerInto(ComparatorRegistry& registry, ExplanationRuleBook& rules);
};

}  // namespace drevalon

// The module's bundle "DrevalonKit_DrevalonTable.bundle" (located on first use) and
// `table_bundle::resource(key, default[, arguments])`, which builds a resource of it now.
namespace drevalon::table_bundle {
DREVALON_DECLARE_MODULE_BUNDLE()
}  // namespace drevalon::table_bundle

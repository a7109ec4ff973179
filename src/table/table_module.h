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
#include "platform/localized_string.h"

namespace drevalon {

struct TableModule {
  TableModule() = delete;

  // Appends a TableComparator to `registry` and adds [TableStoryRule] to the pack of "table".
  static void registerInto(ComparatorRegistry& registry, ExplanationRuleBook& rules);
};

// The bundle "DrevalonKit_DrevalonTable.bundle", located on first use.
const std::filesystem::path& tableModuleBundleURL();

// A resource of the module, built now under the current locale.
LocalizedStringResource tableModuleResource(std::string key, std::string defaultValue,
                                            std::vector<LocalizedArgument> arguments = {});

}  // namespace drevalon

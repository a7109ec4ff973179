/*
 * Hooks the folder format into the engine: registerInto adds one FolderComparator to the registry
 * and files every rule of FolderRules::all() under that comparator's static ID.
 */
#include "folder/folder_module.h"

#include <memory>

#include "folder/folder_comparator.h"
#include "folder/folder_rules.h"
#include "folder/internal/folder_bundle.h"

namespace drevalon {

namespace folder_bundle {
DREVALON_MODULE_BUNDLE(DrevalonFolder)
}  // namespace folder_bundle

static_assert(FormatModule<FolderModule>);

void FolderModule::registerInto(ComparatorRegistry& registry, ExplanationRuleBook& rules) {
  registry.registerComparator(std::make_shared<FolderComparator>());
  rules.add(FolderRules::all(), FolderComparator::staticID());
}

}  // namespace drevalon

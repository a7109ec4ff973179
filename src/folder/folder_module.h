// FolderModule: registers the folder comparator and its two rules with the engine.
//
//   ComparatorRegistry registry;
//   ExplanationRuleBook rules = ExplanationRuleBook::core();
//   FolderModule::registerInto(registry, rules);
//   // registry: FolderComparator ("folder"); pack "folder": folder.renameOnly, folder.story
#pragma once

#include "core/comparator.h"
#include "core/explanation.h"

namespace drevalon {

struct FolderModule {
  FolderModule() = delete;
  static void registerInto(ComparatorRegistry& registry, ExplanationRuleBook& rules);
};

}  // namespace drevalon

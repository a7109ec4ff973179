// ArchiveModule: registers the archive comparator and its story rule with the engine.
//
//   ComparatorRegistry registry;
//   ExplanationRuleBook rules = ExplanationRuleBook::core();
//   ArchiveModule::registerInto(registry, rules);
//   // registry: ArchiveComparator ("archive"); pack "archive": archive.story
#pragma once

#include "core/comparator.h"
#include "core/explanation.h"

namespace drevalon {

struct ArchiveModule {
  ArchiveModule() = delete;
  static void registerInto(ComparatorRegistry& registry, ExplanationRuleBook& rules);
};

}  // namespace drevalon

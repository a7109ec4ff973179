// DMGModule: registers the disk-image comparator and its rule with the engine.
//
//   ComparatorRegistry registry;
//   ExplanationRuleBook rules = ExplanationRuleBook::core();
//   DMGModule::registerInto(registry, rules);
//   // registry: DMGComparator ("dmg"); pack "dmg": DMGRecreatedRule ("dmg.recreated")
#pragma once

#include "core/comparator.h"
#include "core/explanation.h"

namespace drevalon {

struct DMGModule {
  DMGModule() = delete;
  static void registerInto(ComparatorRegistry& registry, ExplanationRuleBook& rules);
};

}  // namespace drevalon

// BundleModule: registers the app-archive and app-folder comparators and their two rules.
//
//   ComparatorRegistry registry;
//   ExplanationRuleBook rules = ExplanationRuleBook::core();
//   BundleModule::registerInto(registry, rules);
//   // registry: IPAComparator ("ipa"), AppComparator ("app");
//   // packs "ipa" and "app": NewBuildRule ("bundle.newBuild"), DifferentAppRule ("bundle.differentApp")
#pragma once

#include "core/comparator.h"
#include "core/explanation.h"

namespace drevalon {

struct BundleModule {
  BundleModule() = delete;
  static void registerInto(ComparatorRegistry& registry, ExplanationRuleBook& rules);
};

}  // namespace drevalon

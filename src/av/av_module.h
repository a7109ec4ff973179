// AVModule: registers the movie comparator and its two rules with the engine.
//
//   ComparatorRegistry registry;
//   ExplanationRuleBook rules = ExplanationRuleBook::core();
//   AVModule::registerInto(registry, rules);
//   // registry: MovieComparator ("movie"); pack "movie": RemuxedOnlyRule, VideoStoryRule
#pragma once

#include "core/comparator.h"
#include "core/explanation.h"

namespace drevalon {

struct AVModule {
  AVModule() = delete;

  // Appends a MovieComparator to `registry` and adds [RemuxedOnlyRule, VideoStoryRule] to the pack
  // of "movie".
  static void registerInto(ComparatorRegistry& registry, ExplanationRuleBook& rules);
};

}  // namespace drevalon

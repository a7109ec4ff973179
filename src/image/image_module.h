// ImageModule: registers the image comparator and the four image rules with the engine.
//
//   ComparatorRegistry registry;
//   ExplanationRuleBook rules = ExplanationRuleBook::core();
//   ImageModule::registerInto(registry, rules);
//   // registry: ImageComparator ("image", public.image, priority 0);
//   // pack "image": EXIFOnlyRule, RecompressedRule, ResizedRule, PixelStoryRule
#pragma once

#include "core/comparator.h"
#include "core/explanation.h"

namespace drevalon {

struct ImageModule {
  ImageModule() = delete;

  static void registerInto(ComparatorRegistry& registry, ExplanationRuleBook& rules);
};

}  // namespace drevalon

/*
 * Adds one DMGComparator to the registry and files DMGRecreatedRule in the rule pack keyed by the
 * comparator's id "dmg".
 */
#include "dmg/dmg_module.h"

#include <memory>

#include "dmg/dmg_comparator.h"
#include "dmg/dmg_rules.h"

namespace drevalon {

static_assert(FormatModule<DMGModule>);

void DMGModule::registerInto(ComparatorRegistry& registry, ExplanationRuleBook& rules) {
  registry.registerComparator(std::make_shared<DMGComparator>());
  rules.add({std::make_shared<DMGRecreatedRule>()}, DMGComparator::staticID());
}

}  // namespace drevalon

#include "bundle/bundle_module.h"

#include <memory>

#include "bundle/bundle_comparator.h"
#include "bundle/bundle_rules.h"

namespace drevalon {

static_assert(FormatModule<BundleModule>);

void BundleModule::registerInto(ComparatorRegistry& registry, ExplanationRuleBook& rules) {
  registry.registerComparator(std::make_shared<IPAComparator>());
  registry.registerComparator(std::make_shared<AppComparator>());
  const std::vector<RulePtr> pack{std::make_shared<NewBuildRule>(), std::make_shared<DifferentAppRule>()};
  rules.add(pack, IPAComparator::staticID());
  rules.add(pack, AppComparator::staticID());
}

}  // namespace drevalon

#include "bundle/bundle_module.h"

#include <memory>

#include "archive/archive_rules.h"
#include "bundle/bundle_comparator.h"
#include "bundle/bundle_rules.h"

namespace drevalon {

static_assert(FormatModule<BundleModule>);

void BundleModule::registerInto(ComparatorRegistry& registry, ExplanationRuleBook& rules) {
  registry.registerComparator(std::make_shared<IPAComparator>());
  registry.registerComparator(std::make_shared<AppComparator>());
  const std::vector<RulePtr> pack{std::make_shared<NewBuildRule>(), std::make_shared<DifferentAppRule>()};
  // An app archive's result may also carry the archive's own findings (damage, entries that could
  // not be read, bytes around it), which the archive's story rule explains.
  std::vector<RulePtr> ipaPack = pack;
  ipaPack.push_back(std::make_shared<ArchiveStoryRule>());
  rules.add(ipaPack, IPAComparator::staticID());
  rules.add(pack, AppComparator::staticID());
}

}  // namespace drevalon

/*
 * Defines the module's resource bundle and registers one shared ArchiveComparator plus one
 * ArchiveStoryRule, filed under that comparator's ID.
 */
#include "archive/archive_module.h"

#include <memory>

#include "archive/archive_comparator.h"
#include "archive/archive_rules.h"
#include "archive/internal/archive_bundle.h"

namespace drevalon {

namespace archive_bundle {
DREVALON_MODULE_BUNDLE(DrevalonArchive)
}  // namespace archive_bundle

// Checked at compile time, so the build fails if ArchiveModule stops meeting FormatModule.
static_assert(FormatModule<ArchiveModule>);

void ArchiveModule::registerInto(ComparatorRegistry& registry, ExplanationRuleBook& rules) {
  registry.registerComparator(std::make_shared<ArchiveComparator>());
  rules.add({std::make_shared<ArchiveStoryRule>()}, ArchiveComparator::staticID());
}

}  // namespace drevalon

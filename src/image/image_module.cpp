/*
 * Registers one shared ImageComparator with the registry and adds every rule ImageRules::all
 * returns to the rule book, filed under the comparator's id.
 */
#include "image/image_module.h"

#include <memory>

#include "core/localization.h"
#include "image/image_comparator.h"
#include "image/image_rules.h"
#include "image/internal/image_bundle.h"

namespace drevalon {

namespace image_bundle {
DREVALON_MODULE_BUNDLE(DrevalonImage)
}  // namespace image_bundle

// The build fails when FormatModule<ImageModule> is false.
static_assert(FormatModule<ImageModule>);

void ImageModule::registerInto(ComparatorRegistry& registry, ExplanationRuleBook& rules) {
  registry.registerComparator(std::make_shared<ImageComparator>());
  rules.add(ImageRules::all(), ImageComparator::id());
}

}  // namespace drevalon

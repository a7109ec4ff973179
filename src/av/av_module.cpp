/*
 * Connects the movie module to the engine by registering its comparator and the two movie rules.
 */
#include "av/av_module.h"

#include <memory>

#include "av/av_rules.h"
#include "av/internal/av_bundle.h"
#include "av/movie_comparator.h"

namespace drevalon {

namespace av_bundle {
DREVALON_MODULE_BUNDLE(DrevalonAV)
}  // namespace av_bundle

static_assert(FormatModule<AVModule>);

void AVModule::registerInto(ComparatorRegistry& registry, ExplanationRuleBook& rules) {
  registry.registerComparator(std::make_shared<MovieComparator>());
  // The rules are keyed by the comparator's own ID, so they join that comparator's pack.
  rules.add({std::make_shared<RemuxedOnlyRule>(), std::make_shared<VideoStoryRule>()}, MovieComparator::staticID());
}

}  // namespace drevalon

// The harness's service for the YAML benchmarks while the engine assembly does not list the YAML
// module yet: the same road (items with bookmarks, the comparison service, the core rules) with the
// YAML module registered. bench/yaml/run.sh uses drevalon-bench itself as soon as that picks the
// YAML comparator.
#include "../harness/service_setup.h"

#include "core/drevalon_error.h"
#include "platform/bookmark.h"
#include "yaml/yaml_module.h"

namespace drevalon::bench {

std::unique_ptr<CompareService> makeService(const std::optional<std::filesystem::path>& rulesFile) {
  if (rulesFile) throw DrevalonError::unreadableItem("the YAML benchmark service takes no user rules file");
  ComparatorRegistry registry;
  ExplanationRuleBook rules = ExplanationRuleBook::core();
  YAMLModule::registerInto(registry, rules);
  return std::make_unique<CompareService>(std::move(registry), std::move(rules),
                                          std::make_shared<ComparisonCache>(67108864));
}

ComparisonItem itemFor(const std::filesystem::path& path) {
  std::filesystem::path absolute = std::filesystem::absolute(path);
  return ComparisonItem::fromURL(absolute, makeBookmark(absolute));
}

}  // namespace drevalon::bench

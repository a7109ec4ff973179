// The harness's service for the table benchmarks while the engine assembly does not list the table
// module yet: the same road (items with bookmarks, the comparison service, the core rules) with the
// table module registered. bench/table/run.sh uses drevalon-bench itself as soon as that picks the
// table comparator.
#include "../harness/service_setup.h"

#include "core/drevalon_error.h"
#include "platform/bookmark.h"
#include "table/table_module.h"

namespace drevalon::bench {

std::unique_ptr<CompareService> makeService(const std::optional<std::filesystem::path>& rulesFile) {
  if (rulesFile) throw DrevalonError::unreadableItem("the table benchmark service takes no user rules file");
  ComparatorRegistry registry;
  ExplanationRuleBook rules = ExplanationRuleBook::core();
  TableModule::registerInto(registry, rules);
  return std::make_unique<CompareService>(std::move(registry), std::move(rules),
                                          std::make_shared<ComparisonCache>(67108864));
}

ComparisonItem itemFor(const std::filesystem::path& path) {
  std::filesystem::path absolute = std::filesystem::absolute(path);
  return ComparisonItem::fromURL(absolute, makeBookmark(absolute));
}

}  // namespace drevalon::bench

// The harness's service for the Markdown benchmark while the engine assembly does not list the
// Markdown module yet: the same road (items with bookmarks, the comparison service, the core rules)
// with the Text and Markdown modules registered in the engine's order. bench/markdown/run.sh uses
// drevalon-bench itself as soon as that picks the Markdown comparator.
#include "../harness/service_setup.h"

#include "core/drevalon_error.h"
#include "markdown/markdown_module.h"
#include "platform/bookmark.h"
#include "text/text_module.h"

namespace drevalon::bench {

std::unique_ptr<CompareService> makeService(const std::optional<std::filesystem::path>& rulesFile) {
  if (rulesFile) throw DrevalonError::unreadableItem("the Markdown benchmark service takes no user rules file");
  ComparatorRegistry registry;
  ExplanationRuleBook rules = ExplanationRuleBook::core();
  TextModule::registerInto(registry, rules);
  MarkdownModule::registerInto(registry, rules);
  return std::make_unique<CompareService>(std::move(registry), std::move(rules),
                                          std::make_shared<ComparisonCache>(67108864));
}

ComparisonItem itemFor(const std::filesystem::path& path) {
  std::filesystem::path absolute = std::filesystem::absolute(path);
  return ComparisonItem::fromURL(absolute, makeBookmark(absolute));
}

}  // namespace drevalon::bench

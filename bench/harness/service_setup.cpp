#include "service_setup.h"

#include "core/drevalon_error.h"
#include "platform/bookmark.h"

namespace drevalon::bench {

std::unique_ptr<CompareService> makeService(const std::optional<std::filesystem::path>& rulesFile) {
  if (rulesFile) {
    throw DrevalonError::unreadableItem("user rules files cannot be loaded by this build (" + rulesFile->string() + ")");
  }
  // No format module exists yet: the service's own generic byte comparator takes every pair.
  ComparatorRegistry registry;
  return std::make_unique<CompareService>(std::move(registry), ExplanationRuleBook::core(),
                                          std::make_shared<ComparisonCache>(67108864));
}

ComparisonItem itemFor(const std::filesystem::path& path) {
  std::filesystem::path absolute = std::filesystem::absolute(path);
  return ComparisonItem::fromURL(absolute, makeBookmark(absolute));
}

}  // namespace drevalon::bench

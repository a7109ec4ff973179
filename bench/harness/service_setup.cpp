#include "service_setup.h"

#include "engine/default_engine.h"
#include "platform/bookmark.h"

namespace drevalon::bench {

std::unique_ptr<CompareService> makeService(const std::optional<std::filesystem::path>& rulesFile) {
  // The application's own assembly: every format module that exists, the core rules, the user
  // rules file when one is named (a missing or bad file only means no user rules), the cache.
  return DefaultEngine::make(rulesFile);
}

ComparisonItem itemFor(const std::filesystem::path& path) {
  // An empty argument is refused as the application refuses it, before it is made absolute.
  if (path.empty()) return ComparisonItem::fromURL(path);
  std::filesystem::path absolute = std::filesystem::absolute(path);
  return ComparisonItem::fromURL(absolute, makeBookmark(absolute));
}

}  // namespace drevalon::bench

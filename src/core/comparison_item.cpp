/*
 * Builds items from file paths, gives back an item's path, and keeps the shared default set of
 * ignored names.
 */
#include "core/comparison_item.h"

#include "core/side_error.h"
#include "platform/unicode.h"

namespace drevalon {

ComparisonItem ComparisonItem::fromURL(const std::filesystem::path& url,
                                       std::optional<std::vector<std::uint8_t>> bookmark) {
  // An empty path is refused before the file system is touched.
  if (url.empty()) throw emptyPathError();
  UTType type = UTType::forPath(url);  // throws when the path cannot be examined
  return ComparisonItem(UUID::random(), Source::url(url, std::move(bookmark)), std::move(type),
                        displayNameForPath(url));
}

std::optional<std::filesystem::path> ComparisonItem::url() const {
  // An in-memory item has no path and gives nullopt.
  if (const auto* u = source_.asURL()) return u->url;
  return std::nullopt;
}

const std::set<std::string>& ComparisonOptions::defaultIgnoredNames() {
  // A function-local static: the language builds it once, on the first call, even when several
  // threads call at once.
  static const std::set<std::string> names{".DS_Store", "Thumbs.db", "desktop.ini", ".localized"};
  return names;
}

}  // namespace drevalon

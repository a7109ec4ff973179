#include "core/security_scoped_access.h"

#include <span>

#include "core/drevalon_error.h"
#include "core/side_error.h"
#include "platform/bookmark.h"

namespace drevalon::internal {

ItemSecurityScope::ItemSecurityScope(const ComparisonItem& item) {
  const ComparisonItem::Source::URL* source = item.source().asURL();
  if (!source) throw DrevalonError::notAFileItem();
  if (source->securityScopedBookmark) {
    // The stale flag is deliberately ignored: a bookmark that still resolves is used unrenewed.
    ResolvedBookmark resolved = resolveBookmark(std::span<const std::uint8_t>(*source->securityScopedBookmark));
    url_ = std::move(resolved.url);
    // Only a path that came out of a bookmark carries a security scope to open.
    started_ = startAccessingSecurityScopedResource(url_);
  } else {
    // An empty path would be looked up as nothing and fail as "Invalid argument" or as a missing
    // file with no name; it is refused by its own clear reason.
    if (source->url.empty()) throw emptyPathError();
    url_ = source->url;
  }
}

ItemSecurityScope::~ItemSecurityScope() {
  if (started_) stopAccessingSecurityScopedResource(url_);
}

}  // namespace drevalon::internal

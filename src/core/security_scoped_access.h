// withSecurityScopedAccess: runs a piece of work with the file URL of an item, holding the item's
// security-scoped access open for exactly as long as the work runs.
//
//   std::int64_t size = withSecurityScopedAccess(item, [](const std::filesystem::path& url) {
//     return static_cast<std::int64_t>(std::filesystem::file_size(url));
//   });
//
// An item that carries a bookmark is reached through the bookmark's resolved path (a stale bookmark
// that still resolves is used as it is); an item without one through its stored path, and then no
// access is started because a plain path carries no security scope. Access that was started is
// stopped whether the work returns or throws; the work's error reaches the caller unchanged.
#pragma once

#include <filesystem>
#include <functional>
#include <type_traits>
#include <utility>

#include "core/comparison_item.h"

namespace drevalon {

namespace internal {

// The access of one call: resolves and starts on construction, stops (when started) on destruction.
class ItemSecurityScope {
 public:
  // Throws DrevalonError::notAFileItem for an in-memory item, and the bookmark resolution error
  // unchanged when the bookmark cannot be resolved (nothing is started then).
  explicit ItemSecurityScope(const ComparisonItem& item);
  ~ItemSecurityScope();
  ItemSecurityScope(const ItemSecurityScope&) = delete;
  ItemSecurityScope& operator=(const ItemSecurityScope&) = delete;

  const std::filesystem::path& url() const { return url_; }
  bool accessStarted() const { return started_; }

 private:
  std::filesystem::path url_;
  bool started_ = false;
};

}  // namespace internal

template <class Body>
auto withSecurityScopedAccess(const ComparisonItem& item, Body&& body)
    -> std::invoke_result_t<Body, const std::filesystem::path&> {
  internal::ItemSecurityScope scope(item);
  return std::invoke(std::forward<Body>(body), std::as_const(scope.url()));
}

}  // namespace drevalon

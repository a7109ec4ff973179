// DefaultEngine: the one place where the comparison engine is put together.
//
// `make` builds a new, independent CompareService: an empty registry, the core rules, every format
// module in a fixed order, the user's rules file when one is named, and a 64 MiB result cache.
// The service appends the generic byte comparator last. It cannot fail: a missing or bad rules
// file only means no user rules (and, for a bad file, an error in the log).
//
//   std::unique_ptr<CompareService> service = DefaultEngine::make(userRulesURL());
//   auto events = service->compare(before, after, ComparisonOptions{});
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "core/compare_service.h"

namespace drevalon {

class DefaultEngine {
 public:
  // The cost limit of each service's result cache.
  static constexpr std::int64_t cacheCostLimit = 67108864;

  static std::unique_ptr<CompareService> make(const std::optional<std::filesystem::path>& userRulesURL);

  DefaultEngine() = delete;
};

}  // namespace drevalon

// One comparison of two databases through a real CompareService with the SQLite module, as the
// window runs it: the verdict it ended with, or the error that ended it.
//
//   const sqlite_test::ServiceRun r = sqlite_test::compareThroughService(a, b);
//   if (r.error) ...; else r.verdict->...
#pragma once

#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/compare_service.h"
#include "sqlite/sqlite_module.h"

namespace drevalon::sqlite_test {

struct ServiceRun {
  std::optional<Verdict> verdict;
  std::optional<std::string> error;
};

inline ServiceRun compareThroughService(const std::filesystem::path& a, const std::filesystem::path& b) {
  ComparatorRegistry registry;
  ExplanationRuleBook rules = ExplanationRuleBook::core();
  SQLiteModule::registerInto(registry, rules);
  const CompareService service(std::move(registry), std::move(rules), std::make_shared<ComparisonCache>(1 << 20));
  ServiceRun r;
  auto stream = service.compare(ComparisonItem::fromURL(a), ComparisonItem::fromURL(b), ComparisonOptions{});
  try {
    while (auto event = stream.next()) {
      if (event->verdict()) r.verdict = *event->verdict();
    }
  } catch (const std::exception& e) {
    r.error = e.what();
  }
  return r;
}

}  // namespace drevalon::sqlite_test

// How the measuring tools get a comparison service and items: the same road the application takes
// for two files the user opened. Test and benchmark instrument only; not a product feature.
//
//   std::unique_ptr<CompareService> service = bench::makeService(std::nullopt);
//   ComparisonItem before = bench::itemFor("/data/a.bin");
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "core/compare_service.h"

namespace drevalon::bench {

// The service as the engine assembly builds it; `rulesFile`, when given, is a user rules file.
std::unique_ptr<CompareService> makeService(const std::optional<std::filesystem::path>& rulesFile);

// An item for a path as the application makes it: with a bookmark of the path, the content type
// from the name, the last component as its name. Throws naming the path when it cannot be examined.
ComparisonItem itemFor(const std::filesystem::path& path);

}  // namespace drevalon::bench

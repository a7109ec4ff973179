// RecentsStore: the last ten compared pairs, kept in "Drevalon/recents.json" under the user's data
// folder ($XDG_DATA_HOME, default ~/.local/share), so that a pair can be opened again after a
// restart.
//
// The file is one JSON array, newest first, of objects with the keys "id" (upper-case UUID),
// "nameA", "nameB", "bookmarkA", "bookmarkB" (Base64 bookmark bytes) and "date" (seconds since
// 2001-01-01 00:00:00 UTC). Nothing here reports an error: a missing or damaged file reads as an
// empty list, and a pair whose files are gone resolves to nothing.
//
//   RecentsStore::add(before, after);                       // after a verdict
//   std::vector<RecentsStore::RecentPair> list = RecentsStore::load();
//   if (auto items = RecentsStore::resolve(list.front())) compare(items->first, items->second);
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/comparison_item.h"
#include "platform/uuid.h"

namespace drevalon {

struct RecentsStore {
  struct RecentPair {
    UUID id;
    std::string nameA;
    std::string nameB;
    std::vector<std::uint8_t> bookmarkA;
    std::vector<std::uint8_t> bookmarkB;
    std::chrono::system_clock::time_point date;

    friend bool operator==(const RecentPair&, const RecentPair&) = default;
  };

  static constexpr std::size_t maximumCount = 10;
  // Ten entries with their bookmarks take a few kilobytes; a larger file is not ours to read.
  static constexpr std::uintmax_t maximumFileSize = 1024 * 1024;

  // <data folder>/Drevalon/recents.json; creates the folder when it is missing (errors ignored).
  // None when the user has no data folder; then nothing is read or recorded.
  static std::optional<std::filesystem::path> fileURL();

  static std::vector<RecentPair> load();
  // Records a compared pair when both items come from files and carry bookmarks: earlier entries
  // with the same two display names (canonically equivalent, in this order) go, the new entry
  // stands first, the list keeps ten. The file is replaced atomically.
  static void add(const ComparisonItem& before, const ComparisonItem& after);
  // Both items made again from the stored bookmarks, Before first; none when either cannot be.
  static std::optional<std::pair<ComparisonItem, ComparisonItem>> resolve(const RecentPair& pair);

  // The file's codec. decode gives nullopt when any entry is malformed.
  static std::string encode(const std::vector<RecentPair>& pairs);
  static std::optional<std::vector<RecentPair>> decode(std::string_view json);

  // Seconds since 2001-01-01 00:00:00 UTC, the file's time scale.
  static double referenceSeconds(std::chrono::system_clock::time_point time);
  static std::chrono::system_clock::time_point fromReferenceSeconds(double seconds);

  RecentsStore() = delete;
};

}  // namespace drevalon

// One side of a comparison (`ComparisonItem`), the two sides (`ComparisonPair`) and how far a
// comparison goes (`ComparisonOptions`).
//
//   ComparisonItem before = ComparisonItem::fromURL("/home/me/a.txt");
//   ComparisonItem after(UUID::random(), ComparisonItem::Source::inMemory(bytes, "b.txt"),
//                        UTType::plainText(), "b.txt");
//   ComparisonPair pair(before, after);
//   ComparisonOptions options;  // quick, default ignored names, no hidden files
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "platform/ut_type.h"
#include "platform/uuid.h"

namespace drevalon {

class ComparisonItem {
 public:
  struct Source {
    struct URL {
      std::filesystem::path url;
      std::optional<std::vector<std::uint8_t>> securityScopedBookmark;
    };
    struct InMemory {
      std::vector<std::uint8_t> data;
      std::string name;
    };
    std::variant<URL, InMemory> value;

    static Source url(std::filesystem::path u, std::optional<std::vector<std::uint8_t>> bookmark = std::nullopt) {
      return Source{URL{std::move(u), std::move(bookmark)}};
    }
    static Source inMemory(std::vector<std::uint8_t> data, std::string name) {
      return Source{InMemory{std::move(data), std::move(name)}};
    }
    const URL* asURL() const { return std::get_if<URL>(&value); }
    const InMemory* asInMemory() const { return std::get_if<InMemory>(&value); }
  };

  ComparisonItem(UUID id, Source source, UTType contentType, std::string displayName)
      : id_(id), source_(std::move(source)), contentType_(std::move(contentType)), displayName_(std::move(displayName)) {}

  // Builds an item from a file path: the content type from the name (a folder when the path is a
  // directory of no known package type), the last path component as display name (invalid UTF-8
  // shown as U+FFFD), a fresh identity. Throws std::filesystem::filesystem_error when the path
  // cannot be examined, and DrevalonError (emptyPathError) for an empty path; no item is built then.
  static ComparisonItem fromURL(const std::filesystem::path& url,
                                std::optional<std::vector<std::uint8_t>> securityScopedBookmark = std::nullopt);

  const UUID& id() const { return id_; }
  const Source& source() const { return source_; }
  const UTType& contentType() const { return contentType_; }
  const std::string& displayName() const { return displayName_; }
  void setDisplayName(std::string name) { displayName_ = std::move(name); }

  std::optional<std::filesystem::path> url() const;
  // Folders, application bundles and other packages.
  bool isDirectory() const { return contentType_.conforms(UTType::directory()); }

 private:
  UUID id_;
  Source source_;
  UTType contentType_;
  std::string displayName_;
};

struct ComparisonPair {
  ComparisonPair(ComparisonItem before, ComparisonItem after) : a(std::move(before)), b(std::move(after)) {}
  const ComparisonItem a;
  const ComparisonItem b;
};

struct ComparisonOptions {
  enum class Depth { quick, deep };

  // ".DS_Store", "Thumbs.db", "desktop.ini", ".localized"; built once, safe from any thread.
  static const std::set<std::string>& defaultIgnoredNames();

  Depth depth = Depth::quick;
  std::set<std::string> ignoredNames = defaultIgnoredNames();
  bool includeHiddenFiles = false;
};

}  // namespace drevalon

// Localisation resources: a key, an English template with ordered arguments, a bundle and a locale,
// kept apart until the text is needed.
//
//   LocalizedStringResource r{"core.change.fileSize", "File size changed from %@ to %@.",
//                             {std::string("1 KB"), std::string("2 KB")}, Locale::current(), bundleURL};
//   std::string text = r.resolved();           // translation for r.locale, else the English default
//
// Templates (translations included) are outside input: they are expanded by our own formatter,
// which understands %@, %lld (and the other integer spellings), positional forms such as %2$@,
// and %%. A placeholder without a matching argument expands to nothing; surplus arguments are
// ignored. Nothing here can read past the argument list.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "platform/locale.h"

namespace drevalon {

using LocalizedArgument = std::variant<std::string, std::int64_t>;

// Expands a template with the given arguments.
std::string formatTemplate(std::string_view templ, std::span<const LocalizedArgument> arguments);

// A directory of string tables, one "<language tag>.json" flat object per language.
class Bundle {
 public:
  // The bundle at `url`, shared process-wide per path; nullptr when no directory is there.
  static std::shared_ptr<const Bundle> open(const std::filesystem::path& url);

  const std::filesystem::path& bundleURL() const { return url_; }

  // The translation of `key` for the first table of the locale's lookup chain that has it.
  // A table that is not valid JSON, or holds a non-string value, is ignored as a whole and
  // logged once as an error.
  std::optional<std::string> localizedString(std::string_view key, const Locale& locale) const;

  explicit Bundle(std::filesystem::path url) : url_(std::move(url)) {}

 private:
  using Table = std::map<std::string, std::string, std::less<>>;
  const Table* table(const std::string& language) const;

  std::filesystem::path url_;
  mutable std::mutex mutex_;
  mutable std::map<std::string, std::optional<Table>> tables_;
};

struct LocalizedStringResource {
  std::string key;
  std::string defaultValue;  // English template
  std::vector<LocalizedArgument> arguments;
  Locale locale = Locale::current();
  std::filesystem::path bundleURL;
  std::optional<std::string> table;    // always the default table here
  std::optional<std::string> comment;

  // Resolves under `locale`: the bundle's translation when there is one, else the default.
  std::string resolved() const;
};

}  // namespace drevalon

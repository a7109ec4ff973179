#include "platform/localized_string.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <shared_mutex>
#include <sstream>

#include "platform/logger.h"

namespace drevalon {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

void appendArgument(std::string& out, const LocalizedArgument& argument) {
  if (const auto* text = std::get_if<std::string>(&argument)) {
    out += *text;
  } else {
    out += std::to_string(std::get<std::int64_t>(argument));
  }
}

// Parses the conversion after a '%' starting at `i`; returns the index past it, or npos when
// the text there is not a conversion we know. `position` receives an explicit 1-based index.
std::size_t parseConversion(std::string_view t, std::size_t i, std::size_t& position) {
  position = 0;
  std::size_t j = i;
  std::size_t digitsStart = j;
  while (j < t.size() && isDigit(t[j])) ++j;
  if (j > digitsStart && j < t.size() && t[j] == '$') {
    std::size_t value = 0;
    for (std::size_t k = digitsStart; k < j; ++k) {
      value = value * 10 + static_cast<std::size_t>(t[k] - '0');
      if (value > 1'000'000) return std::string_view::npos;
    }
    if (value == 0) return std::string_view::npos;
    position = value;
    ++j;
  } else {
    j = digitsStart;
  }
  if (j < t.size() && t[j] == '@') return j + 1;
  // Integer conversions: %d %i %u %ld %li %lu %lld %lli %llu %qd
  std::size_t k = j;
  if (k < t.size() && t[k] == 'q') {
    ++k;
  } else {
    while (k < t.size() && k < j + 2 && t[k] == 'l') ++k;
  }
  if (k < t.size() && (t[k] == 'd' || t[k] == 'i' || t[k] == 'u')) return k + 1;
  return std::string_view::npos;
}

Logger& localizationLog() {
  static Logger logger("com.drevalon.engine", "localization");
  return logger;
}

}  // namespace

std::string formatTemplate(std::string_view t, std::span<const LocalizedArgument> arguments) {
  std::string out;
  out.reserve(t.size() + 16);
  std::size_t next = 0;  // the argument that the next unnumbered placeholder takes
  for (std::size_t i = 0; i < t.size();) {
    if (t[i] != '%') {
      out += t[i++];
      continue;
    }
    if (i + 1 < t.size() && t[i + 1] == '%') {
      out += '%';
      i += 2;
      continue;
    }
    std::size_t position = 0;
    std::size_t end = parseConversion(t, i + 1, position);
    if (end == std::string_view::npos) {
      out += t[i++];  // not a conversion: keep the text as it stands
      continue;
    }
    std::size_t index = position > 0 ? position - 1 : next++;
    if (index < arguments.size()) appendArgument(out, arguments[index]);
    i = end;
  }
  return out;
}

std::shared_ptr<const Bundle> Bundle::open(const std::filesystem::path& url) {
  // Every text a comparison shows resolves through here, a million times for a large result:
  // a bundle once opened is found again by the path it was asked for, without touching the disk.
  static std::shared_mutex registryMutex;
  static std::map<std::filesystem::path, std::shared_ptr<const Bundle>> byRequestedPath;
  static std::map<std::filesystem::path, std::shared_ptr<const Bundle>> byCanonicalPath;
  {
    std::shared_lock lock(registryMutex);
    if (auto found = byRequestedPath.find(url); found != byRequestedPath.end()) return found->second;
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(url, ec)) return nullptr;
  std::filesystem::path key = std::filesystem::weakly_canonical(url, ec);
  if (ec) key = url;
  std::unique_lock lock(registryMutex);
  auto& slot = byCanonicalPath[key];
  if (!slot) slot = std::make_shared<const Bundle>(url);
  byRequestedPath.emplace(url, slot);
  return slot;
}

const Bundle::Table* Bundle::table(const std::string& language) const {
  // Language tags come from our own Locale, but keep them from naming anything but a file here.
  if (language.empty() || language.find('/') != std::string::npos || language.find("..") != std::string::npos) {
    return nullptr;
  }
  std::lock_guard lock(mutex_);
  auto found = tables_.find(language);
  if (found != tables_.end()) return found->second ? &*found->second : nullptr;

  std::optional<Table> loaded;
  const auto path = url_ / (language + ".json");
  std::ifstream in(path, std::ios::binary);
  if (in) {
    std::stringstream buffer;
    buffer << in.rdbuf();
    auto json = nlohmann::json::parse(buffer.str(), nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded() || !json.is_object()) {
      localizationLog().error("String table " + path.string() + " is not a JSON object; ignored");
    } else {
      Table table;
      bool valid = true;
      for (auto it = json.begin(); it != json.end(); ++it) {
        if (!it.value().is_string()) {
          valid = false;
          break;
        }
        table.emplace(it.key(), it.value().get<std::string>());
      }
      if (valid) {
        loaded = std::move(table);
      } else {
        localizationLog().error("String table " + path.string() + " holds a non-string value; ignored");
      }
    }
  }
  auto& slot = tables_[language];
  slot = std::move(loaded);
  return slot ? &*slot : nullptr;
}

std::optional<std::string> Bundle::localizedString(std::string_view key, const Locale& locale) const {
  for (const auto& language : locale.lookupChain()) {
    if (const Table* t = table(language)) {
      if (auto it = t->find(key); it != t->end()) return it->second;
    }
  }
  return std::nullopt;
}

std::string LocalizedStringResource::resolved() const {
  std::optional<std::string> translation;
  if (!bundleURL.empty()) {
    if (auto bundle = Bundle::open(bundleURL)) translation = bundle->localizedString(key, locale);
  }
  return formatTemplate(translation ? *translation : defaultValue, arguments);
}

}  // namespace drevalon

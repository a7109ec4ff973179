/*
 * Turns POSIX or BCP 47 locale spellings into BCP 47 tags through ICU, reads the system locale
 * from a test provider or else the environment, and derives language, script and the string-table
 * lookup chain from the stored tag. Tag conversion and lookup chains are memoised per thread for
 * the last input only. The provider is a process-wide function guarded by a mutex and consulted
 * first on every call to current().
 */
#include "platform/locale.h"

#include <unicode/uloc.h>

#include <cstdlib>
#include <mutex>

namespace drevalon {
namespace {

// A function-local static, so the mutex exists before its first use whatever the order of static
// initialisation.
std::mutex& providerMutex() {
  static std::mutex m;
  return m;
}
std::function<Locale()>& provider() {
  static std::function<Locale()> p;
  return p;
}

// Drops the modifier, then the codeset: "pt_BR.UTF-8@euro" becomes "pt_BR".
std::string stripPosixDecorations(std::string_view id) {
  std::string s(id);
  if (auto at = s.find('@'); at != std::string::npos) s.erase(at);
  if (auto dot = s.find('.'); dot != std::string::npos) s.erase(dot);
  return s;
}

// When ICU fails, writes nothing or gives "und", the stripped spelling is kept as it stands rather
// than dropped.
std::string toLanguageTag(const std::string& raw) {
  if (raw.empty() || raw == "C" || raw == "POSIX") return "en";
  char tag[ULOC_FULLNAME_CAPACITY] = {};
  UErrorCode status = U_ZERO_ERROR;
  uloc_toLanguageTag(raw.c_str(), tag, sizeof tag, /*strict=*/false, &status);
  if (U_FAILURE(status) || tag[0] == '\0' || std::string_view(tag) == "und") return raw;
  return tag;
}

// Converts the tag back to an ICU id before applying `getter`; any failure yields an empty string,
// which callers read as "no such field".
std::string icuField(const std::string& tag, int32_t (*getter)(const char*, char*, int32_t, UErrorCode*)) {
  char id[ULOC_FULLNAME_CAPACITY] = {};
  UErrorCode status = U_ZERO_ERROR;
  int32_t parsed = 0;
  uloc_forLanguageTag(tag.c_str(), id, sizeof id, &parsed, &status);
  if (U_FAILURE(status)) return {};
  char out[ULOC_FULLNAME_CAPACITY] = {};
  status = U_ZERO_ERROR;
  getter(id, out, sizeof out, &status);
  if (U_FAILURE(status)) return {};
  return out;
}

// Every text shown is resolved through a locale made from the environment or a setting, so the
// same few identifiers are converted over and over (a large result has a million texts): each
// thread keeps the last conversion and the last lookup chain, which depend on nothing else.
std::string languageTagOf(std::string_view identifier) {
  thread_local std::string lastIdentifier;
  thread_local std::string lastTag;
  thread_local bool known = false;
  // Only the last identifier is kept, so alternating between two ids converts each time.
  if (known && identifier == lastIdentifier) return lastTag;
  std::string tag = toLanguageTag(stripPosixDecorations(identifier));
  lastIdentifier.assign(identifier);
  lastTag = tag;
  known = true;
  return tag;
}

}  // namespace

Locale::Locale(std::string_view identifier) : identifier_(languageTagOf(identifier)) {}

Locale Locale::current() {
  {
    std::lock_guard lock(providerMutex());
    // While a provider is set, it replaces the environment entirely.
    if (provider()) return provider()();
  }
  // Earlier variables win, and an empty one counts as unset: LC_ALL="" with LANG="de_DE.UTF-8"
  // gives "de-DE".
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return Locale(value);
  }
  return Locale("en");
}

std::string Locale::languageCode() const { return icuField(identifier_, uloc_getLanguage); }

// With no script in the tag, likely subtags supply one: "de" expands to "de_Latn_DE", giving
// "Latn".
std::string Locale::scriptCode() const {
  std::string script = icuField(identifier_, uloc_getScript);
  if (!script.empty()) return script;
  char id[ULOC_FULLNAME_CAPACITY] = {};
  char likely[ULOC_FULLNAME_CAPACITY] = {};
  UErrorCode status = U_ZERO_ERROR;
  int32_t parsed = 0;
  uloc_forLanguageTag(identifier_.c_str(), id, sizeof id, &parsed, &status);
  if (U_FAILURE(status)) return {};
  uloc_addLikelySubtags(id, likely, sizeof likely, &status);
  if (U_FAILURE(status)) return {};
  char out[ULOC_SCRIPT_CAPACITY + 1] = {};
  uloc_getScript(likely, out, sizeof out, &status);
  return U_FAILURE(status) ? std::string() : std::string(out);
}

std::vector<std::string> Locale::lookupChain() const {
  thread_local std::string lastIdentifier;
  thread_local std::vector<std::string> lastChain;
  thread_local bool known = false;
  if (known && identifier_ == lastIdentifier) return lastChain;
  std::vector<std::string> chain;
  // Skips empty and repeated entries, so "de" yields {"de", "de-Latn"}, its final "de" dropped as
  // a duplicate.
  auto push = [&chain](std::string s) {
    if (s.empty()) return;
    for (const auto& existing : chain) {
      if (existing == s) return;
    }
    chain.push_back(std::move(s));
  };
  push(identifier_);
  const std::string language = languageCode();
  const std::string script = scriptCode();
  if (!language.empty() && !script.empty()) push(language + "-" + script);
  push(language);
  lastIdentifier = identifier_;
  lastChain = chain;
  known = true;
  return chain;
}

void setSystemLocaleProviderForTesting(std::function<Locale()> p) {
  std::lock_guard lock(providerMutex());
  provider() = std::move(p);
}

}  // namespace drevalon

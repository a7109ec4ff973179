// Locale: a language identifier and the order in which string tables are tried for it.
//
// The system locale comes from the POSIX environment (LC_ALL, LC_MESSAGES, LANG); tests can
// replace that source. Identifiers are kept in BCP 47 form ("de", "pt-BR", "zh-Hans").
//
//   Locale fr("fr_CA");
//   fr.lookupChain();   // {"fr-CA", "fr-Latn", "fr"}
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace drevalon {

class Locale {
 public:
  // Accepts POSIX ("pt_BR.UTF-8@euro") and BCP 47 ("pt-BR") spellings.
  explicit Locale(std::string_view identifier);

  // The system's current locale, read at the moment of the call.
  static Locale current();

  // BCP 47 form; "en" for the POSIX "C" locale or an empty environment.
  const std::string& identifier() const { return identifier_; }
  std::string languageCode() const;
  std::string scriptCode() const;  // likely script when the identifier has none ("Latn" for "de")

  // Table names tried in order: the exact identifier, language-script, language. Duplicates removed.
  std::vector<std::string> lookupChain() const;

  friend bool operator==(const Locale& a, const Locale& b) { return a.identifier_ == b.identifier_; }

 private:
  std::string identifier_;
};

// Replaces the source of Locale::current() (nullptr restores the environment). For tests.
void setSystemLocaleProviderForTesting(std::function<Locale()> provider);

}  // namespace drevalon

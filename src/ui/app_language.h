// Interface texts and the interface language.
//
// Every text the interface shows is built with `localizedResource(key, englishDefault, args)`:
// a resource of the interface's bundle "DrevalonKit_DrevalonUI.bundle" in the language the user
// chose ("drevalon.languageOverride": "system" or a language code), resolved when the view is
// built. Texts from the engine (headlines, stages, summaries) are resolved with
// `drevalonLocalized`, under the comparison locale that `AppLanguage::apply` keeps in step.
//
//   QLabel* title = new QLabel(uiText(localizedResource("ui.failure.title", "Comparison failed")));
//   QString found = uiText(localizedResource("ui.progress.found", "Found %lld change(s) so far…",
//                                            {std::int64_t{3}}));
//   AppLanguage::nativeName("zh-Hans");   // "简体中文"
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QString>

#include "core/change.h"
#include "platform/locale.h"
#include "platform/localized_string.h"

namespace drevalon {

class UserDefaults;

struct AppLanguage {
  static constexpr const char* overrideKey = "drevalon.languageOverride";
  static constexpr const char* systemValue = "system";
  // The platform's preferred-languages list of the application: written and removed on every
  // choice, read by nothing here.
  static constexpr const char* preferredLanguagesKey = "AppleLanguages";

  struct Language {
    std::string code;
    std::string nativeName;
  };

  // The 15 interface languages in menu order, each with its name in its own language.
  static const std::vector<Language>& all();
  // The native name of the entry whose code equals `code` exactly (case-sensitive); none otherwise.
  static std::optional<std::string> nativeName(std::string_view code);

  // The language the environment asks for: the first entry of LANGUAGE that the interface speaks,
  // else the locale of LC_ALL, LC_MESSAGES or LANG (LANGUAGE is not read under the C locale).
  static Locale systemLocale();

  // The stored choice: "system" when nothing (or "system") is stored.
  static std::string overrideValue(const UserDefaults& defaults);
  static std::string overrideValue();
  // The locale the choice stands for: systemLocale() for "system", otherwise the
  // stored identifier as it stands (whether or not it is in the table).
  static Locale overrideLocale(const UserDefaults& defaults);
  static Locale overrideLocale();

  // Applies a choice that the caller has already stored under overrideKey: records or removes the
  // preferred-languages list and makes the stored choice the engine's comparison locale.
  static void apply(const std::string& code, UserDefaults& defaults);
  static void apply(const std::string& code);

  AppLanguage() = delete;
};

// An interface text of the DrevalonUI bundle in the current interface language.
LocalizedStringResource localizedResource(std::string key, std::string defaultValue,
                                          std::vector<LocalizedArgument> arguments = {});

// The text of a resource, resolved under its own locale.
QString uiText(const LocalizedStringResource& resource);

// Whether a language (a code such as "ar" or "ur_PK") is written right to left.
bool isRightToLeftLanguage(const std::string& identifier);
// Sets the application's layout direction from the interface language: in Arabic and Urdu Qt
// mirrors every layout, and painted widgets follow their layoutDirection().
// Also loads Qt's own translations for that language (applyQtTranslations).
void applyLayoutDirection();
// Installs Qt's translations of its own texts (file dialogs, standard buttons) in the interface
// language, replacing those of the previous language.
void applyQtTranslations();
// `text` without the access-key marks that stand before a letter of a joining script (Arabic and
// its kin), where an underlined letter would break the word's shaping; "&&" stays.
QString withoutAccessMarksInJoinedWords(const QString& text);
// A menu text with its "&" mnemonic marker, or without it when the text is in a joining script
// (Arabic, Urdu): the underlined letter would be drawn on its own, breaking the word's joining.
QString menuText(const QString& text);
// `text` set apart from the sentence it is inserted into, so it keeps its own direction: "$.a.b"
// inside an Arabic sentence still reads "$.a.b". An embedding in the text's first strong direction
// (U+202A or U+202B … U+202C), or the text itself when it is empty or already one embedding.
QString isolatedText(const QString& text);
// The same for an engine argument.
std::string isolated(const std::string& text);
// Whether the text holds a right-to-left letter (Hebrew, Arabic, Urdu, …).
bool hasRightToLeftLetter(const QString& text);
// "before → after" as a line reads it from Before to After in the interface's direction, whatever
// the names' own scripts: in a right-to-left window the Before name stands on the right and the
// arrow points left.
QString beforeToAfterText(const QString& before, const QString& after);
// `text` with the inside of each quoted run («…», “…”, ”…“, ‹…›) set apart in its own direction, so
// the run stays a unit in a sentence of the other direction: in an Arabic sentence a quoted English
// sentence keeps its closing period inside the quotes, next to its last word. Quotes without a
// partner are left as they are.
QString isolateQuotedRuns(const QString& text);
// The direction of a sentence: that of its first strong letter outside embedded and isolated runs
// (a name set apart at the head of an Arabic sentence does not make it a left-to-right one), else of
// the first strong letter anywhere; left to right when there is none.
Qt::LayoutDirection sentenceDirection(const QString& text);
// The text of an engine resource, resolved under the comparison locale. In a right-to-left
// interface, inserted strings and quoted runs are set apart in their own direction.
QString engineText(const LocalizedStringResource& resource);

// The interface names of change categories and confidence levels.
LocalizedStringResource label(ChangeCategory category);
LocalizedStringResource label(Confidence confidence);

}  // namespace drevalon

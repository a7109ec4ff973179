/*
 * Tests interface-language selection: the language table, how overrideLocale turns a stored choice
 * or the system locale into an identifier, and how apply stores preferred languages and sets
 * DrevalonLocale. They also check how app texts and Qt's own dialog texts follow the choice. The
 * system locale comes either from an injected provider or, when none is set, from the locale
 * environment variables. Each test starts from cleared user state and a fresh UserDefaults file in
 * a temporary directory. Tests of shown texts set the choice on UserDefaults::standard(), the
 * store the no-argument calls read.
 */
#include "ui/app_language.h"

#include <array>
#include <cstdlib>
#include <optional>
#include <string>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QStringList>
#include <gtest/gtest.h>

#include "core/localization.h"
#include "test_support/temp_dir.h"
#include "ui/user_defaults.h"
#include "ui_test_support.h"

namespace drevalon {
namespace {

class AppLanguageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::clearUserState();
    // The fixture's settings file lives in the temporary directory, so nothing stored here
    // outlives the test.
    defaults = std::make_unique<UserDefaults>(QString::fromStdString((dir.path() / "Drevalon.conf").string()));
  }
  void TearDown() override {
    // Both the injected locale provider and DrevalonLocale are reset, so a locale set by one test
    // cannot reach the next.
    setSystemLocaleProviderForTesting(nullptr);
    DrevalonLocale::resetForTesting();
  }
  test_support::TempDir dir;
  std::unique_ptr<UserDefaults> defaults;
};

TEST_F(AppLanguageTest, TheTableHoldsFifteenLanguagesInMenuOrder) {
  const auto& all = AppLanguage::all();
  ASSERT_EQ(all.size(), 15u);
  QStringList codes;
  for (const auto& language : all) codes << QString::fromStdString(language.code);
  // The order is checked exactly, as one comma-joined string.
  EXPECT_EQ(codes.join(","), "en,ru,zh-Hans,hi,es,fr,ar,bn,pt,ur,id,de,ja,tr,ko");
}

TEST_F(AppLanguageTest, NativeNamesMatchCodesExactly) {
  EXPECT_EQ(AppLanguage::nativeName("zh-Hans"), "简体中文");
  EXPECT_EQ(AppLanguage::nativeName("de"), "Deutsch");
  // Lookup is exact and case-sensitive: a bare "zh", an upper-case "EN" and the "system" choice
  // all have no native name.
  EXPECT_FALSE(AppLanguage::nativeName("zh"));
  EXPECT_FALSE(AppLanguage::nativeName("EN"));
  EXPECT_FALSE(AppLanguage::nativeName("system"));
}

TEST_F(AppLanguageTest, NoStoredChoiceFollowsTheSystem) {
  // The provider stands in for the system locale. "fr_FR" comes back as the identifier "fr-FR",
  // with an underscore turned into a hyphen.
  setSystemLocaleProviderForTesting([] { return Locale("fr_FR"); });
  EXPECT_EQ(AppLanguage::overrideValue(*defaults), "system");
  EXPECT_EQ(AppLanguage::overrideLocale(*defaults).identifier(), "fr-FR");
  // An explicit "system" resolves the same way as no stored value.
  defaults->setValue(AppLanguage::overrideKey, "system");
  EXPECT_EQ(AppLanguage::overrideLocale(*defaults).identifier(), "fr-FR");
}

// Sets the locale variables for one case and restores them afterwards.
class LocaleEnvironment {
 public:
  // For each of the four variables, the old value (or its absence) is saved before it is set or
  // unset, so the destructor can restore it exactly. A null argument unsets the variable.
  LocaleEnvironment(const char* language, const char* all, const char* messages, const char* lang) {
    const char* values[] = {language, all, messages, lang};
    for (std::size_t i = 0; i < kNames.size(); ++i) {
      const char* old = std::getenv(kNames[i]);
      saved_[i] = old ? std::optional<std::string>(old) : std::nullopt;
      if (values[i]) {
        setenv(kNames[i], values[i], 1);
      } else {
        unsetenv(kNames[i]);
      }
    }
  }
  ~LocaleEnvironment() {
    for (std::size_t i = 0; i < kNames.size(); ++i) {
      if (saved_[i]) {
        setenv(kNames[i], saved_[i]->c_str(), 1);
      } else {
        unsetenv(kNames[i]);
      }
    }
  }

 private:
  // The names follow the order of the constructor's arguments, which index both values and saved_.
  static constexpr std::array<const char*, 4> kNames{"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  std::array<std::optional<std::string>, 4> saved_;
};

TEST_F(AppLanguageTest, TheSystemLanguageFollowsLanguageThenLcAllLcMessagesAndLang) {
  struct Case {
    const char* language;
    const char* all;
    const char* messages;
    const char* lang;
    const char* expected;
  };
  // LANGUAGE is a colon list whose first usable entry wins, so "xx" is skipped in favour of ja_JP,
  // and an unusable or empty list falls back to LANG. A C or POSIX locale yields "en" and
  // overrides LANGUAGE. LC_ALL beats LC_MESSAGES, which beats LANG. A usable LANGUAGE beats
  // LC_MESSAGES.
  const Case cases[] = {
      {"de", nullptr, nullptr, "en_US.UTF-8", "de"},
      {"xx:ja_JP:de", nullptr, nullptr, "en_US.UTF-8", "ja-JP"},
      {"zh_CN:en", nullptr, nullptr, "en_US.UTF-8", "zh-CN"},
      {"xx:yy", nullptr, nullptr, "en_US.UTF-8", "en-US"},
      {"", nullptr, nullptr, "de_DE.UTF-8", "de-DE"},
      {"de", nullptr, nullptr, "C.UTF-8", "en"},
      {"de", "POSIX", nullptr, "en_US.UTF-8", "en"},
      {nullptr, "fr_FR.UTF-8", "ja_JP.UTF-8", "en_US.UTF-8", "fr-FR"},
      {nullptr, nullptr, "ja_JP.UTF-8", "en_US.UTF-8", "ja-JP"},
      {"ar", nullptr, "ja_JP.UTF-8", "en_US.UTF-8", "ar"},
  };
  for (const Case& c : cases) {
    // No provider is injected here, so the environment is read. Each iteration's variables are
    // restored when environment goes out of scope.
    LocaleEnvironment environment(c.language, c.all, c.messages, c.lang);
    EXPECT_EQ(AppLanguage::overrideLocale(*defaults).identifier(), c.expected)
        << "LANGUAGE=" << (c.language ? c.language : "-") << " LC_ALL=" << (c.all ? c.all : "-")
        << " LC_MESSAGES=" << (c.messages ? c.messages : "-") << " LANG=" << (c.lang ? c.lang : "-");
  }

  // The window speaks German under LANG=en_US.UTF-8 LANGUAGE=de, and a choice in Settings still wins.
  LocaleEnvironment environment("de", nullptr, nullptr, "en_US.UTF-8");
  UserDefaults& standard = UserDefaults::standard();
  // With no stored choice, the environment's LANGUAGE=de decides, giving German texts.
  standard.remove(QString::fromLatin1(AppLanguage::overrideKey));
  EXPECT_EQ(uiText(localizedResource("ui.cancel", "Cancel")), "Abbrechen");
  // A stored choice takes precedence over the environment.
  standard.setValue(AppLanguage::overrideKey, "fr");
  EXPECT_EQ(AppLanguage::overrideLocale().identifier(), "fr");
  // The key is removed again so later tests see no stored choice.
  standard.remove(QString::fromLatin1(AppLanguage::overrideKey));
}

TEST_F(AppLanguageTest, AStoredCodeIsTakenAsItStandsEvenOutsideTheTable) {
  defaults->setValue(AppLanguage::overrideKey, "zh-Hans");
  // A stored code is returned as it stands, even one such as "xx" that is not in the table.
  EXPECT_EQ(AppLanguage::overrideLocale(*defaults).identifier(), "zh-Hans");
  defaults->setValue(AppLanguage::overrideKey, "xx");
  EXPECT_EQ(AppLanguage::overrideLocale(*defaults).identifier(), "xx");
}

TEST_F(AppLanguageTest, ApplyingALanguageStoresItsListAndSetsTheComparisonLocale) {
  defaults->setValue(AppLanguage::overrideKey, "de");
  AppLanguage::apply("de", *defaults);
  // Applying "de" stores ["de"] under preferredLanguagesKey and sets DrevalonLocale to "de".
  EXPECT_EQ(defaults->value(AppLanguage::preferredLanguagesKey).toStringList(), QStringList{"de"});
  EXPECT_EQ(DrevalonLocale::current().identifier(), "de");

  setSystemLocaleProviderForTesting([] { return Locale("ja_JP"); });
  defaults->setValue(AppLanguage::overrideKey, "system");
  // Applying "system" removes the stored list and sets DrevalonLocale from the provider: ja_JP
  // becomes "ja-JP".
  AppLanguage::apply("system", *defaults);
  EXPECT_FALSE(defaults->contains(AppLanguage::preferredLanguagesKey));
  EXPECT_EQ(DrevalonLocale::current().identifier(), "ja-JP");
}

TEST_F(AppLanguageTest, ApplyTakesTheStoredChoiceNotItsArgument) {
  defaults->setValue(AppLanguage::overrideKey, "fr");
  // The stored "fr" decides, not the "de" passed in.
  AppLanguage::apply("de", *defaults);
  EXPECT_EQ(DrevalonLocale::current().identifier(), "fr");
}

TEST_F(AppLanguageTest, TextsComeInTheChosenLanguageElseInEnglish) {
  UserDefaults& standard = UserDefaults::standard();
  standard.setValue(AppLanguage::overrideKey, "de");
  EXPECT_EQ(uiText(localizedResource("ui.picker.compare", "Compare")), "Vergleichen");
  EXPECT_EQ(uiText(localizedResource("ui.progress.found", "Found %lld change(s) so far…", {std::int64_t{3}})),
            "Bisher 3 Änderung(en) gefunden …");
  // A key with no translation shows the default text given with it.
  EXPECT_EQ(uiText(localizedResource("ui.no.such.key", "Fallback")), "Fallback");
  standard.setValue(AppLanguage::overrideKey, "xx");
  // A code without a catalogue falls back to English.
  EXPECT_EQ(uiText(localizedResource("ui.picker.compare", "Compare")), "Compare");
  standard.setValue(AppLanguage::overrideKey, "en");
  // %lld is filled from the argument list: 1 gives "Found 1 change(s) so far…".
  EXPECT_EQ(uiText(localizedResource("ui.progress.found", "Found %lld change(s) so far…", {std::int64_t{1}})),
            "Found 1 change(s) so far…");
}

TEST_F(AppLanguageTest, QtsOwnDialogTextsFollowTheInterfaceLanguage) {
  UserDefaults& standard = UserDefaults::standard();
  struct Case {
    const char* code;
    const char* cancel;  // a standard button
    const char* save;    // the Save dialog's title
  };
  // Each case gives a code, the expected standard Cancel text and the Save As title. A null title
  // skips that check.
  const Case cases[] = {
      {"de", "Abbrechen", "Speichern unter"},
      {"ja", "キャンセル", nullptr},
      {"ar", "\u0623\u0644\u063A\u0650", nullptr},
      {"en", "Cancel", "Save As"},
  };
  for (const Case& c : cases) {
    standard.setValue(AppLanguage::overrideKey, c.code);
    // The layout direction is reapplied after each change of the stored code, before Qt's texts
    // are read.
    applyLayoutDirection();
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString::fromUtf8(c.cancel)) << c.code;
    if (c.save) {
      EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Save As"), QString::fromUtf8(c.save)) << c.code;
    }
  }
  // Removing the choice and reapplying leaves Qt's texts and direction as they were for the tests
  // that follow.
  standard.remove(QString::fromLatin1(AppLanguage::overrideKey));
  applyLayoutDirection();
}

// Qt's Arabic catalogue marks access keys inside words ("ا&حفظ"); an underlined letter is shaped
// on its own and the word falls apart, so those marks go. Marks before Latin letters, "&&" and the
// "&amp;" of rich texts stay.
TEST_F(AppLanguageTest, QtsOwnArabicDialogTextsKeepTheirWordsJoined) {
  UserDefaults& standard = UserDefaults::standard();
  standard.setValue(AppLanguage::overrideKey, "ar");
  applyLayoutDirection();
  for (const char* source : {"&Save", "&Open", "File &name:"}) {
    const QString shown = QCoreApplication::translate("QFileDialog", source);
    EXPECT_FALSE(shown.contains(QLatin1Char('&'))) << source << " -> " << shown.toStdString();
    // Right-to-left text shows the Arabic catalogue was used, so a missing '&' is not merely an
    // untranslated English text.
    EXPECT_TRUE(shown.isRightToLeft()) << source << " is not translated";
  }
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "&Save"), QString::fromUtf8("\u0627\u062D\u0641\u0638"));
  standard.setValue(AppLanguage::overrideKey, "de");
  applyLayoutDirection();
  // Other languages keep their access-key marks.
  EXPECT_TRUE(QCoreApplication::translate("QFileDialog", "File &name:").contains(QLatin1Char('&')));

  struct Case {
    const char* text;
    const char* shown;
  };
  // Only a mark inside an Arabic word goes. A mark before a Latin letter, a doubled "&&", the
  // "&amp;" entity and a trailing mark after an Arabic letter all stay.
  for (const Case& c : {Case{"\u0627&\u062D\u0641\u0638", "\u0627\u062D\u0641\u0638"},
                        Case{"&Save", "&Save"},
                        Case{"\u0623 && \u0628", "\u0623 && \u0628"},
                        Case{"<p>a &amp; \u0628</p>", "<p>a &amp; \u0628</p>"},
                        Case{"\u0628&", "\u0628&"}}) {
    EXPECT_EQ(withoutAccessMarksInJoinedWords(QString::fromUtf8(c.text)), QString::fromUtf8(c.shown)) << c.text;
  }
  standard.remove(QString::fromLatin1(AppLanguage::overrideKey));
  applyLayoutDirection();
}

TEST_F(AppLanguageTest, CategoryAndConfidenceLabels) {
  // label gives a key and English default pair for each category and confidence value.
  LocalizedStringResource metadata = label(ChangeCategory::metadata);
  EXPECT_EQ(metadata.key, "ui.category.metadata");
  EXPECT_EQ(metadata.defaultValue, "Metadata");
  LocalizedStringResource likely = label(Confidence::likely);
  EXPECT_EQ(likely.key, "ui.confidence.likely");
  EXPECT_EQ(likely.defaultValue, "Likely");
  EXPECT_EQ(label(ChangeCategory::cosmetic).defaultValue, "Cosmetic");
  EXPECT_EQ(label(Confidence::certain).defaultValue, "Certain");
}

TEST_F(AppLanguageTest, EveryTranslationKeepsThePlaceholdersOfItsEnglishText) {
  // The count of the progress line is the one argument with a number.
  for (const auto& language : AppLanguage::all()) {
    // English is skipped because its text is the source text itself.
    if (language.code == "en") continue;
    UserDefaults::standard().setValue(AppLanguage::overrideKey, QString::fromStdString(language.code));
    // 42 must appear in every translation, and the text must differ from the English one.
    QString found = uiText(localizedResource("ui.progress.found", "Found %lld change(s) so far…", {std::int64_t{42}}));
    EXPECT_TRUE(found.contains("42")) << language.code;
    EXPECT_NE(found, "Found 42 change(s) so far…") << language.code << " has no translation";
    // The two %@ placeholders are filled in order, with "/p" and "why", and both must appear in
    // the result.
    QString error = uiText(localizedResource("ui.error.file", "“%@” could not be read: %@.", {std::string("/p"), std::string("why")}));
    EXPECT_TRUE(error.contains("/p") && error.contains("why")) << language.code;
    // Japanese quotes a name with corner brackets, as its summaries do.
    if (language.code == "ja") {
      EXPECT_TRUE(error.contains(QString::fromUtf8("「/p」"))) << error.toStdString();
    }
  }
}

TEST_F(AppLanguageTest, UserDefaultsSignalOnlyRealChanges) {
  // The spy records each changed signal with the key as its first argument.
  QSignalSpy spy(defaults.get(), &UserDefaults::changed);
  defaults->setValue("drevalon.languageOverride", "de");
  defaults->setValue("drevalon.languageOverride", "de");
  // Setting an equal value and removing a key that is not present emit nothing. That leaves three
  // signals: the first language set, the first intro set and the removal of the language key.
  defaults->setValue("drevalon.showIntroOnLaunch", true);
  defaults->setValue("drevalon.showIntroOnLaunch", true);
  defaults->remove("drevalon.missing");
  defaults->remove("drevalon.languageOverride");
  ASSERT_EQ(spy.count(), 3);
  EXPECT_EQ(spy[0][0].toString(), "drevalon.languageOverride");
  EXPECT_EQ(spy[1][0].toString(), "drevalon.showIntroOnLaunch");
  // A value read back from the file is the same setting.
  UserDefaults reread(defaults->filePath());
  QSignalSpy again(&reread, &UserDefaults::changed);
  reread.setValue("drevalon.showIntroOnLaunch", true);
  EXPECT_EQ(again.count(), 0);
}

TEST_F(AppLanguageTest, TheStandardDefaultsLiveInTheConfigFolder) {
  // The standard store's file is Drevalon/Drevalon.conf under the test home's config folder.
  EXPECT_EQ(UserDefaults::standard().filePath().toStdString(),
            (ui_test::testHome() / "config" / "Drevalon" / "Drevalon.conf").string());
}

}  // namespace
}  // namespace drevalon

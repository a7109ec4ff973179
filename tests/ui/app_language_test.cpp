#include "ui/app_language.h"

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
    defaults = std::make_unique<UserDefaults>(QString::fromStdString((dir.path() / "Drevalon.conf").string()));
  }
  void TearDown() override {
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
  EXPECT_EQ(codes.join(","), "en,ru,zh-Hans,hi,es,fr,ar,bn,pt,ur,id,de,ja,tr,ko");
}

TEST_F(AppLanguageTest, NativeNamesMatchCodesExactly) {
  EXPECT_EQ(AppLanguage::nativeName("zh-Hans"), "简体中文");
  EXPECT_EQ(AppLanguage::nativeName("de"), "Deutsch");
  EXPECT_FALSE(AppLanguage::nativeName("zh"));
  EXPECT_FALSE(AppLanguage::nativeName("EN"));
  EXPECT_FALSE(AppLanguage::nativeName("system"));
}

TEST_F(AppLanguageTest, NoStoredChoiceFollowsTheSystem) {
  setSystemLocaleProviderForTesting([] { return Locale("fr_FR"); });
  EXPECT_EQ(AppLanguage::overrideValue(*defaults), "system");
  EXPECT_EQ(AppLanguage::overrideLocale(*defaults).identifier(), "fr-FR");
  defaults->setValue(AppLanguage::overrideKey, "system");
  EXPECT_EQ(AppLanguage::overrideLocale(*defaults).identifier(), "fr-FR");
}

TEST_F(AppLanguageTest, AStoredCodeIsTakenAsItStandsEvenOutsideTheTable) {
  defaults->setValue(AppLanguage::overrideKey, "zh-Hans");
  EXPECT_EQ(AppLanguage::overrideLocale(*defaults).identifier(), "zh-Hans");
  defaults->setValue(AppLanguage::overrideKey, "xx");
  EXPECT_EQ(AppLanguage::overrideLocale(*defaults).identifier(), "xx");
}

TEST_F(AppLanguageTest, ApplyingALanguageStoresItsListAndSetsTheComparisonLocale) {
  defaults->setValue(AppLanguage::overrideKey, "de");
  AppLanguage::apply("de", *defaults);
  EXPECT_EQ(defaults->value(AppLanguage::preferredLanguagesKey).toStringList(), QStringList{"de"});
  EXPECT_EQ(DrevalonLocale::current().identifier(), "de");

  setSystemLocaleProviderForTesting([] { return Locale("ja_JP"); });
  defaults->setValue(AppLanguage::overrideKey, "system");
  AppLanguage::apply("system", *defaults);
  EXPECT_FALSE(defaults->contains(AppLanguage::preferredLanguagesKey));
  EXPECT_EQ(DrevalonLocale::current().identifier(), "ja-JP");
}

TEST_F(AppLanguageTest, ApplyTakesTheStoredChoiceNotItsArgument) {
  defaults->setValue(AppLanguage::overrideKey, "fr");
  AppLanguage::apply("de", *defaults);
  EXPECT_EQ(DrevalonLocale::current().identifier(), "fr");
}

TEST_F(AppLanguageTest, TextsComeInTheChosenLanguageElseInEnglish) {
  UserDefaults& standard = UserDefaults::standard();
  standard.setValue(AppLanguage::overrideKey, "de");
  EXPECT_EQ(uiText(localizedResource("ui.picker.compare", "Compare")), "Vergleichen");
  EXPECT_EQ(uiText(localizedResource("ui.progress.found", "Found %lld change(s) so far…", {std::int64_t{3}})),
            "Bisher 3 Änderung(en) gefunden …");
  EXPECT_EQ(uiText(localizedResource("ui.no.such.key", "Fallback")), "Fallback");
  standard.setValue(AppLanguage::overrideKey, "xx");
  EXPECT_EQ(uiText(localizedResource("ui.picker.compare", "Compare")), "Compare");
  standard.setValue(AppLanguage::overrideKey, "en");
  EXPECT_EQ(uiText(localizedResource("ui.progress.found", "Found %lld change(s) so far…", {std::int64_t{1}})),
            "Found 1 change(s) so far…");
}

TEST_F(AppLanguageTest, CategoryAndConfidenceLabels) {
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
    if (language.code == "en") continue;
    UserDefaults::standard().setValue(AppLanguage::overrideKey, QString::fromStdString(language.code));
    QString found = uiText(localizedResource("ui.progress.found", "Found %lld change(s) so far…", {std::int64_t{42}}));
    EXPECT_TRUE(found.contains("42")) << language.code;
    EXPECT_NE(found, "Found 42 change(s) so far…") << language.code << " has no translation";
    QString error = uiText(localizedResource("ui.error.file", "“%@” could not be read: %@.", {std::string("/p"), std::string("why")}));
    EXPECT_TRUE(error.contains("/p") && error.contains("why")) << language.code;
  }
}

TEST_F(AppLanguageTest, UserDefaultsSignalOnlyRealChanges) {
  QSignalSpy spy(defaults.get(), &UserDefaults::changed);
  defaults->setValue("drevalon.languageOverride", "de");
  defaults->setValue("drevalon.languageOverride", "de");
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
  EXPECT_EQ(UserDefaults::standard().filePath().toStdString(),
            (ui_test::testHome() / "config" / "Drevalon" / "Drevalon.conf").string());
}

}  // namespace
}  // namespace drevalon

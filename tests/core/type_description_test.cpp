/*
 * Checks that every well-known type the core names has a description in each program language. It
 * looks up the core resource "core.type.<identifier>" with a default that comes back only when the
 * entry is absent. It then spot-checks typeDescription in German and English and resets the locale
 * state so later tests start clean.
 */
#include "core/type_description.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/localization.h"

namespace drevalon {
namespace {

// Every declared type that the core names has its description in every language of the program.
TEST(TypeDescriptionTest, EveryWellKnownTypeIsTranslatedInEveryLanguage) {
  const std::vector<UTType> types = {
      UTType::item(),        UTType::folder(),        UTType::bundle(),          UTType::application(),
      UTType::applicationBundle(), UTType::plainText(), UTType::json(),          UTType::xml(),
      UTType::yaml(),        UTType::markdown(),      UTType::commaSeparatedText(), UTType::propertyList(),
      UTType::image(),       UTType::png(),           UTType::jpeg(),            UTType::heic(),
      UTType::svg(),         UTType::pdf(),           UTType::movie(),           UTType::mpeg4Movie(),
      UTType::zip(),         UTType::gzip(),          UTType::udifDiskImage(),   UTType::sqliteDatabase(),
      UTType::unixExecutable(), UTType::docx(),       UTType::xlsx(),            UTType::pptx(),
      UTType::ipa(),         UTType::drevalonReport(),
  };
  // The leading control byte keeps this default from equalling any real translation, so getting it
  // back means the key is absent for that language.
  const std::string missing = "\x01missing";
  for (const char* language : {"ar", "bn", "de", "es", "fr", "hi", "id", "ja", "ko", "pt", "ru", "tr", "ur", "zh-Hans"}) {
    DrevalonLocale::setCurrent(Locale(language));
    for (const UTType& type : types) {
      SCOPED_TRACE(std::string(language) + " " + type.identifier());
      EXPECT_NE(drevalonLocalized(coreResource("core.type." + type.identifier(), missing)), missing);
    }
  }
  DrevalonLocale::setCurrent(Locale("de"));
  EXPECT_EQ(typeDescription(UTType::docx()), "Word-Dokument");
  EXPECT_EQ(typeDescription(UTType::pdf()), "PDF-Dokument");
  DrevalonLocale::setCurrent(Locale("en"));
  EXPECT_EQ(typeDescription(UTType::docx()), "Word document");
  // Puts the locale state back so the last setCurrent here does not carry into other tests.
  DrevalonLocale::resetForTesting();
}

}  // namespace
}  // namespace drevalon

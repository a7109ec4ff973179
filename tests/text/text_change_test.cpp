/*
 * Tests the text change types on their own, without running a comparison: each kind's fixed
 * category, impact, confidence and location, the details it shows, its English and German
 * summaries, the excerpt that quotes a paragraph, and the translation tables for every language.
 * The fixture sets English before each test and resets the locale after it, so a test that
 * switches to German leaves nothing behind. Summaries are rendered through drevalonLocalized,
 * which follows the current locale. The table test builds the English key list itself and checks
 * each language file against it for keys and placeholders.
 */
#include "text/text_change.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "core/localization.h"
#include "text/internal/text_bundle.h"
#include "text/text_encoding.h"

namespace drevalon {
namespace {

// SetUp and TearDown bracket every test, because the expected strings depend on the current
// locale, which is set through a static call.
class TextChangeTest : public testing::Test {
 protected:
  void SetUp() override { DrevalonLocale::setCurrent(Locale("en")); }
  void TearDown() override { DrevalonLocale::resetForTesting(); }
};

// Every summary check goes through this function, so the locale set by the fixture or by the test
// applies.
std::string shown(const AnyChange& c) { return drevalonLocalized(c.summary()); }

TEST_F(TextChangeTest, KindsAndFixedProperties) {
  // One row per change type: the change built from sample arguments, and the kind, category,
  // impact and location it must report. The location is empty for changes that name no paragraph.
  struct Row {
    AnyChange change;
    ChangeKind kind;
    ChangeCategory category;
    ChangeImpact impact;
    std::optional<ChangeLocation> location;
  };
  // Paragraph changes carry their index as a paragraph location; whitespace, line-ending and
  // encoding changes carry none. An encoding change is minor while a line-ending change is
  // cosmetic, although both are in the cosmetic category.
  const std::vector<Row> rows{
      {ParagraphAdded(3, "x"), ChangeKind("text.paragraphAdded"), ChangeCategory::content, ChangeImpact::major,
       ChangeLocation::paragraph(3)},
      {ParagraphRemoved(2, "x"), ChangeKind("text.paragraphRemoved"), ChangeCategory::content, ChangeImpact::major,
       ChangeLocation::paragraph(2)},
      {ParagraphModified(5, "a", "b", 1, 2), ChangeKind("text.paragraphModified"), ChangeCategory::content,
       ChangeImpact::minor, ChangeLocation::paragraph(5)},
      {WhitespaceOnlyChanged(), ChangeKind("text.whitespaceOnly"), ChangeCategory::cosmetic, ChangeImpact::cosmetic,
       std::nullopt},
      {LineEndingChanged("CRLF", "LF"), ChangeKind("text.lineEnding"), ChangeCategory::cosmetic,
       ChangeImpact::cosmetic, std::nullopt},
      {EncodingChanged("UTF-16LE", "UTF-8"), ChangeKind("text.encoding"), ChangeCategory::cosmetic,
       ChangeImpact::minor, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind.rawValue());
    EXPECT_EQ(row.change.kind(), row.kind);
    // Every kind in the table must report the text domain.
    EXPECT_EQ(row.kind.domain(), "text");
    EXPECT_EQ(row.change.category(), row.category);
    EXPECT_EQ(row.change.impact(), row.impact);
    // No row expects less than certain confidence.
    EXPECT_EQ(row.change.confidence(), Confidence::certain);
    EXPECT_EQ(row.change.location(), row.location);
  }
  // The type-level staticKind() and the TextChangeKind constant must agree with each other.
  EXPECT_EQ(ParagraphAdded::staticKind(), TextChangeKind::paragraphAdded);
  EXPECT_EQ(EncodingChanged::staticKind(), TextChangeKind::encoding);
}

TEST_F(TextChangeTest, Details) {
  // Added, removed and whitespace changes show no details.
  EXPECT_TRUE(ParagraphAdded(0, "x").details().empty());
  EXPECT_TRUE(ParagraphRemoved(0, "x").details().empty());
  EXPECT_TRUE(WhitespaceOnlyChanged().details().empty());
  // Each count appears as an old/new pair with one side empty. Added words appear only as a new
  // value ("3") and removed words only as an old value ("4").
  EXPECT_EQ(ParagraphModified(0, "a", "b", 3, 4).details(),
            (std::vector<ChangeDetail>{{"words added", std::nullopt, "3"}, {"words removed", "4", std::nullopt}}));
  // Counted, and none changed: the counts are real zeros.
  EXPECT_EQ(ParagraphModified(0, "a", "b", 0, 0).details(),
            (std::vector<ChangeDetail>{{"words added", std::nullopt, "0"}, {"words removed", "0", std::nullopt}}));
  // Words never compared have no counts to show, not zeros.
  const ParagraphModified uncounted(0, SharedText(std::string("a")), SharedText(std::string("b")),
                                    ParagraphModified::WordsNotCounted{});
  EXPECT_FALSE(uncounted.wordsCounted());
  EXPECT_TRUE(uncounted.details().empty());
  // Zero counts still count as counted; only the tag makes wordsCounted() false.
  EXPECT_TRUE(ParagraphModified(0, "a", "b", 0, 0).wordsCounted());
  // The old value comes first and the new value second, in the order given to the constructor.
  EXPECT_EQ(LineEndingChanged("CR", "LF").details(), (std::vector<ChangeDetail>{{"line endings", "CR", "LF"}}));
  EXPECT_EQ(EncodingChanged("UTF-16LE", "UTF-8").details(),
            (std::vector<ChangeDetail>{{"encoding", "UTF-16LE", "UTF-8"}}));
}

TEST_F(TextChangeTest, EnglishSummaries) {
  EXPECT_EQ(shown(ParagraphAdded(0, "Hello")), "Added a paragraph: \u201CHello\u201D");
  EXPECT_EQ(shown(ParagraphRemoved(0, "Bye")), "Removed a paragraph: \u201CBye\u201D");
  // An edit quotes the new text, not the old one.
  EXPECT_EQ(shown(ParagraphModified(0, "old words", "new words", 1, 1)), "Edited a paragraph: \u201Cnew words\u201D");
  // The uncounted edit uses a separate key whose text says the word changes were not computed.
  EXPECT_EQ(shown(ParagraphModified(0, SharedText(std::string("old words")), SharedText(std::string("new words")),
                                    ParagraphModified::WordsNotCounted{})),
            "Edited a paragraph (word changes not computed): \u201Cnew words\u201D");
  EXPECT_EQ(shown(WhitespaceOnlyChanged()), "Only whitespace or formatting changed.");
  EXPECT_EQ(shown(LineEndingChanged("CRLF", "LF")), "Line endings changed from CRLF to LF.");
  EXPECT_EQ(shown(EncodingChanged("UTF-16LE", "UTF-8")), "Text encoding changed from UTF-16LE to UTF-8.");
  // An empty paragraph still gets its quotation marks, with nothing between them.
  EXPECT_EQ(shown(ParagraphAdded(0, "")), "Added a paragraph: \u201C\u201D");
  // The resource itself: the key that translations are looked up by, the English default with %@
  // where the excerpt goes, and the bundle it belongs to.
  const LocalizedStringResource r = ParagraphAdded(0, "x").summary();
  EXPECT_EQ(r.key, "text.change.paragraphAdded");
  EXPECT_EQ(r.defaultValue, "Added a paragraph: \u201C%@\u201D");
  EXPECT_EQ(r.bundleURL.filename(), "DrevalonKit_DrevalonText.bundle");
}

TEST_F(TextChangeTest, SummariesFollowTheComparisonLocale) {
  // Switched after SetUp has chosen English; TearDown resets it, so no later test sees German.
  DrevalonLocale::setCurrent(Locale("de"));
  EXPECT_EQ(shown(LineEndingChanged("CRLF", "LF")), "Zeilenenden von CRLF zu LF ge\u00e4ndert.");
  // German uses other quotation marks than English, so the marks come with the translated text.
  EXPECT_EQ(shown(ParagraphAdded(0, "Hallo")), "Absatz hinzugef\u00fcgt: \u201EHallo\u201C");
}

TEST_F(TextChangeTest, ExcerptCutsAtEightyCharacters) {
  const std::string eighty(80, 'x');
  // Exactly eighty characters come back whole; one more is cut to eighty and an ellipsis is added.
  EXPECT_EQ(paragraphExcerpt(eighty), eighty);
  EXPECT_EQ(paragraphExcerpt(eighty + "y"), eighty + "\u2026");
  // Characters, not bytes: 81 decomposed letters are 81 characters of three bytes each.
  std::string accented;
  for (int i = 0; i < 81; ++i) accented += "e\u0301";
  // Each e plus combining acute is two code points and three bytes, yet counts as one character.
  // The cut therefore falls at 80 x 3 = 240 bytes.
  EXPECT_EQ(paragraphExcerpt(accented), accented.substr(0, 80 * 3) + "\u2026");
  std::string flags;
  // Each flag is a pair of regional indicator symbols, eight bytes, counted as one character.
  // Eighty flags are exactly the limit and come back whole.
  for (int i = 0; i < 80; ++i) flags += "\U0001F1E9\U0001F1EA";
  EXPECT_EQ(paragraphExcerpt(flags), flags);
  // Line feeds become spaces, on one line.
  EXPECT_EQ(paragraphExcerpt("first line\nsecond line"), "first line second line");
  EXPECT_EQ(shown(ParagraphRemoved(0, "a\nb")), "Removed a paragraph: \u201Ca b\u201D");
  // An empty paragraph gives an empty excerpt, with no ellipsis.
  EXPECT_EQ(paragraphExcerpt(""), "");
}

TEST_F(TextChangeTest, ExcerptOfAHugeParagraphLooksOnlyAtItsStart) {
  // 64 MiB with a line feed at index 10. The expected excerpt is 10 letters, a space for the line
  // feed and 69 more letters, 80 characters in all, followed by the ellipsis.
  std::string huge(64 << 20, 'a');
  huge[10] = '\n';
  const std::string excerpt = paragraphExcerpt(huge);
  EXPECT_EQ(excerpt, std::string(10, 'a') + " " + std::string(69, 'a') + "\u2026");
}

TEST_F(TextChangeTest, EveryLanguageTableHoldsEveryKeyWithItsPlaceholdersInOrder) {
  // The English keys and texts are the reference. Each language table must hold the same number of
  // keys, none of them empty, with the same placeholders in the same order.
  std::vector<std::pair<std::string, std::string>> english{
      {"text.change.paragraphAdded", "Added a paragraph: \u201C%@\u201D"},
      {"text.change.paragraphRemoved", "Removed a paragraph: \u201C%@\u201D"},
      {"text.change.paragraphModified", "Edited a paragraph: \u201C%@\u201D"},
      {"text.change.paragraphModifiedWordsNotComputed", "Edited a paragraph (word changes not computed): \u201C%@\u201D"},
      {"text.why.wordsNotComputed",
       "The comparison is incomplete: the words changed inside edited paragraphs were not computed."},
      {"text.change.whitespaceOnly", "Only whitespace or formatting changed."},
      {"text.change.lineEnding", "Line endings changed from %@ to %@."},
      {"text.change.encoding", "Text encoding changed from %@ to %@."},
      {"text.progress.reading", "Reading text\u2026"},
      {"text.progress.diffing", "Comparing paragraphs\u2026"},
      {"text.verdict.whitespaceOnly", "The text is the same \u2014 only whitespace or formatting changed."},
      {"text.verdict.encodingOnly",
       "The text is unchanged \u2014 the file was re-saved with different encoding or line endings."},
      {"text.verdict.part.added", "%lld paragraph(s) added"},
      {"text.verdict.part.removed", "%lld paragraph(s) removed"},
      {"text.verdict.part.modified", "%lld paragraph(s) edited"},
      {"text.verdict.paragraphStory", "Text changed: %@."},
  };
  // The legacy encodings and the Unicode and ASCII encodings listed below each add a key
  // text.encoding.<name>, whose English is localizedName(e).
  std::vector<TextEncoding> named = TextEncoding::legacyEncodings();
  for (auto e : {TextEncoding::utf8(), TextEncoding::utf16(), TextEncoding::utf16BigEndian(),
                 TextEncoding::utf16LittleEndian(), TextEncoding::utf32(), TextEncoding::utf32BigEndian(),
                 TextEncoding::utf32LittleEndian(), TextEncoding::ascii()})
    named.push_back(e);
  for (const TextEncoding& e : named) english.emplace_back("text.encoding." + e.name(), localizedName(e));

  // Matches only %@ and %lld. The sequence of matches is compared, not just their count, so two %@
  // in a text must stay two %@ in every translation.
  const std::regex placeholder("%(@|lld)");
  auto placeholders = [&](const std::string& text) {
    std::vector<std::string> out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), placeholder); it != std::sregex_iterator(); ++it)
      out.push_back(it->str());
    return out;
  };
  const auto bundle = text_bundle::moduleBundleURL();
  // Fourteen language files are read; English is not read from a file here.
  for (const char* language : {"ru", "zh-Hans", "hi", "es", "fr", "ar", "bn", "pt", "ur", "id", "de", "ja", "tr", "ko"}) {
    SCOPED_TRACE(language);
    std::ifstream in(bundle / (std::string(language) + ".json"));
    ASSERT_TRUE(in) << "missing table";
    const nlohmann::json table = nlohmann::json::parse(in);
    // Equal sizes together with every English key present rule out extra keys, as long as no
    // English key is listed twice.
    EXPECT_EQ(table.size(), english.size());
    for (const auto& [key, text] : english) {
      ASSERT_TRUE(table.contains(key)) << key;
      // get<std::string> throws when a value is not a string, and gtest reports that as a failure.
      const std::string translated = table.at(key).get<std::string>();
      EXPECT_FALSE(translated.empty()) << key;
      EXPECT_EQ(placeholders(translated), placeholders(text)) << key;
    }
  }
}

}  // namespace
}  // namespace drevalon

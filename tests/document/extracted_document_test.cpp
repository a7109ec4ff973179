// Comparable units and match keys of extracted documents.
#include "document/extracted_document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/internal/characters.h"
#include "platform/unicode.h"

namespace drevalon {
namespace {

using Units = std::vector<std::string>;

Units unitsOf(std::vector<std::string> paragraphs) {
  // No page count and no table rows, so only the paragraphs can affect the units.
  return ExtractedDocument(std::move(paragraphs), std::nullopt, 0).comparableUnits();
}

struct UnitsCase {
  const char* name;
  std::vector<std::string> paragraphs;
  Units expected;
};

class ComparableUnits : public ::testing::TestWithParam<UnitsCase> {};

TEST_P(ComparableUnits, FollowTheSentencesNotTheLines) {
  EXPECT_EQ(unitsOf(GetParam().paragraphs), GetParam().expected);
}

// Worked cases: in "a--\nb." only the hyphen right before the line feed goes, together with the
// break, leaving "a-b.". In NoBreakSpaceIsWhitespace the two U+00A0 collapse to one space, and the
// full stops split "A b." from "C.".
INSTANTIATE_TEST_SUITE_P(
    Cases, ComparableUnits,
    ::testing::Values(
        UnitsCase{"NoParagraphs", {}, {}},
        UnitsCase{"OnlyWhitespace", {" \t", "\n"}, {}},
        // Joined with a space, the hyphen is followed by a space and stays.
        UnitsCase{"HyphenAtParagraphEndStays", {"The exam-", "ple is long."}, {"The exam- ple is long."}},
        UnitsCase{"HyphenBeforeLineFeedJoins", {"The exam-\nple is long."}, {"The example is long."}},
        UnitsCase{"HyphenBeforeCRLFJoins", {"The exam-\r\nple is long."}, {"The example is long."}},
        UnitsCase{"HyphenBeforeLineSeparatorJoins", {"The exam-\u2028ple is long."}, {"The example is long."}},
        UnitsCase{"HyphenBeforeSpaceStays", {"well- known."}, {"well- known."}},
        UnitsCase{"HyphenAtTheEndStays", {"The end -"}, {"The end -"}},
        UnitsCase{"SecondOfTwoHyphensJoins", {"a--\nb."}, {"a-b."}},
        UnitsCase{"NoSentencePunctuation", {"  one   two\n\tthree  "}, {"one two three"}},
        UnitsCase{"SentencesAcrossParagraphs", {"First sentence. Second", "sentence! Third?"},
                  {"First sentence.", "Second sentence!", "Third?"}},
        UnitsCase{"NoBreakSpaceIsWhitespace", {"A\u00A0\u00A0b. C."}, {"A b.", "C."}},
        UnitsCase{"NonLatinSentences", {"Привет мир. Как дела?"}, {"Привет мир.", "Как дела?"}}),
    [](const ::testing::TestParamInfo<UnitsCase>& info) { return std::string(info.param.name); });

TEST(ComparableUnitsTest, LinesAndPagesDoNotChangeTheUnits) {
  // The first version breaks lines inside words with hyphens and splits a sentence across
  // paragraphs. It must give the same units as the flat text.
  const Units pdfLike = unitsOf({"The quick brown fox jumps over the lazy dog. It was an exam-\nple of",
                                 "agil-\nity.\nThe end."});
  const Units docxLike = unitsOf({"The quick brown fox jumps over the lazy dog. It was an example of agility.", "The end."});
  EXPECT_EQ(pdfLike, docxLike);
  EXPECT_EQ(docxLike, (Units{"The quick brown fox jumps over the lazy dog.", "It was an example of agility.", "The end."}));
}

TEST(ComparableUnitsTest, LongTextsAreWalkedInStretchesWithoutLosingAJoin) {
  // Longer than the stretches the character walk works in; hyphens and line breaks sit everywhere.
  std::string paragraph;
  // Every repetition holds exactly one sentence, so 20000 repetitions must give exactly 20000
  // units. A join missed at a stretch boundary would leave a "Wor-" behind or change the count.
  for (int i = 0; i < 20000; ++i) paragraph += "Wor-\nd\u00E9 " + std::to_string(i) + ". ";
  const Units units = unitsOf({paragraph});
  ASSERT_EQ(units.size(), 20000u);
  EXPECT_EQ(units.front(), "Word\u00E9 0.");
  EXPECT_EQ(units.back(), "Word\u00E9 19999.");
}

TEST(CharacterWalkTest, CutsWhereTheFullSegmentationCuts) {
  // Combining marks after ASCII letters, CR LF, a joined emoji sequence, a conjunct, lone CRs.
  const std::string text = "ab\r\ncd e\u0301f -\u0308\n x\U0001F469\u200D\U0001F4BB y\r\r\n\n"
                           "z\u0915\u094D\u0937 .\u00A0\u00AD-";
  std::vector<std::string_view> walked;
  // forEachCharacter must cut exactly where unicode::graphemes does, including CR LF as one
  // character, the joined emoji sequence as one, and a mark attached to the character before it.
  document_internal::forEachCharacter(text, [&](std::string_view c) { walked.push_back(c); });
  EXPECT_EQ(walked, unicode::graphemes(text));
}

TEST(ComparableUnitsTest, AHyphenCarryingAMarkIsNoHyphen) {
  EXPECT_EQ(ExtractedDocument::joinHyphenatedLineBreaks("a-\u0308\nb -\r\nc"), "a-\u0308\nb c");
}

TEST(ExtractedDocumentTest, IsEmptyOnlyWithoutParagraphs) {
  // A page count of 3 does not make a document non-empty; only paragraphs do.
  EXPECT_TRUE(ExtractedDocument({}, 3, 0).isEmpty());
  EXPECT_FALSE(ExtractedDocument({"x"}, std::nullopt, 0).isEmpty());
}

TEST(MatchKeyTest, IgnoresWhitespaceAndSoftHyphensOnly) {
  EXPECT_EQ(ExtractedDocument::matchKey("a b"), ExtractedDocument::matchKey("ab"));
  EXPECT_EQ(ExtractedDocument::matchKey("a\u00ADb"), "ab");
  // U+2003, U+3000 and the line feed are whitespace and are dropped along with the plain space.
  EXPECT_EQ(ExtractedDocument::matchKey(" a\u2003b\nc\u3000"), "abc");
  // Case is kept, so keys for "A" and "a" differ.
  EXPECT_NE(ExtractedDocument::matchKey("A"), ExtractedDocument::matchKey("a"));
  EXPECT_EQ(ExtractedDocument::matchKey("a-b"), "a-b");
  EXPECT_EQ(ExtractedDocument::matchKey(""), "");
}

TEST(NormalizeWhitespaceTest, CollapsesRunsAndTrims) {
  // "\t\r\n " together with U+2029 count as whitespace. Inner runs collapse to one space and both
  // ends are trimmed.
  EXPECT_EQ(ExtractedDocument::normalizeWhitespace("\n a \t\r\n b\u2029 "), "a b");
  EXPECT_EQ(ExtractedDocument::normalizeWhitespace(" \n"), "");
}

}  // namespace
}  // namespace drevalon

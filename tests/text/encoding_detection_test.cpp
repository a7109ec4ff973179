// Legacy-encoding detection on real sentences in each encoding the reader may choose.
#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <string>
#include <vector>

#include "text/internal/decoding.h"
#include "text/text_reader.h"
#include "text/encoded_text.h"

namespace drevalon {
namespace {

using text_test::encoded;

// One parameter of the detection suite: the UTF-8 text, the encoding its bytes are produced in
// through encoded(), and the encoding the reader must name. The last two differ only where another
// encoding decodes the same bytes to the same text, as in the Hungarian sample.
struct Sample {
  // Becomes the test's suffix through sampleName, so it must be unique within the instantiation
  // and hold only characters gtest accepts in a test name.
  const char* name;
  // Both the input that is encoded and the content the decoded document must equal exactly.
  const char* text;
  const char* writtenIn;  // the encoding the sample is written in
  const char* detected;   // the encoding the reader must report
};

// Names each instantiated test after its sample, so a failure reads
// Samples/EncodingDetection.ReadsTheSampleInItsEncoding/PolishLatin2 and not a numeric index.
std::string sampleName(const testing::TestParamInfo<Sample>& info) { return info.param.name; }

// An empty fixture: it exists only so TEST_P and INSTANTIATE_TEST_SUITE_P can attach the Sample
// parameter, and it shares no state between samples.
class EncodingDetection : public testing::TestWithParam<Sample> {};

// Every sample decodes to exactly its text, in the expected encoding.
TEST_P(EncodingDetection, ReadsTheSampleInItsEncoding) {
  // The reference stays valid for the whole test body, because gtest owns the parameter.
  const Sample& sample = GetParam();
  // The round trip: encode the UTF-8 text into the legacy bytes, then let a default TextReader
  // find the encoding on its own. Nothing tells the reader which encoding was used.
  const TextDocument doc = TextReader().read(encoded(sample.text, sample.writtenIn));
  // Compares TextEncoding values, so the expected name goes through TextEncoding::named just as
  // the reader's choice does.
  EXPECT_EQ(doc.encoding(), TextEncoding::named(sample.detected));
  // The content is checked along with the label, so each case fixes both what the reader names and
  // what it makes of the bytes.
  EXPECT_EQ(doc.content(), sample.text);
}

// ISO-8859-1 and windows-1252 agree outside 0x80-0x9F, so a Western sample is read right in either.
INSTANTIATE_TEST_SUITE_P(Samples, EncodingDetection, testing::ValuesIn(std::vector<Sample>{
  // Western, short: these used to be read as Central European ("Café crčme naďve").
  {"FrenchShortLatin1", "Caf\u00e9 cr\u00e8me na\u00efve", "ISO-8859-1", "ISO-8859-1"},
  {"FrenchShortWindows1252", "Caf\u00e9 \u201ccr\u00e8me\u201d na\u00efve", "windows-1252", "windows-1252"},
  {"GermanShortLatin1", "Gr\u00fc\u00dfe aus K\u00f6ln", "ISO-8859-1", "ISO-8859-1"},
  {"FrenchQuotesLatin1", "Le \u00abch\u00e2teau\u00bb est ferm\u00e9 \u00e0 l'\u00e9t\u00e9.", "ISO-8859-1", "ISO-8859-1"},
  {"DanishShortLatin1", "Sm\u00f8rrebr\u00f8d p\u00e5 bordet", "ISO-8859-1", "ISO-8859-1"},
  // Short Western texts that the detector alone gives to another encoding: Turkish (same letters),
  // Central European (two look-alike letters), Shift JIS (private-use characters), or none.
  {"FrenchShortProposedAsTurkish", "na\u00efve r\u00e9sum\u00e9", "ISO-8859-1", "ISO-8859-1"},
  {"SpanishShortProposedAsLatin2", "Se\u00f1or Pe\u00f1a", "ISO-8859-1", "ISO-8859-1"},
  {"GermanWordProposedAsShiftJIS", "Gr\u00f6\u00dfe", "ISO-8859-1", "ISO-8859-1"},
  {"GermanUnitProposedAsShiftJIS", "Gr\u00f6\u00dfe: 12 m\u00b2", "ISO-8859-1", "ISO-8859-1"},
  {"GermanWordWithoutProposal", "Stra\u00dfe", "ISO-8859-1", "ISO-8859-1"},
  {"FrenchWordsWithoutProposal", "caf\u00e9 \u00e9t\u00e9", "ISO-8859-1", "ISO-8859-1"},
  {"FrenchQuotesWindows1252", "Fran\u00e7ais: d\u00e9j\u00e0 l\u2019\u00e9t\u00e9", "windows-1252", "windows-1252"},
  {"FrenchLatin1",
   "Le caf\u00e9 est tr\u00e8s agr\u00e9able \u00e0 Paris, o\u00f9 l'\u00e9t\u00e9 dure longtemps. Les enfants jouent "
   "pr\u00e8s de la fen\u00eatre.", "ISO-8859-1", "ISO-8859-1"},
  {"GermanLatin1",
   "Die Gr\u00f6\u00dfe der Stra\u00dfe \u00e4ndert sich \u00fcber Nacht; B\u00fccher f\u00fcr Sch\u00fcler kosten "
   "f\u00fcnf Euro.", "ISO-8859-1", "ISO-8859-1"},
  {"SpanishLatin1", "El ni\u00f1o comi\u00f3 una pi\u00f1a en la ma\u00f1ana del a\u00f1o pasado, se\u00f1or Garc\u00eda.",
   "ISO-8859-1", "ISO-8859-1"},
  {"EnglishWindows1252", "He said \u201chello\u201d \u2014 it costs 5 \u20ac \u2026 ok", "windows-1252", "windows-1252"},
  // Central European.
  {"PolishLatin2",
   "Za\u017c\u00f3\u0142\u0107 g\u0119\u015bl\u0105 ja\u017a\u0144. Pchn\u0105\u0107 w t\u0119 \u0142\u00f3d\u017a "
   "je\u017ca lub o\u015bm skrzy\u0144 fig. Wszystko b\u0119dzie dobrze, powiedzia\u0142a pani "
   "Ma\u0142gorzata.", "ISO-8859-2", "ISO-8859-2"},
  {"PolishWindows1250",
   "Za\u017c\u00f3\u0142\u0107 g\u0119\u015bl\u0105 ja\u017a\u0144. Pchn\u0105\u0107 w t\u0119 \u0142\u00f3d\u017a "
   "je\u017ca lub o\u015bm skrzy\u0144 fig. Wszystko b\u0119dzie dobrze, powiedzia\u0142a pani "
   "Ma\u0142gorzata.", "windows-1250", "windows-1250"},
  {"CzechLatin2",
   "P\u0159\u00edli\u0161 \u017elu\u0165ou\u010dk\u00fd k\u016f\u0148 \u00fap\u011bl \u010f\u00e1belsk\u00e9 \u00f3dy. "
   "Dnes je kr\u00e1sn\u00fd den a v\u0161ichni jsou \u0161\u0165astn\u00ed.", "ISO-8859-2", "ISO-8859-2"},
  {"CzechWindows1250",
   "P\u0159\u00edli\u0161 \u017elu\u0165ou\u010dk\u00fd k\u016f\u0148 \u00fap\u011bl \u010f\u00e1belsk\u00e9 \u00f3dy. "
   "Dnes je kr\u00e1sn\u00fd den a v\u0161ichni jsou \u0161\u0165astn\u00ed.", "windows-1250", "windows-1250"},
  {"PolishShortLatin2", "Dzi\u0119kuj\u0119 bardzo, prosz\u0119 pani", "ISO-8859-2", "ISO-8859-2"},
  {"CzechShortLatin2", "\u0160\u0165astn\u00fd nov\u00fd rok v\u0161em", "ISO-8859-2", "ISO-8859-2"},
  {"PolishShortWindows1250", "\u0141\u00f3d\u017a jest pi\u0119kna", "windows-1250", "windows-1250"},
  // Its letters (\u00f6, \u00e9, \u00f3) are the same bytes in Latin-1: the text reads the same, and
  // is named Western.
  {"HungarianShortReadsTheSameInLatin1", "K\u00f6sz\u00f6n\u00f6m sz\u00e9pen, j\u00f3 napot", "ISO-8859-2",
   "ISO-8859-1"},
  // Turkish.
  {"TurkishShortLatin5", "G\u00fcnayd\u0131n, nas\u0131ls\u0131n\u0131z?", "ISO-8859-9", "ISO-8859-9"},
  {"TurkishLatin5",
   "T\u00fcrk\u00e7e \u00e7ok g\u00fczel bir dildir; a\u011fa\u00e7lar\u0131n alt\u0131nda \u015fark\u0131 "
   "s\u00f6yleyen \u00e7ocuklar g\u00f6rd\u00fck.", "ISO-8859-9", "ISO-8859-9"},
  // Cyrillic and Greek.
  {"RussianWindows1251",
   "\u0412 \u043d\u0430\u0447\u0430\u043b\u0435 \u0431\u044b\u043b\u043e \u0441\u043b\u043e\u0432\u043e, \u0438 "
   "\u0441\u043b\u043e\u0432\u043e \u0431\u044b\u043b\u043e \u0443 \u0411\u043e\u0433\u0430. \u041c\u044b "
   "\u0447\u0438\u0442\u0430\u0435\u043c \u043a\u043d\u0438\u0433\u0438 \u0438 \u043f\u0438\u0448\u0435\u043c "
   "\u043f\u0438\u0441\u044c\u043c\u0430 \u0434\u0440\u0443\u0437\u044c\u044f\u043c \u043a\u0430\u0436\u0434\u044b\u0439 "
   "\u0434\u0435\u043d\u044c.", "windows-1251", "windows-1251"},
  {"RussianKOI8R",
   "\u0412 \u043d\u0430\u0447\u0430\u043b\u0435 \u0431\u044b\u043b\u043e \u0441\u043b\u043e\u0432\u043e, \u0438 "
   "\u0441\u043b\u043e\u0432\u043e \u0431\u044b\u043b\u043e \u0443 \u0411\u043e\u0433\u0430. \u041c\u044b "
   "\u0447\u0438\u0442\u0430\u0435\u043c \u043a\u043d\u0438\u0433\u0438 \u0438 \u043f\u0438\u0448\u0435\u043c "
   "\u043f\u0438\u0441\u044c\u043c\u0430 \u0434\u0440\u0443\u0437\u044c\u044f\u043c \u043a\u0430\u0436\u0434\u044b\u0439 "
   "\u0434\u0435\u043d\u044c.", "KOI8-R", "KOI8-R"},
  {"RussianShortWindows1251", "\u041f\u0440\u0438\u0432\u0435\u0442, \u043a\u0430\u043a \u0434\u0435\u043b\u0430?",
   "windows-1251", "windows-1251"},
  {"GreekISO",
   "\u0397 \u03b3\u03bb\u03ce\u03c3\u03c3\u03b1 \u03bc\u03b1\u03c2 \u03b5\u03af\u03bd\u03b1\u03b9 \u03c0\u03bf\u03bb\u03cd "
   "\u03cc\u03bc\u03bf\u03c1\u03c6\u03b7 \u03ba\u03b1\u03b9 \u03ad\u03c7\u03b5\u03b9 \u03bc\u03b5\u03b3\u03ac\u03bb\u03b7 "
   "\u03b9\u03c3\u03c4\u03bf\u03c1\u03af\u03b1.", "ISO-8859-7", "ISO-8859-7"},
  // East Asian.
  {"JapaneseShiftJIS",
   "\u65e5\u672c\u8a9e\u306e\u6587\u7ae0\u3092\u66f8\u304d\u307e\u3059\u3002\u4eca\u65e5\u306f\u3044\u3044\u5929\u6c17"
   "\u3067\u3059\u306d\u3002", "Shift_JIS", "Shift_JIS"},
  {"JapaneseEUCJP",
   "\u65e5\u672c\u8a9e\u306e\u6587\u7ae0\u3092\u66f8\u304d\u307e\u3059\u3002\u4eca\u65e5\u306f\u3044\u3044\u5929\u6c17"
   "\u3067\u3059\u306d\u3002", "EUC-JP", "EUC-JP"},
  {"ChineseGB18030",
   "\u6211\u4eec\u4eca\u5929\u53bb\u516c\u56ed\u6563\u6b65\uff0c\u5929\u6c14\u975e\u5e38\u597d\uff0c\u5927\u5bb6\u90fd"
   "\u5f88\u5f00\u5fc3\u3002", "GB18030", "GB18030"},
  {"ChineseBig5",
   "\u6211\u5011\u4eca\u5929\u53bb\u516c\u5712\u6563\u6b65\uff0c\u5929\u6c23\u975e\u5e38\u597d\uff0c\u5927\u5bb6\u90fd"
   "\u5f88\u958b\u5fc3\u3002", "Big5", "Big5"},
  {"KoreanEUCKR",
   "\uc6b0\ub9ac\ub294 \uc624\ub298 \uacf5\uc6d0\uc5d0\uc11c \uc0b0\ucc45\uc744 \ud588\uc2b5\ub2c8\ub2e4. "
   "\ub0a0\uc528\uac00 \uc544\uc8fc \uc88b\uc558\uc5b4\uc694.", "EUC-KR", "EUC-KR"},
}), sampleName);

// Weighing a proposal against the Western reading, on texts of the same length.
TEST(EncodingDetection, WesternWinsOverLookAlikesAndPrivateUseOnly) {
  // One weighing: a text as decoded under the proposed encoding, the text as decoded as Western,
  // and whether westernWinsOver should prefer the Western reading.
  struct Case {
    const char* name;
    const char* guess;
    const char* western;
    bool westernWins;
  };
  // Read across the table, the expected results draw the line. Western wins for an identical text,
  // two differing letters, a sign turned into a letter, and a private-use character. The proposal
  // wins for three differing letters, a letter that Western reads as a sign, and readings of
  // different length.
  const Case cases[] = {
      {"the same text", "Gr\u00fc\u00dfe", "Gr\u00fc\u00dfe", true},
      {"two look-alike letters", "Se\u0144or Pe\u0144a", "Se\u00f1or Pe\u00f1a", true},
      {"three look-alike letters", "Dzi\u0119kuj\u0119 prosz\u0119", "Dzi\u00eakuj\u00ea prosz\u00ea", false},
      {"a letter where Western has a sign", "\u0160tastn\u00fd", "\u00a9tastn\u00fd", false},
      {"a sign where Western has a letter", "caf\u00a9", "caf\u00e9", true},
      {"a private-use character", "Gr\ue000e", "Gr\u00f6\u00dfe", true},
      {"another length: a multi-byte reading", "\u65e5\u672c", "\u00c6\u00fc\u00cb\u00dc", false},
  };
  // Each case is checked on its own, so one wrong answer does not hide the others.
  for (const Case& c : cases) {
    // Tags any failure with the case name, since all cases share the single EXPECT below.
    SCOPED_TRACE(c.name);
    // The argument order matters: the proposal first, the Western reading second.
    EXPECT_EQ(text_internal::westernWinsOver(c.guess, c.western), c.westernWins);
  }
}

// The rule on its own: which guesses it reorders and which it leaves.
TEST(EncodingDetection, WesternGoesFirstOnlyOnWeakLatinEvidence) {
  using text_internal::EncodingGuess;
  // Passed by pointer from each case, so several cases can share the same bytes.
  const std::vector<std::uint8_t> latin{'c', 'a', 'f', 0xE9};
  // The same bytes plus one more high byte. The table expects this extra byte to turn the inserted
  // Western choice into windows-1252 instead of ISO-8859-1.
  const std::vector<std::uint8_t> windows{'c', 'a', 'f', 0xE9, 0x93};
  // The detector's guesses in the detector's order, each as a name and a number that the case
  // names call weak or strong. With them come the bytes they are judged on and the order of names
  // expected afterwards.
  struct Case {
    const char* name;
    std::vector<EncodingGuess> guesses;
    const std::vector<std::uint8_t>* bytes;
    std::vector<std::string> order;
  };
  // From the table: when the first guess is a weak Latin-2 one (17) and no Western guess exists, a
  // Western name is put in front. An existing Western guess tied with the first (42 and 42) moves
  // ahead of it. A stronger Latin-2 guess (29), a Cyrillic guess, a list Western already leads,
  // and an empty list stay as they are.
  const std::vector<Case> cases = {
      {"weak Latin-2 without a Western guess", {{"ISO-8859-2", 17}, {"ISO-8859-9", 17}}, &latin,
       {"ISO-8859-1", "ISO-8859-2", "ISO-8859-9"}},
      {"weak Latin-2, bytes of windows-1252", {{"ISO-8859-2", 17}}, &windows, {"windows-1252", "ISO-8859-2"}},
      {"tie with the Western guess", {{"windows-1250", 42}, {"windows-1252", 42}}, &latin,
       {"windows-1252", "windows-1250"}},
      {"strong Latin-2 stays", {{"ISO-8859-2", 29}, {"ISO-8859-1", 23}}, &latin, {"ISO-8859-2", "ISO-8859-1"}},
      {"weak Cyrillic stays", {{"windows-1251", 19}}, &latin, {"windows-1251"}},
      {"Western already first", {{"ISO-8859-1", 15}, {"ISO-8859-2", 12}}, &latin, {"ISO-8859-1", "ISO-8859-2"}},
      {"nothing proposed", {}, &latin, {}},
  };
  // Taken by value, since preferWesternOnWeakEvidence rewrites the guesses it is given and the
  // table is const.
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    // The bytes decide which Western encoding is inserted, as the windows-1252 case shows.
    text_internal::preferWesternOnWeakEvidence(c.guesses, *c.bytes);
    std::vector<std::string> order;
    // Only names are compared; the numbers of the reordered or inserted guesses are not checked.
    for (const auto& g : c.guesses) order.push_back(g.name);
    EXPECT_EQ(order, c.order);
  }
}

}  // namespace
}  // namespace drevalon

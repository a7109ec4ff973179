/*
 * Tests the unicode helpers: NFC normalization and canonical comparison, UTF-8 validation and the
 * replacement of each maximal ill-formed subpart by U+FFFD, scalar decoding and encoding, grapheme
 * segmentation returned as views into the input, character classes taken from a cluster's first
 * scalar, trimming, case mapping, code point ordering and display names for paths. In the cases
 * shown, invalid bytes are read as U+FFFD by validation, normalization, classification, case
 * mapping and ordering. Segmentation is checked against an ICU character break iterator over
 * random texts built from fixed atom lists with fixed seeds, for both valid and invalid input. One
 * test also calls the functions from eight threads at once.
 */
#include "platform/unicode.h"

#include <gtest/gtest.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/ut_type.h"

namespace drevalon {
namespace {

using namespace unicode;

// The encoded replacement character, expected wherever the helpers replace invalid bytes.
const std::string kFFFD = "\xEF\xBF\xBD";

TEST(UnicodeTest, NFCAndCanonicalEquivalence) {
  EXPECT_EQ(nfc("e\xCC\x81"), "\xC3\xA9");                    // e + U+0301 -> U+00E9
  EXPECT_EQ(nfc("\xC3\xA9"), "\xC3\xA9");
  EXPECT_EQ(nfc("plain ascii"), "plain ascii");
  EXPECT_EQ(nfc(""), "");
  EXPECT_EQ(nfc("\xE1\x84\x80\xE1\x85\xA1"), "\xEA\xB0\x80");  // Hangul jamo -> U+AC00
  EXPECT_EQ(nfc("\xE2\x84\xAB"), "\xC3\x85");                 // ANGSTROM SIGN -> U+00C5
  // The invalid byte is replaced, and the text after it is still normalized.
  EXPECT_EQ(nfc("A\xFF" "e\xCC\x81"), "A" + kFFFD + "\xC3\xA9");
  EXPECT_TRUE(canonicallyEqual("caf\xC3\xA9", "cafe\xCC\x81"));
  EXPECT_TRUE(canonicallyEqual("", ""));
  EXPECT_FALSE(canonicallyEqual("cafe", "caf\xC3\xA9"));
  // Canonical equality does not fold case.
  EXPECT_FALSE(canonicallyEqual("a", "A"));
  // Compatibility equivalents are not canonical: the "fi" ligature stays itself.
  EXPECT_FALSE(canonicallyEqual("\xEF\xAC\x81", "fi"));
}

TEST(UnicodeTest, ValidityAndMaximalSubpartReplacement) {
  struct Case {
    std::string input;
    bool valid;
    std::string sanitized;
  };
  // Valid inputs sanitize to themselves. Every other case expects one replacement per maximal
  // subpart: a well-started sequence that is cut short counts as one, while a byte that cannot
  // continue the sequence before it, including each continuation byte after an impossible lead,
  // counts as its own subpart.
  const std::vector<Case> cases = {
      {"", true, ""},
      {"abc", true, "abc"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},                // U+10FFFF
      {"a\xFF" "b", false, "a" + kFFFD + "b"},
      {"\x80", false, kFFFD},                                         // lone continuation
      {"\xC0\x80", false, kFFFD + kFFFD},                             // overlong lead
      {"\xE2\x82", false, kFFFD},                                     // truncated: one subpart
      {"\xE2\x82" "a", false, kFFFD + "a"},
      {"\xED\xA0\x80", false, kFFFD + kFFFD + kFFFD},                 // surrogate
      {"\xF0\x80\x80", false, kFFFD + kFFFD + kFFFD},                 // overlong 4-byte
      {"\xF4\x90\x80\x80", false, kFFFD + kFFFD + kFFFD + kFFFD},     // past U+10FFFF
      {"\xF5", false, kFFFD},
      {"\xF0\x9F\x98", false, kFFFD},                                 // truncated emoji
      // The example of the Unicode Standard, chapter 3 (U+FFFD substitution of maximal subparts).
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", false,
       "a" + kFFFD + kFFFD + kFFFD + "b" + kFFFD + "c" + kFFFD + kFFFD + "d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(isValidUTF8(c.input), c.valid);
    EXPECT_EQ(sanitizeUTF8(c.input), c.sanitized);
    // Whatever the input, sanitized output always passes validation.
    EXPECT_TRUE(isValidUTF8(sanitizeUTF8(c.input)));
  }
}

TEST(UnicodeTest, DecodeScalar) {
  // Empty input gives length 0 together with the replacement scalar, so callers can tell that
  // nothing was consumed.
  EXPECT_EQ(decodeScalar("").length, 0u);
  EXPECT_EQ(decodeScalar("").scalar, U'\uFFFD');
  EXPECT_EQ(decodeScalar("\xF0\x9F\x98\x80x").scalar, U'\U0001F600');
  EXPECT_EQ(decodeScalar("\xF0\x9F\x98\x80x").length, 4u);
  EXPECT_FALSE(decodeScalar("\xE2\x82").valid);
  // A truncated sequence is reported as invalid, with a length covering both of its bytes, since
  // they form one subpart.
  EXPECT_EQ(decodeScalar("\xE2\x82").length, 2u);
  std::string out;
  appendUTF8(out, U'\u00E9');
  // Values that are not Unicode scalars, surrogates and values past the range, are written as the
  // replacement character.
  appendUTF8(out, 0xD800);    // surrogate
  appendUTF8(out, 0x110000);  // out of range
  EXPECT_EQ(out, "\xC3\xA9" + kFFFD + kFFFD);
}

std::vector<std::string> asStrings(const std::vector<std::string_view>& views) {
  // Copies the views into owned strings so they compare with the expected string vectors.
  return {views.begin(), views.end()};
}

TEST(UnicodeTest, GraphemeClusters) {
  struct Case {
    std::string text;
    std::vector<std::string> clusters;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"abc", {"a", "b", "c"}},
      {"e\xCC\x81x", {"e\xCC\x81", "x"}},
      {"a\r\nb", {"a", "\r\n", "b"}},
      {"\r\r\n\n", {"\r", "\r\n", "\n"}},
      {"\n\xCC\x81", {"\n", "\xCC\x81"}},                                    // no mark joins a line break
      {"\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA",  // two flags
       {"\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"}},
      {"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7!",  // ZWJ family
       {"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", "!"}},
      {"\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8 ", {"\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8", " "}},  // Hangul L V T
      {"\xD0\x9F\xD1\x80\xD0\xB8 x", {"\xD0\x9F", "\xD1\x80", "\xD0\xB8", " ", "x"}},
      {"a\xE2\x80\x8D" "b", {"a\xE2\x80\x8D", "b"}},  // ZWJ extends the a
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The count must match the number of clusters the segmentation returns.
    EXPECT_EQ(asStrings(graphemes(c.text)), c.clusters);
    EXPECT_EQ(graphemeCount(c.text), c.clusters.size());
  }
}

TEST(UnicodeTest, GraphemesAreViewsThatJoinBackEvenForInvalidInput) {
  // Each input mixes invalid bytes with combining marks, CR and LF, or truncated sequences.
  const std::vector<std::string> inputs = {
      "\xFF\xFE" "a", "a\xCC", "\xE2\x82\xCC\x81", "\x80\x80\x80", "x\xF0\x9F\x98", "\r\xFF\n", "e\xCC\x81\xFF",
  };
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input);
    auto clusters = graphemes(input);
    std::string joined;
    for (std::string_view c : clusters) {
      EXPECT_FALSE(c.empty());
      // Each cluster must point inside the input buffer, which shows the results are views and not
      // copies.
      EXPECT_GE(c.data(), input.data());
      EXPECT_LE(c.data() + c.size(), input.data() + input.size());
      joined.append(c);
    }
    // Joining the clusters must give back the input exactly, so no invalid byte is dropped or
    // replaced.
    EXPECT_EQ(joined, input);
    EXPECT_EQ(graphemeCount(input), clusters.size());
  }
}

// The fast paths (ASCII stretches, cuts at line breaks) must agree with ICU's rules run
// over the whole text.
std::vector<std::string> referenceClusters(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  // The root locale keeps the reference breaks independent of the default locale.
  std::unique_ptr<icu::BreakIterator> bi(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  // ICU works in UTF-16 code units, so the break positions below index the UTF-16 copy and not the
  // UTF-8 input.
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
  bi->setText(u);
  std::vector<std::string> out;
  int32_t prev = bi->first();
  for (int32_t b = bi->next(); b != icu::BreakIterator::DONE; b = bi->next()) {
    std::string piece;
    // Each piece is converted back to UTF-8 for comparison; for invalid input a piece holds
    // replacement characters instead of the original bytes.
    u.tempSubStringBetween(prev, b).toUTF8String(piece);
    out.push_back(piece);
    prev = b;
  }
  return out;
}

TEST(UnicodeTest, GraphemesAgreeWithICUOverWholeTexts) {
  const std::vector<std::string> atoms = {
      "a", "Z", " ", "\t", "\r", "\n", "\r\n", "\x01", "\x7F", "\xCC\x81", "\xE2\x80\x8D", "\xD0\x96",
      "\xF0\x9F\x87\xAB", "\xF0\x9F\x98\x80", "\xF0\x9F\x8F\xBB", "\xE1\x84\x80", "\xE1\x85\xA1",
      "\xE1\x86\xA8", "\xEA\xB0\x80", "\xE0\xA4\x95", "\xE0\xA5\x8D", "\xD8\x80", "\xEF\xB8\x8F", "1", ".",
      "\xE2\x9D\xA4", "\xE0\xA4\xBE", "\xC2\x85", "\xE2\x80\xA8", "\xD0\xBC\xD0\xB8\xD1\x80",
      "\xC2\xA9", "\xE0\xA4\x83", "\xD6\x91", "\xCD\x8F",
  };
  // A fixed seed makes every run build the same texts, so a failure can be reproduced.
  std::mt19937 rng(12345);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    // Texts hold between 0 and 11 atoms, and each atom may be several scalars.
    const int length = static_cast<int>(rng() % 12);
    for (int i = 0; i < length; ++i) text += atoms[rng() % atoms.size()];
    SCOPED_TRACE(text);
    // ASSERT stops at the first mismatch instead of reporting every later round.
    ASSERT_EQ(asStrings(graphemes(text)), referenceClusters(text));
  }
}

TEST(UnicodeTest, GraphemeCountsAgreeWithICUForInvalidInput) {
  // ICU reads each maximal ill-formed subsequence as one U+FFFD, as we do.
  const std::vector<std::string> atoms = {"a", "\xCC\x81", "\xFF", "\x80", "\xE2\x82", "\xF0\x9F\x98", "\r",
                                          "\n", "\xD0\x96", "\xF0\x9F\x87\xAB", "\xE2\x80\x8D", " "};
  std::mt19937 rng(777);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const int length = static_cast<int>(rng() % 10);
    for (int i = 0; i < length; ++i) text += atoms[rng() % atoms.size()];
    SCOPED_TRACE(text);
    // Only counts are compared, because the reference pieces hold replacement characters where the
    // input had the original invalid bytes.
    ASSERT_EQ(graphemeCount(text), referenceClusters(text).size());
  }
}

TEST(UnicodeTest, PrefixGraphemes) {
  // The first grapheme includes its combining mark, so the prefix ends after the mark.
  EXPECT_EQ(prefixGraphemes("e\xCC\x81xyz", 1), "e\xCC\x81");
  EXPECT_EQ(prefixGraphemes("e\xCC\x81xyz", 2), "e\xCC\x81x");
  EXPECT_EQ(prefixGraphemes("abc", 0), "");
  // Asking for more graphemes than exist returns the whole text.
  EXPECT_EQ(prefixGraphemes("abc", 10), "abc");
  EXPECT_EQ(prefixGraphemes("", 3), "");
  // CR LF is one grapheme, so two graphemes end after the LF.
  EXPECT_EQ(prefixGraphemes("a\r\nb", 2), "a\r\n");
}

TEST(UnicodeTest, LargeTextIsCountedInOnePass) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "word \xD1\x81\xD0\xBB\xD0\xBE\xD0\xB2\xD0\xBE e\xCC\x81\n";
  // Each line is 13 clusters, so the total has to be exactly 20000 times 13.
  EXPECT_EQ(graphemeCount(text), 20000u * 13u);
}

TEST(UnicodeTest, CharacterClassesLookAtTheFirstScalar) {
  struct Case {
    std::string cluster;
    bool letter, number, whitespace, newline;
  };
  // The columns are letter, number, whitespace and newline. Every newline is also whitespace, one
  // scalar can be both a letter and a number, and empty or invalid clusters are none of the four.
  const std::vector<Case> cases = {
      {"a", true, false, false, false},
      {"e\xCC\x81", true, false, false, false},
      {"\xD0\x96", true, false, false, false},        // Cyrillic Zhe
      {"\xE4\xB8\xAD", true, false, false, false},    // CJK ideograph
      {"5", false, true, false, false},
      {"\xC2\xBD", false, true, false, false},        // one half
      {"\xE2\x85\x9A", false, true, false, false},    // U+215A vulgar fraction five sixths
      {"\xD9\xA3", false, true, false, false},        // Arabic-Indic three
      {"\xE2\x85\xAB", true, true, false, false},     // Roman numeral twelve: alphabetic and numeric
      {" ", false, false, true, false},
      {"\t", false, false, true, false},
      {"\xC2\xA0", false, false, true, false},        // no-break space
      {"\n", false, false, true, true},
      {"\r\n", false, false, true, true},
      {"\x0B", false, false, true, true},
      {"\x0C", false, false, true, true},
      {"\xC2\x85", false, false, true, true},
      {"\xE2\x80\xA8", false, false, true, true},
      {"\xE2\x80\xA9", false, false, true, true},
      {"\xE2\x80\x8B", false, false, false, false},   // zero-width space is not White_Space
      {"!", false, false, false, false},
      {"\xF0\x9F\x98\x80", false, false, false, false},
      {"\x01", false, false, false, false},
      {"", false, false, false, false},
      {"\xFF", false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cluster);
    EXPECT_EQ(isLetter(c.cluster), c.letter);
    EXPECT_EQ(isNumber(c.cluster), c.number);
    EXPECT_EQ(isWhitespace(c.cluster), c.whitespace);
    EXPECT_EQ(isNewline(c.cluster), c.newline);
  }
  // Both empty input and an invalid leading byte give the replacement scalar, which is why they
  // belong to no class above.
  EXPECT_EQ(firstScalar(""), U'\uFFFD');
  EXPECT_EQ(firstScalar("\xFF" "a"), U'\uFFFD');
  EXPECT_EQ(firstScalar("\xC3\xA9"), U'\u00E9');
}

TEST(UnicodeTest, TrimmingSets) {
  // The whitespace set includes no-break and ideographic spaces, not only ASCII blanks.
  for (char32_t c : {U'\t', U' ', U'\u00A0', U'\u2003', U'\u3000', U'\u202F'}) {
    EXPECT_TRUE(isInWhitespaces(c)) << std::hex << static_cast<unsigned>(c);
    EXPECT_TRUE(isInWhitespacesAndNewlines(c)) << std::hex << static_cast<unsigned>(c);
  }
  // Line and paragraph breaks belong only to the set that includes newlines.
  for (char32_t c : {U'\n', U'\r', U'\v', U'\f', U'\u0085', U'\u2028', U'\u2029'}) {
    EXPECT_FALSE(isInWhitespaces(c)) << std::hex << static_cast<unsigned>(c);
    EXPECT_TRUE(isInWhitespacesAndNewlines(c)) << std::hex << static_cast<unsigned>(c);
  }
  // Zero, the zero-width space and values past the Unicode range belong to neither set.
  for (char32_t c : {U'a', U'\u200B', U'\u0000', char32_t{0x110000}, char32_t{0xFFFFFFFF}}) {
    EXPECT_FALSE(isInWhitespaces(c));
    EXPECT_FALSE(isInWhitespacesAndNewlines(c));
  }
}

TEST(UnicodeTest, Trimming) {
  // Trimming runs from both ends over scalars; the inner space between a and b stays.
  EXPECT_EQ(trimmingWhitespacesAndNewlines(" \t\r\n a b \xC2\xA0\xE2\x80\xA9"), "a b");
  EXPECT_EQ(trimmingWhitespacesAndNewlines(" \n\t"), "");
  EXPECT_EQ(trimmingWhitespacesAndNewlines(""), "");
  EXPECT_EQ(trimmingWhitespacesAndNewlines("x"), "x");
  // Invalid bytes count as U+FFFD, which is not whitespace, and are kept as they were.
  EXPECT_EQ(trimmingWhitespacesAndNewlines("\n\xFF "), "\xFF");
  // Whole scalars are trimmed: a combining mark after a space stays.
  EXPECT_EQ(trimmingWhitespacesAndNewlines(" \xCC\x81x"), "\xCC\x81x");
  // Only whitespace is trimmed here, so the newline before the trailing tabs and spaces is kept.
  EXPECT_EQ(trimmingWhitespaces(" \ta\n\t "), "a\n");
  EXPECT_EQ(trimmingWhitespaces("\n"), "\n");
}

TEST(UnicodeTest, CaseMappingIsFullAndLocaleIndependent) {
  EXPECT_EQ(lowercased("HeLLo"), "hello");
  EXPECT_EQ(uppercased("HeLLo"), "HELLO");
  EXPECT_EQ(uppercased("stra\xC3\x9F" "e"), "STRASSE");                          // ß -> SS
  EXPECT_EQ(lowercased("\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3"), "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82");  // final sigma
  EXPECT_EQ(lowercased("\xCE\xA3\xCE\x91"), "\xCF\x83\xCE\xB1");                  // non-final sigma
  EXPECT_EQ(lowercased("\xC4\xB0"), "i\xCC\x87");                                 // İ -> i + dot (root)
  EXPECT_EQ(lowercased("\xD0\x9F\xD0\xA0\xD0\x98"), "\xD0\xBF\xD1\x80\xD0\xB8");
  EXPECT_EQ(lowercased("A\xFF"), "a" + kFFFD);
  EXPECT_EQ(uppercased(""), "");

  // A Turkish default locale must not change the mapping.
  const icu::Locale saved = icu::Locale::getDefault();
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale::setDefault(icu::Locale("tr_TR"), status);
  ASSERT_TRUE(U_SUCCESS(status));
  const std::string upperI = uppercased("i\xC3\xA9");
  const std::string lowerI = lowercased("I\xC3\x89");
  // The default is restored before the checks, so a failing check does not leave the Turkish
  // locale in place for later tests.
  icu::Locale::setDefault(saved, status);
  // Dotless and dotted i mappings from the Turkish locale must not appear.
  EXPECT_EQ(upperI, "I\xC3\x89");
  EXPECT_EQ(lowerI, "i\xC3\xA9");
}

TEST(UnicodeTest, OrderIsCodePointOrderOfNFC) {
  EXPECT_LT(compareCodePoints("a", "b"), 0);
  EXPECT_GT(compareCodePoints("b", "a"), 0);
  EXPECT_EQ(compareCodePoints("x", "x"), 0);
  EXPECT_LT(compareCodePoints("", "a"), 0);
  // The comparison follows raw code points, so every uppercase ASCII letter sorts before any
  // lowercase one.
  EXPECT_LT(compareCodePoints("B", "a"), 0);  // case matters: upper case first
  EXPECT_EQ(compareCodePoints("caf\xC3\xA9", "cafe\xCC\x81"), 0);
  // U+FF61 < U+1F600 in code points, although UTF-16 order puts the surrogate pair first.
  EXPECT_LT(compareCodePoints("\xEF\xBD\xA1", "\xF0\x9F\x98\x80"), 0);
  // Decomposed e + acute (NFC U+00E9) sorts after "f" (U+0066).
  EXPECT_GT(compareCodePoints("e\xCC\x81", "f"), 0);
  // An invalid byte compares equal to the replacement character, because both are read as U+FFFD.
  EXPECT_EQ(compareCodePoints("\x80", "\xEF\xBF\xBD"), 0);
}

TEST(UnicodeTest, DisplayNameForPath) {
  EXPECT_EQ(displayNameForPath("/tmp/report.txt"), "report.txt");
  // Trailing slashes are ignored, however many there are.
  EXPECT_EQ(displayNameForPath("/tmp/folder/"), "folder");
  EXPECT_EQ(displayNameForPath("/tmp/folder//"), "folder");
  // The root path has no last component and keeps its slash.
  EXPECT_EQ(displayNameForPath("/"), "/");
  EXPECT_EQ(displayNameForPath("name"), "name");
  // A byte that is not valid UTF-8 in a file name is shown as the replacement character.
  EXPECT_EQ(displayNameForPath("/tmp/caf\xE9.txt"), "caf" + kFFFD + ".txt");
  EXPECT_EQ(unicode::displayNameForPath("/a/b"), "b");
}

TEST(UnicodeTest, DisplayNameOfARealFileWithAnInvalidUTF8Name) {
  // mkdtemp overwrites the XXXXXX in place, so the pattern must be held in a writable string.
  std::string pattern = (std::filesystem::temp_directory_path() / "drevalon-unicode-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path dir = pattern;
  // The name is built from raw bytes, and some of them are not valid UTF-8.
  const std::filesystem::path file = dir / std::string("na\xEFve\xFF.txt");
  std::ofstream(file) << "text";
  ASSERT_TRUE(std::filesystem::exists(file));
  const std::string name = displayNameForPath(file);
  EXPECT_EQ(name, "na" + kFFFD + "ve" + kFFFD + ".txt");
  EXPECT_TRUE(isValidUTF8(name));
  // The path itself still opens the file, and its type still comes from its extension.
  EXPECT_EQ(UTType::forPath(file), UTType::plainText());
  std::filesystem::remove_all(dir);
}

TEST(UnicodeTest, SafeFromManyThreads) {
  std::vector<std::thread> threads;
  std::vector<std::size_t> counts(8);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &counts] {
      std::size_t total = 0;
      // Each call counts 4 clusters: e with its mark, the space, the flag pair, and x; 200 calls
      // give 800.
      for (int i = 0; i < 200; ++i) total += graphemeCount("e\xCC\x81 \xF0\x9F\x87\xAB\xF0\x9F\x87\xB7" + nfc("x"));
      counts[static_cast<std::size_t>(t)] = total;
    });
  }
  for (auto& thread : threads) thread.join();
  // Every thread must reach the same total, which shows that concurrent calls do not disturb one
  // another.
  for (std::size_t c : counts) EXPECT_EQ(c, 200u * 4u);
}

}  // namespace
}  // namespace drevalon

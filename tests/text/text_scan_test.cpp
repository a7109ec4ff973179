/*
 * Checks that the internal scanning helpers give the same answers as slower reference routes.
 * Cluster and token cursors are compared with unicode::graphemes and Tokenizer::words.
 * whitespaceNormalized is compared with a locally built normalizer, and the comparison shortcuts
 * with comparing fully built strings. Each cursor test runs every sample text under each of four
 * ScanLimits, so no limit setting may change the output. The comparison tests check both argument
 * orders and use fixed, random or exhaustive inputs.
 */
#include "text/internal/text_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "algorithms/tokenizer.h"
#include "platform/unicode.h"

namespace drevalon::text_internal {
namespace {

// Texts that reach every grapheme rule: CR LF, marks after ASCII and after spaces, emoji ZWJ
// sequences, flags, Hangul jamo, Indic conjuncts, prepended concatenation marks, invalid bytes.
std::vector<std::string> sampleTexts() {
  std::vector<std::string> texts{
      "",
      "Hello, world!",
      "a\r\nb\rc\n\n",
      "e\u0301te\u0301 cafe\u0301",
      "x \u0301 y",
      "\U0001F469\u200D\U0001F469\u200D\U0001F467 family \U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7!",
      "\u1100\u1161\u11A8\u1100\u1161 \uAC00\uAC01",
      "\u0915\u094D\u0937\u093F \u0928\u092E\u0938\u094D\u0924\u0947",
      "\u0600 1 a\u0600 b \u0600\u0661",
      "bad \xff\xfe bytes\xc3",
      "tabs\tand\u00a0nbsp\u2028line\u3000ideographic",
      "\u00bd \u2155 \u0661\u0662 numbers 42x",
      "  leading and trailing  ",
      "\u05e9\u05dc\u05d5\u05dd, \u0639\u0627\u0644\u0645!",
  };
  // Long mixed stretches, so the stretch limits are crossed many times.
  std::string long_;
  // Forty repeats of a piece that mixes Cyrillic letters, a decomposed e, an emoji joined by ZWJ
  // and a separator. The separator cycles on i % 3: a space when i is 0, a newline when i is 1,
  // and "abc" when i is 2.
  for (int i = 0; i < 40; ++i) {
    long_ += "\u041f\u0440\u0438\u0432\u0435\u0442\u043c\u0438\u0440e\u0301\U0001F469\u200D\U0001F469";
    long_ += (i % 3 == 0) ? " " : (i % 3 == 1) ? "\n" : "abc";
  }
  texts.push_back(long_);
  return texts;
}

std::vector<ScanLimits> limitsToTry() {
  // The default limits plus three explicit pairs. The cursor tests require identical output under
  // all four.
  return {ScanLimits{}, ScanLimits{1, 0}, ScanLimits{3, 1 << 20}, ScanLimits{16, 8}};
}

std::vector<std::string> clustersOf(std::string_view text, ScanLimits limits) {
  std::vector<std::string> out;
  ClusterCursor cursor(text, limits);
  // next fills start and end as byte offsets into text and returns false once the text is used up.
  // Each cluster is the substring from start up to end.
  std::size_t start = 0, end = 0;
  while (cursor.next(start, end)) out.emplace_back(text.substr(start, end - start));
  return out;
}

std::vector<std::string> tokensOf(std::string_view text, ScanLimits limits) {
  std::vector<std::string> out;
  TokenCursor cursor(text, limits);
  // Each token's kind is checked against the tokenizer's own classification of its text, inside
  // the loop, so every token is checked and not just the list of texts.
  while (auto token = cursor.next()) {
    EXPECT_EQ(token->kind, Tokenizer::characterKind(token->text));
    out.emplace_back(token->text);
  }
  return out;
}

// Reference form: splits the text into grapheme clusters, treats each whitespace cluster as a
// break, and joins the remaining runs with single spaces. For example, "  a\t\tb " gives "a b",
// and an all-space text gives "".
std::string referenceNormalized(std::string_view text) {
  std::string out, piece;
  auto flush = [&] {
    // An empty piece adds nothing, so a run of several whitespace clusters, or leading whitespace,
    // yields at most one separator.
    if (piece.empty()) return;
    if (!out.empty()) out.push_back(' ');
    out += piece;
    piece.clear();
  };
  for (std::string_view c : unicode::graphemes(text)) {
    if (unicode::isWhitespace(c))
      flush();
    else
      piece += c;
  }
  flush();
  return out;
}

TEST(TextScan, ClustersAgreeWithTheUnicodeHelpersUnderEveryLimit) {
  for (const std::string& text : sampleTexts()) {
    const std::vector<std::string_view> views = unicode::graphemes(text);
    // The views are copied into strings so they compare directly with the vector<std::string> that
    // clustersOf returns.
    const std::vector<std::string> expected(views.begin(), views.end());
    for (ScanLimits limits : limitsToTry()) {
      SCOPED_TRACE(testing::Message() << text << " / " << limits.minStretch << "," << limits.listedStretchMax);
      EXPECT_EQ(clustersOf(text, limits), expected);
    }
  }
}

TEST(TextScan, TokensAgreeWithTheTokenizer) {
  for (const std::string& text : sampleTexts()) {
    for (ScanLimits limits : limitsToTry()) {
      SCOPED_TRACE(testing::Message() << text << " / " << limits.minStretch << "," << limits.listedStretchMax);
      EXPECT_EQ(tokensOf(text, limits), Tokenizer::words(text));
    }
  }
}

TEST(TextScan, WhitespaceNormalizedForm) {
  EXPECT_EQ(whitespaceNormalized("  one\t\ttwo\n\n\nthree \r\n"), "one two three");
  EXPECT_EQ(whitespaceNormalized(" \t\r\n\u2028\u00a0"), "");
  EXPECT_EQ(whitespaceNormalized(""), "");
  // A space carrying a combining mark is one whitespace character, dropped whole.
  EXPECT_EQ(whitespaceNormalized("a \u0301b"), "a b");
  for (const std::string& text : sampleTexts()) {
    SCOPED_TRACE(text);
    EXPECT_EQ(whitespaceNormalized(text), referenceNormalized(text));
  }
}

TEST(TextScan, SameWhitespaceNormalizedComparesWithoutBuilding) {
  const std::vector<std::tuple<std::string, std::string, bool>> cases{
      {"a b", "a  b", true},       {"a b", " a\n\nb\t", true}, {"ab", "a b", false},  {"", "  \n", true},
      {"a", "", false},            {"a b c", "a b", false},    {"x\u2003y", "x y", true}, {"a\u0301", "a", false},
  };
  for (const auto& [a, b, same] : cases) {
    SCOPED_TRACE(a + " | " + b);
    // Both orders are checked, and the result must agree with comparing the two built forms.
    EXPECT_EQ(sameWhitespaceNormalized(a, b), same);
    EXPECT_EQ(sameWhitespaceNormalized(b, a), same);
    EXPECT_EQ(same, whitespaceNormalized(a) == whitespaceNormalized(b));
  }
}

TEST(TextScan, SameWhitespaceNormalizedMatchesComparingTheBuiltForms) {
  // Random texts with long shared starts, so the shortcut over the common start is taken, and the
  // characters that make it subtle: CR LF, marks after spaces, a prepended mark before a space.
  std::mt19937 random(5);
  const std::vector<std::string> pieces{"a", "bc", " ", "  ", "\t", "\n", "\r", "\r\n", "\u0301", "\u0600",
                                        "\u00a0", "\u3000", ".", "x\u0301", "\U0001F600"};
  auto randomText = [&](std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += pieces[random() % pieces.size()];
    return text;
  };
  for (int round = 0; round < 3000; ++round) {
    // The shared start has up to 11 pieces and each tail up to 4, so most pairs differ only near
    // their ends.
    const std::string shared = randomText(random() % 12);
    const std::string a = shared + randomText(random() % 5);
    const std::string b = shared + randomText(random() % 5);
    ASSERT_EQ(sameWhitespaceNormalized(a, b), whitespaceNormalized(a) == whitespaceNormalized(b))
        << testing::PrintToString(a) << " vs " << testing::PrintToString(b);
  }
  // Different pieces that join to the same form: a prepended mark takes the space that follows it.
  EXPECT_TRUE(sameWhitespaceNormalized("a\u0600 b", "a\u0600\nb"));
}

TEST(TextScan, CRLFAsLFEqualityMatchesReplacingEveryPair) {
  // Every text of up to five characters over {a, CR, LF}, against every other.
  std::vector<std::string> texts{""};
  for (std::size_t length = 1; length <= 5; ++length) {
    const std::size_t before = texts.size();
    for (std::size_t i = 0; i < before; ++i) {
      // Only texts one shorter are extended. Texts appended in this pass lie beyond `before` and
      // are not revisited.
      if (texts[i].size() != length - 1) continue;
      for (char c : {'a', '\r', '\n'}) texts.push_back(texts[i] + c);
    }
  }
  for (const std::string& a : texts) {
    for (const std::string& b : texts) {
      ASSERT_EQ(equalWithCRLFAsLF(a, b), replacingCRLF(a) == replacingCRLF(b)) << testing::PrintToString(a) << " "
                                                                             << testing::PrintToString(b);
    }
  }
  // Each CR LF pair becomes LF once, scanning left to right. "\r\r\n" keeps its first CR and
  // becomes "\r\n", and a lone trailing CR stays.
  EXPECT_EQ(replacingCRLF("a\r\nb\r\r\nc\r"), "a\nb\r\nc\r");
}

TEST(TextScan, NFCViewCopiesOnlyWhenNeeded) {
  std::string storage;
  const std::string ascii = "plain";
  // Text already in NFC comes back as a view of the input itself, with storage untouched.
  EXPECT_EQ(nfcView(ascii, storage).data(), ascii.data());
  const std::string composed = "caf\u00e9";
  EXPECT_EQ(nfcView(composed, storage).data(), composed.data());
  const std::string decomposed = "cafe\u0301";
  // Decomposed input is composed into storage and the view points there, so storage must outlive
  // key.
  const std::string_view key = nfcView(decomposed, storage);
  EXPECT_EQ(key, composed);
  EXPECT_EQ(key.data(), storage.data());
}

}  // namespace
}  // namespace drevalon::text_internal

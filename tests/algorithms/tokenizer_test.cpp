/*
 * Tests Tokenizer on UTF-8 text, which it splits by user-perceived characters, so CR LF counts as
 * one character and so does a letter with its combining marks. paragraphs splits on blank lines.
 * words returns runs of word characters, runs of whitespace and single punctuation characters, and
 * contentWords keeps only the word runs, lowercased. sentences ends a sentence on terminal
 * punctuation followed by whitespace, except after the initials, abbreviations and numbers the
 * cases list. Similarity::jaccard compares two word lists as sets.
 */
#include "algorithms/tokenizer.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace drevalon {
namespace {

using Strings = std::vector<std::string>;

// Concatenates every token, so a test can check that a tokenisation neither loses nor adds text.
std::string joined(const Strings& parts) { return std::accumulate(parts.begin(), parts.end(), std::string()); }

TEST(Tokenizer, Paragraphs) {
  struct Case {
    const char* name;
    std::string text;
    Strings expected;
  };
  // Only an LF ends a line. A line is blank when it holds nothing but space, tab, NBSP or
  // ideographic space, and a space carrying a combining mark counts as a non-blank character.
  // Lines inside a paragraph keep their LF and their spacing.
  const Case cases[] = {
      {"empty", "", {}},
      {"blank lines of spaces separate", "a\nb\n\n  \n c \n", {"a\nb", " c "}},
      {"CR LF is one character and does not cut", "a\r\n\r\nb", {"a\r\n\r\nb"}},
      {"only NBSP is blank", "a\n\u00a0\nb", {"a", "b"}},
      {"only tabs and ideographic space are blank", "a\n\t\u3000\t\nb", {"a", "b"}},
      {"CR LF after a lone LF", "a\n\r\nb", {"a\n\r\nb"}},
      {"a last line of only CR is not blank", "a\n\r", {"a\n\r"}},
      {"a last line of only a space is blank", "a\n ", {"a"}},
      {"indentation and trailing spaces kept", "  x  \n\ty", {"  x  \n\ty"}},
      {"leading and trailing blank lines dropped", "\n\n  p  \n\n\n", {"  p  "}},
      {"line separator is not LF", "a\u2028b", {"a\u2028b"}},
      {"space with a combining mark is not blank", "a\n \u0301\nb", {"a\n \u0301\nb"}},
      {"whitespace only", " \n\t\n", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Tokenizer::paragraphs(c.text), c.expected) << c.name;
}

TEST(Tokenizer, Words) {
  struct Case {
    std::string text;
    Strings expected;
  };
  const Case cases[] = {
      {"Hello, world!", {"Hello", ",", " ", "world", "!"}},
      {"x1y-2", {"x1y", "-", "2"}},
      {"...", {".", ".", "."}},
      {"a\t \nb", {"a", "\t \n", "b"}},
      {"", {}},
      {"e\u0301t\u00e9", {"e\u0301t\u00e9"}},                 // a combining mark stays in its character
      {"\u00bd\u215a x", {"\u00bd\u215a", " ", "x"}},         // vulgar fractions are numbers
      {"a\u00a0\u2003b", {"a", "\u00a0\u2003", "b"}},         // space separators are whitespace
      {"hi\U0001F600\U0001F600!", {"hi", "\U0001F600", "\U0001F600", "!"}},  // symbols stand alone
      {"\u041f\u0440\u0438\u0432\u0435\u0442, \u043c\u0438\u0440", {"\u041f\u0440\u0438\u0432\u0435\u0442", ",", " ", "\u043c\u0438\u0440"}},
      {"a\r\nb", {"a", "\r\n", "b"}},
      {"\x01\x02", {"\x01", "\x02"}},                         // controls that are not White_Space
      {"ab\xff\xfe" "cd", {"ab", "\xff", "\xfe", "cd"}},      // invalid bytes are kept, as punctuation
  };
  // words and wordViews must give the same tokens; each element of wordViews is turned into a
  // string before the comparison.
  for (const Case& c : cases) {
    EXPECT_EQ(Tokenizer::words(c.text), c.expected) << c.text;
    const auto views = Tokenizer::wordViews(c.text);
    EXPECT_EQ(Strings(views.begin(), views.end()), c.expected) << c.text;
  }
}

TEST(Tokenizer, WordsConcatenateBackToTheText) {
  std::mt19937 rng(31);
  // The pieces include a lone combining mark, a joiner sequence, CR LF and an invalid byte: the
  // inputs most likely to be split wrongly or dropped.
  const std::vector<std::string> pieces{"a", "Z", "9", " ", "\t", "\n", "\r\n", ".", ",", "e\u0301", "\u00e9",
                                        "\u0301", "\u00a0", "\U0001F468\u200D\U0001F469", "\xff", "\u0416", "\u2026"};
  for (int round = 0; round < 300; ++round) {
    std::string text;
    // Each text has 0 to 39 pieces, so empty text is covered too.
    for (int n = static_cast<int>(rng() % 40); n > 0; --n) text += pieces[rng() % pieces.size()];
    EXPECT_EQ(joined(Tokenizer::words(text)), text);
  }
}

TEST(Tokenizer, CharacterKinds) {
  using K = Tokenizer::CharacterKind;
  struct Case {
    std::string character;
    K kind;
  };
  // Letters, digits of any script, vulgar fractions and CJK count as word characters, and
  // White_Space characters, including NEL and the line separator, count as whitespace. Everything
  // else counts as punctuation, even emoji, control characters and a combining mark with no base.
  const Case cases[] = {{"a", K::word},          {"7", K::word},           {"e\u0301", K::word},
                        {"\u0663", K::word},     {"\u215a", K::word},      {"\u4e2d", K::word},
                        {" ", K::whitespace},    {"\n", K::whitespace},    {"\r\n", K::whitespace},
                        {"\u0085", K::whitespace}, {"\u2028", K::whitespace}, {"\u3000", K::whitespace},
                        {"-", K::punctuation},   {"\u00a9", K::punctuation}, {"\U0001F600", K::punctuation},
                        {"\x07", K::punctuation}, {"\u0301", K::punctuation}};
  for (const Case& c : cases) EXPECT_EQ(Tokenizer::characterKind(c.character), c.kind) << c.character;
}

TEST(Tokenizer, ContentWords) {
  // Only word runs survive, each one lowercased, and a number counts as a word.
  EXPECT_EQ(Tokenizer::contentWords("Hello, World 42!"), (Strings{"hello", "world", "42"}));
  EXPECT_EQ(Tokenizer::contentWords("the The THE"), (Strings{"the", "the", "the"}));
  EXPECT_EQ(Tokenizer::contentWords("... -- !"), Strings{});
  // Root-locale full mapping: no Turkish dotless i, the final sigma in its context, expansions kept.
  EXPECT_EQ(Tokenizer::contentWords("TITLE \u0130"), (Strings{"title", "i\u0307"}));
  EXPECT_EQ(Tokenizer::contentWords("\u039f\u0394\u039f\u03a3"), Strings{"\u03bf\u03b4\u03bf\u03c2"});
  EXPECT_EQ(Tokenizer::contentWords("\u03a3"), Strings{"\u03c3"});  // alone, sigma is not final
}

TEST(Tokenizer, Sentences) {
  struct Case {
    std::string text;
    Strings expected;
  };
  // An initial such as "J." and abbreviations such as "fig.", "e.g." and "Mr." do not end a
  // sentence, while "a." and "Ab." do. A period after "5" does not end one, but "..." and the
  // ellipsis character do. A tab or newline after the stop serves as the whitespace it needs, and
  // "space.After" has none.
  const Case cases[] = {
      {"See fig. 2 now. Then stop!", {"See fig. 2 now.", "Then stop!"}},
      {"Call J. R. at noon. Yes", {"Call J. R. at noon.", "Yes"}},
      {"It costs 5. Then more.", {"It costs 5. Then more."}},
      {"I saw a. Then", {"I saw a.", "Then"}},
      {"Wait... what?", {"Wait...", "what?"}},
      {"   ", {}},
      {"", {}},
      {"Use e.g. this. Done", {"Use e.g. this.", "Done"}},
      {"Mr. Smith left! Why? Because\u2026 reasons", {"Mr. Smith left!", "Why?", "Because\u2026", "reasons"}},
      {"One.\nTwo.", {"One.", "Two."}},
      {"\u0418 \u0442.\u0434. \u0438 \u0442.\u043f. \u041a\u043e\u043d\u0435\u0446. \u0414\u0430", {"\u0418 \u0442.\u0434. \u0438 \u0442.\u043f. \u041a\u043e\u043d\u0435\u0446.", "\u0414\u0430"}},
      {"End.\tNext", {"End.", "Next"}},
      {"No space.After", {"No space.After"}},
      {"Ab. Cd.", {"Ab.", "Cd."}},
  };
  for (const Case& c : cases) EXPECT_EQ(Tokenizer::sentences(c.text), c.expected) << c.text;
}

TEST(Tokenizer, AbbreviationsAreReadSafelyFromManyThreads) {
  std::vector<std::jthread> threads;
  std::vector<Strings> results(8);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&results, t] { results[static_cast<std::size_t>(t)] = Tokenizer::sentences("See Dr. No. Fine."); });
  // clear destroys the jthreads, and each joins in its destructor, so every result is written
  // before the loop below reads it.
  threads.clear();
  for (const Strings& r : results) EXPECT_EQ(r, (Strings{"See Dr. No. Fine."}));
}

TEST(Similarity, Jaccard) {
  // Duplicates collapse, so {"a", "a", "b"} against {"b", "c"} shares 1 of 3 distinct words. Two
  // empty lists count as identical.
  EXPECT_EQ(Similarity::jaccard(Strings{}, Strings{}), 1.0);
  EXPECT_EQ(Similarity::jaccard(Strings{"a"}, Strings{}), 0.0);
  EXPECT_EQ(Similarity::jaccard(Strings{"a", "a", "b"}, Strings{"b", "c"}), 1.0 / 3.0);
  EXPECT_EQ(Similarity::jaccard(Strings{"x", "y"}, Strings{"y", "x", "x"}), 1.0);
  // Canonically equivalent texts are one set member.
  EXPECT_EQ(Similarity::jaccard(Strings{"caf\u00e9"}, Strings{"cafe\u0301"}), 1.0);
}

TEST(Similarity, JaccardHitsTheBoundaryExactly) {
  // Two shared of five distinct words: exactly 0.4, so a ">= 0.4" test pairs them.
  const double score = Similarity::jaccard(Strings{"a", "b", "c", "d"}, Strings{"a", "b", "e"});
  // 2 shared words of 5 distinct, and 2.0 / 5.0 rounds to the same double as the literal 0.4,
  // which EXPECT_EQ requires exactly.
  EXPECT_EQ(score, 0.4);
  EXPECT_TRUE(score >= 0.4);
  // One shared of three: just below.
  const double below = Similarity::jaccard(Strings{"a", "b"}, Strings{"a", "c"});
  EXPECT_LT(below, 0.4);
  // 4 of 10 and 6 of 15 are 0.4 as well.
  EXPECT_EQ(Similarity::jaccard(Strings{"1", "2", "3", "4", "5", "6", "7"}, Strings{"1", "2", "3", "4", "8", "9", "10"}), 0.4);
  Strings a, b;
  for (int i = 1; i <= 10; ++i) a.push_back(std::to_string(i));
  for (int i = 1; i <= 6; ++i) b.push_back(std::to_string(i));
  for (int i = 11; i <= 15; ++i) b.push_back(std::to_string(i));
  // a holds 1 to 10 and b holds 1 to 6 plus 11 to 15, so 6 words are shared of 15 distinct.
  EXPECT_EQ(Similarity::jaccard(a, b), 0.4);
}

}  // namespace
}  // namespace drevalon

// Cutting texts into paragraphs, word tokens and sentences, and measuring word overlap.
//
// Fixed, locale-independent rules over user-perceived characters (extended grapheme clusters). A
// character's class is that of its first Unicode scalar: `word` when it is Alphabetic or has a
// numeric type, `whitespace` when it is White_Space, `punctuation` otherwise (marks, symbols, emoji,
// other controls). Text equality is canonical equivalence; case mapping is the root locale's full
// mapping (the Greek final sigma included).
//
//   Tokenizer::words("Hello, world!");        // "Hello" "," " " "world" "!"
//   Tokenizer::contentWords("Hello, World");  // "hello" "world"
//   Tokenizer::paragraphs("a\nb\n\n  \nc");   // "a\nb" "c"
//   Similarity::jaccard(Tokenizer::contentWords(x), Tokenizer::contentWords(y));  // 0...1
//
// Trimming (blank lines, sentence ends) removes whole scalars of general category Zs and TAB from
// both ends, never LF or CR: a space followed by a combining mark leaves the mark, so such a line is
// not blank. Every function accepts any bytes; invalid UTF-8 counts as U+FFFD for classification
// (punctuation) while the tokens keep the original bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace drevalon {

struct Tokenizer {
  enum class CharacterKind : std::uint8_t { word, whitespace, punctuation };

  // Kind of one character (a grapheme cluster), by its first scalar.
  static CharacterKind characterKind(std::string_view character);

  // Maximal runs of non-blank lines, each joined with LF and kept untrimmed. Lines are cut at every
  // character that is a lone LF (CR LF is one character and does not cut); blank lines (empty after
  // trimming) separate paragraphs and are dropped.
  static std::vector<std::string> paragraphs(std::string_view text);

  // Maximal runs of word characters, maximal runs of whitespace characters, and every punctuation
  // character alone. The tokens concatenate to the text exactly.
  static std::vector<std::string> words(std::string_view text);
  // The same tokens as views into `text`, for callers that keep the text alive.
  static std::vector<std::string_view> wordViews(std::string_view text);

  // The word tokens whose first character is of kind `word`, lower-cased; order and repeats kept.
  static std::vector<std::string> contentWords(std::string_view text);

  // Sentences ended by ".", "!", "?" or "..." (U+2026) before whitespace, except after a known
  // abbreviation or a single character that is its own upper case (an initial, a digit). LF counts
  // as a space; each sentence is trimmed.
  static std::vector<std::string> sentences(std::string_view text);
};

struct Similarity {
  // |A ∩ B| / |A ∪ B| of the two lists taken as sets (canonical equivalence, duplicates once); 1.0
  // when both sets are empty. Integer counts divided once, so 2 of 5 is exactly 0.4.
  static double jaccard(std::span<const std::string> a, std::span<const std::string> b);
};

}  // namespace drevalon

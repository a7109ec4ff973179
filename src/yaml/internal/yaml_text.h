// Character tests for the YAML reader's line rules.
//
// The reader's rules speak of characters ("begins with -", "the first :", "a # outside quotes").
// A character is a user-perceived one, an extended grapheme cluster, so an ASCII mark that a
// combining mark follows (":" + U+0301) or that a prepended mark precedes is not that mark. These
// helpers answer such questions by looking only at the neighbouring scalars, so every test costs
// constant time whatever the line's length. Trimming and the "\w" test work on scalars, as the
// reader's rules for them do.
//
//   yaml_internal::isCharacterAt("a:\u0301b", 1, ':');      // false: ":" joined with the accent
//   yaml_internal::findCharacter("time: 12:30", ':');        // 4
//   yaml_internal::trimWhitespaces("\t a b \u3000");          // "a b"
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace drevalon::yaml_internal {

// True when the byte at `i` is the ASCII character `c` standing as a character of its own: no
// scalar before it prepends to it and no scalar after it extends it.
bool isCharacterAt(std::string_view text, std::size_t i, char c);

// The byte offset of the first character `c` at or after `from`, or npos.
std::size_t findCharacter(std::string_view text, char c, std::size_t from = 0);

inline bool beginsWithCharacter(std::string_view text, char c) { return isCharacterAt(text, 0, c); }
inline bool endsWithCharacter(std::string_view text, char c) {
  return !text.empty() && isCharacterAt(text, text.size() - 1, c);
}

// `text` without leading and trailing scalars of general category Zs and TAB.
std::string_view trimWhitespaces(std::string_view text);

// The number of space characters (U+0020 only) that open the line.
std::int64_t leadingSpaces(std::string_view line);

// True when a `mark` ('&' for an anchor, '*' for an alias) that is directly followed by a word
// scalar (a letter, a mark, a decimal digit, a connector punctuation, ZWNJ or ZWJ) stands where a
// node starts in the line `text` (indentation and comment already cut off): at the start, after
// "- ", "? " or ": ", after another node property, or at the start of a flow item ("[", "{", ",").
// Inside plain or quoted text ("d&d", "Tom &co", "'&a'") it is text, not an anchor or alias.
bool markAtNodeStart(std::string_view text, char mark);

}  // namespace drevalon::yaml_internal

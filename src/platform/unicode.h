// Unicode text helpers: the one place where Drevalon decides what a character is, when two
// texts are equal, how they are ordered and how their case is mapped.
//
// Text is UTF-8 in std::string / std::string_view. Every function accepts invalid UTF-8:
// each maximal ill-formed subsequence counts as one U+FFFD. Functions that build new text
// (nfc, sanitizeUTF8, lowercased, uppercased) return valid UTF-8; functions that cut the
// input (graphemes, prefixGraphemes, trimmingWhitespacesAndNewlines) return pieces of the
// input bytes unchanged, so that the pieces join back to the original.
//
//   using namespace drevalon;
//   unicode::canonicallyEqual("e\u0301", "\u00e9");          // true
//   unicode::graphemeCount("e\u0301\r\n");                    // 2
//   unicode::isLetter(unicode::graphemes("\u00e9!")[0]);      // true
//   displayNameForPath("/tmp/caf\xE9.txt");                   // "caf\uFFFD.txt"
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace drevalon {

// The last path component as a display name: invalid UTF-8 bytes become U+FFFD (the path
// itself is kept for I/O by the caller). Trailing separators are ignored ("/a/b/" -> "b");
// the root alone gives "/".
std::string displayNameForPath(const std::filesystem::path& path);

namespace unicode {

using drevalon::displayNameForPath;

// NFC form: the key for equality, sets, maps and hashing of texts.
std::string nfc(std::string_view text);
// Unicode canonical equivalence.
bool canonicallyEqual(std::string_view a, std::string_view b);

bool isValidUTF8(std::string_view text);
// Invalid sequences become U+FFFD, one per maximal ill-formed subpart.
std::string sanitizeUTF8(std::string_view text);

// The extended grapheme clusters of the text (user-perceived characters), as views into it.
std::vector<std::string_view> graphemes(std::string_view text);
std::size_t graphemeCount(std::string_view text);
// The first n clusters (the whole text when it has fewer).
std::string prefixGraphemes(std::string_view text, std::size_t n);

// First Unicode scalar of a cluster; U+FFFD when it is empty or starts with invalid bytes.
char32_t firstScalar(std::string_view cluster);
// Character classes, decided by the first scalar of the cluster.
bool isLetter(std::string_view cluster);      // Alphabetic
bool isNumber(std::string_view cluster);      // Numeric_Type other than None
bool isWhitespace(std::string_view cluster);  // White_Space
bool isNewline(std::string_view cluster);     // LF, VT, FF, CR (and CR LF), U+0085, U+2028, U+2029

// Scalar sets used for trimming: "whitespaces" are general category Zs plus TAB;
// "whitespaces and newlines" add U+000A..U+000D, U+0085, U+2028 and U+2029.
bool isInWhitespaces(char32_t scalar);
bool isInWhitespacesAndNewlines(char32_t scalar);
// Removes whole scalars of the "whitespaces and newlines" set from both ends.
std::string trimmingWhitespacesAndNewlines(std::string_view text);
// Removes whole scalars of the "whitespaces" set (Zs and TAB) from both ends.
std::string trimmingWhitespaces(std::string_view text);

// Full Unicode case mapping of the root locale (no language rules; the final-sigma
// context applies), whatever the process locale is.
std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);

// Order of texts: code-point order of their NFC forms (equal to byte order of NFC UTF-8).
// Negative, zero or positive.
int compareCodePoints(std::string_view a, std::string_view b);

// Decodes one scalar at the start of `text`: the scalar (U+FFFD for an ill-formed
// subsequence) and the number of bytes it takes (at least 1 unless `text` is empty).
struct DecodedScalar {
  char32_t scalar;
  std::size_t length;
  bool valid;
};
DecodedScalar decodeScalar(std::string_view text);
// Appends the UTF-8 form of a scalar (U+FFFD for surrogates and values past U+10FFFF).
void appendUTF8(std::string& out, char32_t scalar);

}  // namespace unicode
}  // namespace drevalon

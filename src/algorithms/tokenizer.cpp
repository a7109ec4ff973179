#include "algorithms/tokenizer.h"

#include <array>
#include <unordered_set>

#include "algorithms/internal/canonical_key.h"
#include "platform/unicode.h"

namespace drevalon {
namespace {

using Kind = Tokenizer::CharacterKind;

// Kinds of the ASCII characters, which are most of every text: letters and digits are words;
// TAB, LF, VT, FF, CR and space are White_Space; everything else (controls included) is punctuation.
constexpr std::array<Kind, 128> kAsciiKinds = [] {
  std::array<Kind, 128> kinds{};
  for (int c = 0; c < 128; ++c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
      kinds[c] = Kind::word;
    else if (c == ' ' || (c >= 0x09 && c <= 0x0D))
      kinds[c] = Kind::whitespace;
    else
      kinds[c] = Kind::punctuation;
  }
  return kinds;
}();

struct Token {
  std::string_view text;
  Kind kind;
};

template <class F>
void forEachToken(std::string_view text, F&& emit) {
  bool started = false;
  Kind current = Kind::punctuation;
  std::size_t start = 0;
  for (std::string_view character : unicode::graphemes(text)) {
    const std::size_t offset = static_cast<std::size_t>(character.data() - text.data());
    const Kind kind = Tokenizer::characterKind(character);
    if (!started || kind != current || kind == Kind::punctuation) {
      if (started) emit(Token{text.substr(start, offset - start), current});
      started = true;
      current = kind;
      start = offset;
    }
  }
  if (started) emit(Token{text.substr(start), current});
}

// A line is blank when trimming (Zs and TAB scalars) leaves nothing.
bool isBlank(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size()) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (c < 0x80) {
      if (c != ' ' && c != '\t') return false;
      ++i;
      continue;
    }
    const unicode::DecodedScalar d = unicode::decodeScalar(line.substr(i));
    if (!d.valid || !unicode::isInWhitespaces(d.scalar)) return false;
    i += d.length;
  }
  return true;
}

// Offsets of the LF characters: an LF byte is a character of its own unless a CR precedes it, in
// which case the two form one CR LF character.
bool isLoneLF(std::string_view text, std::size_t i) { return text[i] == '\n' && (i == 0 || text[i - 1] != '\r'); }

const std::unordered_set<std::string>& abbreviations() {
  // Built once; C++ guarantees one initialisation when several threads arrive together.
  static const std::unordered_set<std::string> set{
      "mr", "mrs", "ms",  "dr",  "prof", "sr", "jr",  "st",   "vs",   "etc", "eg", "ie",
      "inc", "ltd", "co", "corp", "dept", "fig", "vol", "no",  "pp",   "approx",
      "\u0442", "\u0442\u0434", "\u0442\u043f", "\u0434\u0440", "\u0433\u043b", "\u0441\u0442\u0440",
      "\u0440\u0438\u0441", "\u0442\u0430\u0431\u043b", "\u0441\u043c", "\u0438\u043c", "\u0433",
      "\u0443\u043b", "\u043f\u0440\u043e\u0441\u043f"};
  return set;
}

bool endsSentence(std::string_view c) { return c == "." || c == "!" || c == "?" || c == "\u2026"; }

}  // namespace

Tokenizer::CharacterKind Tokenizer::characterKind(std::string_view character) {
  if (!character.empty() && static_cast<unsigned char>(character[0]) < 0x80)
    return kAsciiKinds[static_cast<unsigned char>(character[0])];
  if (unicode::isLetter(character) || unicode::isNumber(character)) return Kind::word;
  if (unicode::isWhitespace(character)) return Kind::whitespace;
  return Kind::punctuation;
}

std::vector<std::string> Tokenizer::paragraphs(std::string_view text) {
  std::vector<std::string> result;
  // Pending lines are always a contiguous stretch of the text joined by their LFs, so a paragraph is
  // the slice from the first pending line's start to the last one's end.
  bool pending = false;
  std::size_t pendingStart = 0, pendingEnd = 0;
  std::size_t lineStart = 0;
  auto takeLine = [&](std::size_t lineEnd) {
    const std::string_view line = text.substr(lineStart, lineEnd - lineStart);
    if (isBlank(line)) {
      if (pending) result.emplace_back(text.substr(pendingStart, pendingEnd - pendingStart));
      pending = false;
    } else {
      if (!pending) pendingStart = lineStart;
      pending = true;
      pendingEnd = lineEnd;
    }
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!isLoneLF(text, i)) continue;
    takeLine(i);
    lineStart = i + 1;
  }
  takeLine(text.size());
  if (pending) result.emplace_back(text.substr(pendingStart, pendingEnd - pendingStart));
  return result;
}

std::vector<std::string_view> Tokenizer::wordViews(std::string_view text) {
  std::vector<std::string_view> tokens;
  forEachToken(text, [&](const Token& t) { tokens.push_back(t.text); });
  return tokens;
}

std::vector<std::string> Tokenizer::words(std::string_view text) {
  std::vector<std::string> tokens;
  forEachToken(text, [&](const Token& t) { tokens.emplace_back(t.text); });
  return tokens;
}

std::vector<std::string> Tokenizer::contentWords(std::string_view text) {
  std::vector<std::string> words;
  // A token's first character has the token's kind, since a token is a run of one kind.
  forEachToken(text, [&](const Token& t) {
    if (t.kind == Kind::word) words.push_back(unicode::lowercased(t.text));
  });
  return words;
}

std::vector<std::string> Tokenizer::sentences(std::string_view input) {
  std::string text(input);
  for (std::size_t i = 0; i < text.size(); ++i)
    if (isLoneLF(input, i)) text[i] = ' ';

  const std::vector<std::string_view> characters = unicode::graphemes(text);
  std::vector<std::string> result;
  std::string sentence, word;
  for (std::size_t n = 0; n < characters.size(); ++n) {
    const std::string_view c = characters[n];
    sentence += c;
    if (endsSentence(c) && n + 1 < characters.size() && unicode::isWhitespace(characters[n + 1])) {
      const bool abbreviation = abbreviations().count(diff_internal::canonicalKeyString(unicode::lowercased(word))) != 0;
      const bool initial = unicode::graphemeCount(word) == 1 && unicode::canonicallyEqual(word, unicode::uppercased(word));
      if (!abbreviation && !initial) {
        result.push_back(unicode::trimmingWhitespaces(sentence));
        sentence.clear();
        word.clear();
        continue;
      }
    }
    switch (characterKind(c)) {
      case Kind::word:
        word += c;
        break;
      case Kind::whitespace:
        word.clear();
        break;
      case Kind::punctuation:
        break;
    }
  }
  std::string last = unicode::trimmingWhitespaces(sentence);
  if (!last.empty()) result.push_back(std::move(last));
  return result;
}

double Similarity::jaccard(std::span<const std::string> a, std::span<const std::string> b) {
  std::unordered_set<std::string> setA, setB;
  for (const std::string& s : a) setA.insert(diff_internal::canonicalKeyString(s));
  for (const std::string& s : b) setB.insert(diff_internal::canonicalKeyString(s));
  if (setA.empty() && setB.empty()) return 1.0;
  const auto& smaller = setA.size() <= setB.size() ? setA : setB;
  const auto& larger = setA.size() <= setB.size() ? setB : setA;
  std::size_t common = 0;
  for (const std::string& s : smaller) common += larger.count(s);
  const std::size_t all = setA.size() + setB.size() - common;
  return static_cast<double>(common) / static_cast<double>(all);
}

}  // namespace drevalon

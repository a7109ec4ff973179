#include "yaml/internal/yaml_text.h"

#include <unicode/uchar.h>

#include "platform/unicode.h"

namespace drevalon::yaml_internal {

namespace {

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The scalar that starts at `i` (U+FFFD for bytes that are not UTF-8).
char32_t scalarAt(std::string_view text, std::size_t i) { return unicode::decodeScalar(text.substr(i)).scalar; }

// The scalar that ends just before byte `i` (i > 0). Valid UTF-8 has at most three continuation
// bytes after a lead byte; a longer run is not UTF-8 and is read from its last byte.
char32_t scalarBefore(std::string_view text, std::size_t i) {
  std::size_t start = i - 1;
  for (int k = 0; k < 3 && start > 0 && isContinuation(static_cast<unsigned char>(text[start])); ++k) --start;
  return unicode::decodeScalar(text.substr(start, i - start)).scalar;
}

int graphemeBreakOf(char32_t scalar) {
  return u_getIntPropertyValue(static_cast<UChar32>(scalar), UCHAR_GRAPHEME_CLUSTER_BREAK);
}

bool isWordScalar(char32_t c) {
  if (c < 0x80) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  }
  if (c == 0x200C || c == 0x200D) return true;
  const auto uc = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(uc, UCHAR_ALPHABETIC)) return true;
  return (U_GET_GC_MASK(uc) & (U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) != 0;
}

}  // namespace

bool isCharacterAt(std::string_view text, std::size_t i, char c) {
  if (i >= text.size() || text[i] != c) return false;
  // Only a non-ASCII neighbour can join an ASCII character into a larger cluster.
  if (i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80) {
    const int next = graphemeBreakOf(scalarAt(text, i + 1));
    if (next == U_GCB_EXTEND || next == U_GCB_SPACING_MARK || next == U_GCB_ZWJ) return false;
  }
  if (i > 0 && static_cast<unsigned char>(text[i - 1]) >= 0x80) {
    if (graphemeBreakOf(scalarBefore(text, i)) == U_GCB_PREPEND) return false;
  }
  return true;
}

std::size_t findCharacter(std::string_view text, char c, std::size_t from) {
  for (std::size_t i = text.find(c, from); i != std::string_view::npos; i = text.find(c, i + 1)) {
    if (isCharacterAt(text, i, c)) return i;
  }
  return std::string_view::npos;
}

std::string_view trimWhitespaces(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    const auto b = static_cast<unsigned char>(text[start]);
    if (b == ' ' || b == '\t') {
      ++start;
    } else if (b >= 0x80) {
      const unicode::DecodedScalar d = unicode::decodeScalar(text.substr(start));
      if (!d.valid || !unicode::isInWhitespaces(d.scalar)) break;
      start += d.length;
    } else {
      break;
    }
  }
  std::size_t end = text.size();
  while (end > start) {
    const auto b = static_cast<unsigned char>(text[end - 1]);
    if (b == ' ' || b == '\t') {
      --end;
    } else if (b >= 0x80) {
      std::size_t lead = end - 1;
      for (int k = 0; k < 3 && lead > start && isContinuation(static_cast<unsigned char>(text[lead])); ++k) --lead;
      const unicode::DecodedScalar d = unicode::decodeScalar(text.substr(lead, end - lead));
      if (!d.valid || d.length != end - lead || !unicode::isInWhitespaces(d.scalar)) break;
      end = lead;
    } else {
      break;
    }
  }
  return text.substr(start, end - start);
}

std::int64_t leadingSpaces(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && line[n] == ' ') ++n;
  // The last space is no space character when a combining mark follows it.
  if (n > 0 && !isCharacterAt(line, n - 1, ' ')) --n;
  return static_cast<std::int64_t>(n);
}

bool markAtNodeStart(std::string_view text, char mark) {
  bool nodeStart = true;  // the line's indentation is already cut off
  int flowDepth = 0;
  auto spaceOrEnd = [&](std::size_t i) { return i >= text.size() || text[i] == ' ' || text[i] == '\t'; };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ' || c == '\t') continue;  // white space keeps a node start open
    if (nodeStart && (c == '"' || c == '\'')) {
      // A quoted scalar: its text is skipped. '' is a quote inside single quotes; a backslash
      // escapes the next character inside double quotes.
      std::size_t j = i + 1;
      for (; j < text.size(); ++j) {
        if (c == '"' && text[j] == '\\') {
          ++j;
        } else if (text[j] == c) {
          if (c == '\'' && j + 1 < text.size() && text[j + 1] == '\'') {
            ++j;
          } else {
            break;
          }
        }
      }
      i = j;
      nodeStart = false;
      continue;
    }
    if (nodeStart && c == mark && i + 1 < text.size() && isWordScalar(scalarAt(text, i + 1))) return true;
    if (nodeStart && (c == '&' || c == '!')) {
      // Another node property (an anchor while looking for aliases, or a tag): the node's content
      // may still follow it.
      while (i + 1 < text.size() && !spaceOrEnd(i + 1)) ++i;
      continue;
    }
    if ((c == '-' || c == '?') && nodeStart && spaceOrEnd(i + 1)) continue;  // "- " and "? " open a node
    if (c == ':' && (spaceOrEnd(i + 1) || flowDepth > 0)) {
      nodeStart = true;  // "key: value": the value is a node
      continue;
    }
    if ((c == '[' || c == '{') && nodeStart) {
      ++flowDepth;
      continue;  // the first item of a flow collection starts a node
    }
    if (c == ',' && flowDepth > 0) {
      nodeStart = true;
      continue;
    }
    if ((c == ']' || c == '}') && flowDepth > 0) {
      --flowDepth;
      nodeStart = false;
      continue;
    }
    nodeStart = false;
  }
  return false;
}

}  // namespace drevalon::yaml_internal

// Walking a long text character by character (extended grapheme clusters) without holding a view
// of every character at once: the text is cut into stretches at places where a character boundary
// is certain (between two ASCII bytes that are not CR LF), and each stretch is cut into characters.
//
//   document_internal::forEachCharacter(text, [&](std::string_view character) { ... });
#pragma once

#include <string_view>

#include "platform/unicode.h"

namespace drevalon::document_internal {

template <class F>
void forEachCharacter(std::string_view text, F&& visit) {
  constexpr std::size_t kStretch = 64 * 1024;
  const auto ascii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = start + kStretch;
    // Two ASCII characters other than CR LF always have a boundary between them; a text without
    // such a place is taken whole.
    while (end < text.size() && !(ascii(text[end - 1]) && ascii(text[end]) && !(text[end - 1] == '\r' && text[end] == '\n'))) {
      ++end;
    }
    if (end > text.size()) end = text.size();
    for (std::string_view character : unicode::graphemes(text.substr(start, end - start))) visit(character);
    start = end;
  }
}

}  // namespace drevalon::document_internal

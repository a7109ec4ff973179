// Walking a long text character by character (extended grapheme clusters) without holding a view
// of every character at once: runs of ASCII are walked byte by byte (CR LF as one character), and
// only the stretches between them that hold other bytes go through the full segmentation.
//
//   document_internal::forEachCharacter(text, [&](std::string_view character) { ... });
#pragma once

#include <string_view>

#include "platform/unicode.h"

namespace drevalon::document_internal {

template <class F>
void forEachCharacter(std::string_view text, F&& visit) {
  const auto ascii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    // An ASCII byte followed by another ASCII byte (or by nothing) is a character of its own,
    // except CR LF, which is one character.
    if (ascii(text[i]) && (i + 1 == n || ascii(text[i + 1]))) {
      const std::size_t length = text[i] == '\r' && i + 1 < n && text[i + 1] == '\n' ? 2 : 1;
      visit(text.substr(i, length));
      i += length;
      continue;
    }
    // Anything else goes to the full segmentation, up to the next certain boundary: two ASCII
    // bytes other than CR LF (no extending or joining character is ASCII).
    std::size_t end = i + 1;
    while (end < n && !(ascii(text[end - 1]) && ascii(text[end]) && !(text[end - 1] == '\r' && text[end] == '\n'))) {
      ++end;
    }
    for (std::string_view character : unicode::graphemes(text.substr(i, end - i))) visit(character);
    i = end;
  }
}

}  // namespace drevalon::document_internal

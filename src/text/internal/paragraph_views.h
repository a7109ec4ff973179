// Paragraphs as views into the text they come from.
//
// Same cut as Tokenizer::paragraphs (maximal runs of non-blank lines, lines cut at every LF that is
// not part of CR LF, a line blank when only Zs and TAB remain), but without copying: a document of
// half a million paragraphs keeps one copy of its text instead of two.
//
//   std::vector<std::string_view> ps = text_internal::paragraphViews(text);  // valid while text lives
#pragma once

#include <string_view>
#include <vector>

namespace drevalon::text_internal {

std::vector<std::string_view> paragraphViews(std::string_view text);

}  // namespace drevalon::text_internal

/*
 * Builds the localized summaries of the three Markdown section changes and the count details of an
 * edited section. Each summary passes its heading path through shownPath, which turns an empty
 * path into "(intro)".
 */
#include "markdown/markdown_change.h"

#include "markdown/internal/markdown_bundle.h"

namespace drevalon {

namespace {

// The intro section has no heading to name it; the stand-in is a fixed, untranslated text.
std::string shownPath(const std::string& headingPath) { return headingPath.empty() ? "(intro)" : headingPath; }

}  // namespace

LocalizedStringResource SectionAdded::summary() const {
  // The path fills the single %@ placeholder, both in the default text and in any translation
  // found under the key.
  return markdown_bundle::resource("markdown.change.sectionAdded", "Added section \u201C%@\u201D.",
                                             {shownPath(place_)});
}

LocalizedStringResource SectionRemoved::summary() const {
  return markdown_bundle::resource("markdown.change.sectionRemoved", "Removed section \u201C%@\u201D.",
                                             {shownPath(place_)});
}

LocalizedStringResource SectionModified::summary() const {
  return markdown_bundle::resource("markdown.change.sectionModified", "Section \u201C%@\u201D was edited.",
                                             {shownPath(place_)});
}

// Each detail fills only one side and leaves the other nullopt, so no count is shown as a
// before-and-after pair; a zero count is still listed.
std::vector<ChangeDetail> SectionModified::details() const {
  return {ChangeDetail{"blocks added", std::nullopt, std::to_string(blocksAdded_)},
          ChangeDetail{"blocks removed", std::to_string(blocksRemoved_), std::nullopt},
          ChangeDetail{"blocks edited", std::nullopt, std::to_string(blocksEdited_)}};
}

}  // namespace drevalon

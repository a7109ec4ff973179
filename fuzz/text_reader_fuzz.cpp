// libFuzzer target for the text reader with the paragraph diff behind it. The first input byte
// splits the rest into an old and a new file. Each side either decodes into a document or fails with
// TextReadError; never a crash, hang or leak. A document's paragraphs, line ending and normalised
// form are computed; when both sides decode, the comparator's content checks and the paragraph diff
// (word level on) run on them, and the diff's blocks and changes must correspond one to one.
//
//   build-fuzz/bin/text_reader_fuzz -max_total_time=600 corpus-text/ fuzz/seeds/text_reader/
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "text/internal/text_scan.h"
#include "text/text_change.h"
#include "text/text_comparator.h"
#include "text/text_reader.h"

namespace {

using namespace drevalon;

std::optional<TextDocument> readSide(std::span<const std::uint8_t> bytes) {
  try {
    TextDocument document = TextReader().read(bytes);
    // Every document is valid text with consistent derived values.
    (void)document.normalizedContent();
    (void)rawValue(document.lineEnding());
    for (std::string_view paragraph : document.paragraphs()) {
      if (paragraph.empty()) __builtin_trap();
      (void)paragraphExcerpt(paragraph);
    }
    return document;
  } catch (const TextReadError&) {
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  const std::size_t split = rest.size() * data[0] / 255;
  const std::optional<TextDocument> before = readSide(rest.subspan(0, split));
  const std::optional<TextDocument> after = readSide(rest.subspan(split));
  if (!before || !after) return 0;

  std::string storageA, storageB;
  const std::string_view a = text_internal::nfcView(before->content(), storageA);
  const std::string_view b = text_internal::nfcView(after->content(), storageB);
  if (text_internal::equalWithCRLFAsLF(a, b) != (text_internal::replacingCRLF(a) == text_internal::replacingCRLF(b)))
    __builtin_trap();
  if (text_internal::sameWhitespaceNormalized(a, b) !=
      (text_internal::whitespaceNormalized(a) == text_internal::whitespaceNormalized(b)))
    __builtin_trap();

  const ParagraphDiff diff = TextComparator::diffParagraphs(before->sharedParagraphs(), after->sharedParagraphs(), true);
  std::size_t changed = 0;
  for (const TextDiffPayload::Block& block : diff.payload.blocks) {
    if (!std::holds_alternative<TextDiffPayload::Unchanged>(block)) ++changed;
  }
  if (changed != diff.changes.size()) __builtin_trap();
  for (const AnyChange& change : diff.changes) {
    if (!change.location()) __builtin_trap();
  }
  return 0;
}

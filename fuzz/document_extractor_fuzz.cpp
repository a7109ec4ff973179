// libFuzzer target for the document text extraction (the .docx and plain-text branches; the PDF
// branch is the PDF reader, which has its own target). The first byte chooses what the rest is:
//   0: a whole .docx from memory (the ZIP reader, the document-part lookup, the XML events);
//   1: the main document part itself, wrapped here in a stored ZIP archive with a correct CRC-32,
//      so the fuzzer reaches the WordprocessingML events without having to forge checksums;
//   2: a plain-text file (decoding and paragraphs).
// Every extraction either fails with DrevalonError or gives paragraphs that are valid UTF-8 and
// not empty; the comparable units of a success are valid UTF-8, not empty, and their match keys
// hold no white space.
//
//   build-fuzz/bin/document_extractor_fuzz -dict=fuzz/document.dict -max_total_time=660 corpus-document/ fuzz/seeds/document_extractor/
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "algorithms/tokenizer.h"
#include "core/drevalon_error.h"
#include "document/document_text_extractor.h"
#include "platform/unicode.h"

namespace {

using namespace drevalon;

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// One stored entry "word/document.xml" holding `part`.
std::vector<std::uint8_t> storedDocx(std::span<const std::uint8_t> part) {
  static constexpr std::string_view kName = "word/document.xml";
  const auto crc = static_cast<std::uint32_t>(::crc32(0, part.data(), static_cast<uInt>(part.size())));
  const auto size = static_cast<std::uint32_t>(part.size());
  std::vector<std::uint8_t> out;
  put32(out, 0x04034b50);
  put16(out, 20); put16(out, 0); put16(out, 0); put16(out, 0); put16(out, 0);
  put32(out, crc); put32(out, size); put32(out, size);
  put16(out, kName.size()); put16(out, 0);
  out.insert(out.end(), kName.begin(), kName.end());
  out.insert(out.end(), part.begin(), part.end());
  const auto directory = static_cast<std::uint32_t>(out.size());
  put32(out, 0x02014b50);
  put16(out, (3 << 8) | 20); put16(out, 20); put16(out, 0); put16(out, 0); put16(out, 0); put16(out, 0);
  put32(out, crc); put32(out, size); put32(out, size);
  put16(out, kName.size()); put16(out, 0); put16(out, 0); put16(out, 0); put16(out, 0);
  put32(out, 0100644u << 16); put32(out, 0);
  out.insert(out.end(), kName.begin(), kName.end());
  const auto directorySize = static_cast<std::uint32_t>(out.size()) - directory;
  put32(out, 0x06054b50);
  put16(out, 0); put16(out, 0); put16(out, 1); put16(out, 1);
  put32(out, directorySize); put32(out, directory); put16(out, 0);
  return out;
}

void check(const ExtractedDocument& doc) {
  for (const std::string& p : doc.paragraphs) {
    if (p.empty() || !unicode::isValidUTF8(p)) std::abort();
  }
  if (doc.tableRowCount < 0) std::abort();
  for (const std::string& unit : doc.comparableUnits()) {
    if (unit.empty() || !unicode::isValidUTF8(unit)) std::abort();
    const std::string key = ExtractedDocument::matchKey(unit);
    for (std::string_view c : unicode::graphemes(key)) {
      if (unicode::isWhitespace(c)) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  try {
    switch (data[0] % 3) {
      case 0:
        check(DocumentTextExtractor::extractDocx(rest));
        break;
      case 1:
        check(DocumentTextExtractor::extractDocx(storedDocx(rest)));
        break;
      default:
        if (std::optional<std::string> text = DocumentTextExtractor::decodeText(rest)) {
          if (!unicode::isValidUTF8(*text)) std::abort();
          check(ExtractedDocument(Tokenizer::paragraphs(*text), std::nullopt, 0));
        }
        break;
    }
  } catch (const DrevalonError&) {
  }
  return 0;
}

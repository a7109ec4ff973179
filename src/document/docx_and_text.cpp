// The .docx and plain-text branches of DocumentTextExtractor, kept apart from the PDF branch so
// that the fuzz target can build them without the PDF reader.
#include "archive/zip_archive.h"
#include "core/drevalon_error.h"
#include "document/document_text_extractor.h"
#include "document/wordml_text_parser.h"
#include "platform/unicode.h"

namespace drevalon {

namespace {

constexpr std::string_view kMainPart = "word/document.xml";
constexpr std::string_view kPartSuffix = "document.xml";

// UTF-16 after a byte-order mark. Without one nearly any even-length legacy file would "decode"
// as UTF-16 nonsense, and ISO Latin 1 would never be reached; so the mark is required. Unpaired
// surrogates and an odd length fail.
std::optional<std::string> decodeUTF16WithByteOrderMark(std::span<const std::uint8_t> data) {
  if (data.size() < 2) return std::nullopt;
  bool bigEndian;
  if (data[0] == 0xFE && data[1] == 0xFF) {
    bigEndian = true;
  } else if (data[0] == 0xFF && data[1] == 0xFE) {
    bigEndian = false;
  } else {
    return std::nullopt;
  }
  if (data.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(data.size());
  const auto unit = [&](std::size_t at) -> char16_t {
    return bigEndian ? static_cast<char16_t>((data[at] << 8) | data[at + 1])
                     : static_cast<char16_t>((data[at + 1] << 8) | data[at]);
  };
  for (std::size_t i = 2; i < data.size(); i += 2) {
    const char16_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 2 >= data.size()) return std::nullopt;
      const char16_t low = unit(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      unicode::appendUTF8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00));
      i += 2;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return std::nullopt;
    } else {
      unicode::appendUTF8(out, u);
    }
  }
  return out;
}

std::string decodeLatin1(std::span<const std::uint8_t> data) {
  std::string out;
  out.reserve(data.size() + data.size() / 4);
  for (std::uint8_t b : data) {
    if (b < 0x80) out.push_back(static_cast<char>(b));
    else unicode::appendUTF8(out, b);
  }
  return out;
}

}  // namespace

std::optional<std::string> DocumentTextExtractor::decodeText(std::span<const std::uint8_t> data) {
  const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
  if (unicode::isValidUTF8(bytes)) {
    // A byte-order mark says how the file is stored; it is not part of the text.
    return std::string(bytes.starts_with("\xEF\xBB\xBF") ? bytes.substr(3) : bytes);
  }
  if (std::optional<std::string> utf16 = decodeUTF16WithByteOrderMark(data)) return utf16;
  // Every byte sequence is ISO Latin 1.
  return decodeLatin1(data);
}

ExtractedDocument DocumentTextExtractor::extractDocx(std::span<const std::uint8_t> data) {
  return extractDocx(ZipArchive::fromMemoryView(data, "The .docx document"));
}

ExtractedDocument DocumentTextExtractor::extractDocx(const ZipArchive& archive) {
  // The ZIP reader's failures (not an archive, damaged, over the cap, CRC-32) pass on unchanged.
  std::optional<ZipEntry> part = archive.entry(kMainPart);
  if (!part) {
    archive.forEachEntry([&](const ZipEntry& entry) {
      if (entry.path.ends_with(kPartSuffix)) {
        part = entry;
        return false;
      }
      return true;
    });
  }
  if (!part) throw DrevalonError::unreadableItem("No document part inside the .docx");

  // The whole part in one growing buffer, appended chunk by chunk as it is inflated; the reader
  // checks the cap and the CRC-32.
  std::vector<std::uint8_t> xml;
  archive.extract(*part, maximumDocumentPartSize, [&](std::span<const std::uint8_t> chunk) {
    xml.insert(xml.end(), chunk.begin(), chunk.end());
    return true;
  });

  WordMLTextParser parser;
  if (!parser.parse(xml)) {
    throw DrevalonError::unreadableItem(parser.refusedEntityDeclaration() ? kEntityDeclared : kNotValidXML);
  }
  return ExtractedDocument(parser.takeParagraphs(), std::nullopt, parser.tableRowCount());
}

}  // namespace drevalon

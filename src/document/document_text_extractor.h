// DocumentTextExtractor: the text of one document, from its bytes and its content type.
//
//   std::vector<std::uint8_t> bytes = ...;
//   if (DocumentTextExtractor::canExtract(UTType::pdf())) {
//     ExtractedDocument doc = DocumentTextExtractor::extract(bytes, UTType::pdf());
//   }
//
// The first branch that fits wins:
// - PDF: the paragraphs of each page in page order (the PDF reader), with the page count.
// - .docx: the main document part ("word/document.xml", else the first entry in the archive's
//   order whose path ends with "document.xml"), read through the ZIP reader and expat, with the
//   number of table rows.
// - any text type: decoded as UTF-8 (a leading byte-order mark dropped), else as UTF-16 when the
//   bytes start with a UTF-16 byte-order mark, else as ISO Latin 1; then cut into paragraphs at
//   blank lines.
//
// Failures are DrevalonError::unreadableItem: "No text extractor for <identifier>", "Text could
// not be decoded", "No document part inside the .docx", kNotValidXML, kEntityDeclared (a part
// that declares an XML entity is refused rather than expanded), kLockedPDF (a PDF that needs its
// password: its text is unknown, not absent), kUnreadablePages (a PDF with pages past the work a
// page may take: its text would be incomplete), kPagesOutOfTime (the same where every such page ran
// out of its time), or the PDF or ZIP reader's own error unchanged (PDFReader::kOutOfTime for one not
// opened in its time). The document part of a .docx is read up to
// `maximumDocumentPartSize` bytes, checked on its declared size and while inflating; a larger
// part (a small archive that inflates to gigabytes) fails with the ZIP reader's error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "document/extracted_document.h"
#include "platform/ut_type.h"

namespace drevalon {

class ZipArchive;
struct PDFDocumentModel;

struct DocumentTextExtractor {
  DocumentTextExtractor() = delete;

  // The largest main document part of a .docx that is read: 256 MiB, far above any real
  // document's text and markup.
  static constexpr std::uint64_t maximumDocumentPartSize = std::uint64_t{256} << 20;

  static constexpr const char* kNotValidXML = "The .docx document part is not valid XML";
  static constexpr const char* kEntityDeclared = "The .docx document part declares an XML entity, which is refused";
  static constexpr const char* kLockedPDF = "The PDF is password-protected, so its text cannot be read";
  static constexpr const char* kUnreadablePages = "Some pages of the PDF could not be read, so its text is incomplete";
  static constexpr const char* kPagesOutOfTime =
      "Some pages of the PDF could not be read in their time, so its text is incomplete";
  static constexpr const char* kTextTooLarge = "The text file is larger than the 128 MiB a document comparison reads";

  // The largest text file extractFile reads: its text, paragraphs and sentences are all held at
  // once, several times its size in memory.
  static constexpr std::uint64_t maximumTextBytes = std::uint64_t{128} << 20;

  // The .docx type ("org.openxmlformats.wordprocessingml.document") when the type table knows it.
  static const std::optional<UTType>& docx();
  // The PDF type, the base text type (public.text), then the .docx type when known.
  static const std::vector<UTType>& supportedTypes();

  // True for types that conform to PDF, to the .docx type or to public.text.
  static bool canExtract(const UTType& type);
  // Runs on the calling thread; see above for the branches and failures.
  static ExtractedDocument extract(std::span<const std::uint8_t> data, const UTType& type);

  // The same from a file, which is not read whole: a PDF is read where it lies, a .docx through
  // positioned reads of its archive, and a text file is refused above maximumTextBytes
  // (kTextTooLarge) before it is read. Errors of opening the file name its path.
  static ExtractedDocument extractFile(const std::filesystem::path& path, const UTType& type);

  // The text of a PDF model; kLockedPDF, kUnreadablePages or kPagesOutOfTime when some of it is unknown.
  static ExtractedDocument fromPDF(const PDFDocumentModel& model);

  // The .docx branch alone.
  static ExtractedDocument extractDocx(std::span<const std::uint8_t> data);
  static ExtractedDocument extractDocx(const ZipArchive& archive);
  // The text decoding of the plain-text branch; nullopt when no decoding fits.
  static std::optional<std::string> decodeText(std::span<const std::uint8_t> data);
};

}  // namespace drevalon

/*
 * Turns a document into paragraphs of text, choosing a branch by content type in the fixed order
 * PDF, .docx, text, so a type conforming to several takes the first. extract works on bytes in
 * memory; extractFile works on a path and reads PDF and .docx without loading them whole. Both end
 * in fromPDF, extractDocx, or decodeText followed by Tokenizer::paragraphs. Each failure is an
 * unreadableItem whose reason string the document comparator matches in order to name the file.
 */
#include "document/document_text_extractor.h"

#include <algorithm>

#include "algorithms/tokenizer.h"
#include "archive/zip_archive.h"
#include "core/drevalon_error.h"
#include "core/internal/file_reader.h"
#include "pdf/pdf_reader.h"

namespace drevalon {

ExtractedDocument DocumentTextExtractor::fromPDF(const PDFDocumentModel& model) {
  // A locked document or an unreadable page would read as text that is not there.
  if (model.isLocked) throw DrevalonError::unreadableItem(kLockedPDF);
  // Any unreadable page fails the whole document. With two unreadable pages, one marked work and
  // one not, allOutOfTime is false and kUnreadablePages is thrown; with none marked work,
  // kPagesOutOfTime is thrown.
  if (model.unreadablePageCount() > 0) {
    // Said to be out of time only when no page of them is past the work a page may take.
    const bool allOutOfTime = std::none_of(model.pages.begin(), model.pages.end(), [](const PDFPageModel& page) {
      return page.unreadable && page.unreadableReason == PDFUnreadableReason::work;
    });
    throw DrevalonError::unreadableItem(allOutOfTime ? kPagesOutOfTime : kUnreadablePages);
  }
  std::vector<std::string> paragraphs;
  for (const PDFPageModel& page : model.pages) {
    // Paragraphs are appended page by page, so page order is kept and page boundaries are not
    // marked.
    for (std::string& p : page.paragraphs()) paragraphs.push_back(std::move(p));
  }
  return ExtractedDocument(std::move(paragraphs), model.pageCount(), 0);
}

namespace {

ExtractedDocument extractPDF(std::span<const std::uint8_t> data) {
  return DocumentTextExtractor::fromPDF(PDFReader().read(data));
}

}  // namespace

const std::optional<UTType>& DocumentTextExtractor::docx() {
  // Looked up once. When the table does not know the type it stays nullopt, and every .docx branch
  // is skipped.
  static const std::optional<UTType> type = UTType::fromIdentifier("org.openxmlformats.wordprocessingml.document");
  return type;
}

const std::vector<UTType>& DocumentTextExtractor::supportedTypes() {
  static const std::vector<UTType> types = [] {
    std::vector<UTType> out{UTType::pdf(), UTType::text()};
    if (docx()) out.push_back(*docx());
    return out;
  }();
  return types;
}

bool DocumentTextExtractor::canExtract(const UTType& type) {
  // The checks run PDF, .docx, then text, matching the branch order of extract and extractFile.
  if (type.conforms(UTType::pdf())) return true;
  if (docx() && type.conforms(*docx())) return true;
  return type.conforms(UTType::text());
}

ExtractedDocument DocumentTextExtractor::extractFile(const std::filesystem::path& path, const UTType& type) {
  if (type.conforms(UTType::pdf())) return fromPDF(PDFReader().readFile(path));
  if (docx() && type.conforms(*docx())) return extractDocx(ZipArchive::open(path));
  if (type.conforms(UTType::text())) {
    internal::RegularFileReader file(path);
    // A negative size at open is refused the same way as a size above the 128 MiB limit.
    if (file.sizeAtOpen() < 0 || static_cast<std::uint64_t>(file.sizeAtOpen()) > maximumTextBytes) {
      throw DrevalonError::unreadableItem(kTextTooLarge);
    }
    // One byte of room past the size at open tells a file that grew meanwhile.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.sizeAtOpen()) + 1);
    bytes.resize(file.fill(bytes));
    if (bytes.size() > maximumTextBytes) throw DrevalonError::unreadableItem(kTextTooLarge);
    return extract(bytes, type);
  }
  throw DrevalonError::unreadableItem("No text extractor for " + type.identifier());
}

ExtractedDocument DocumentTextExtractor::extract(std::span<const std::uint8_t> data, const UTType& type) {
  if (type.conforms(UTType::pdf())) return extractPDF(data);
  if (docx() && type.conforms(*docx())) return extractDocx(data);
  if (type.conforms(UTType::text())) {
    std::optional<std::string> text = decodeText(data);
    if (!text) throw DrevalonError::unreadableItem("Text could not be decoded");
    // Plain text has no pages, so the page count is nullopt.
    return ExtractedDocument(Tokenizer::paragraphs(*text), std::nullopt, 0);
  }
  throw DrevalonError::unreadableItem("No text extractor for " + type.identifier());
}

}  // namespace drevalon

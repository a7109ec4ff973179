#include "document/document_text_extractor.h"

#include "algorithms/tokenizer.h"
#include "core/drevalon_error.h"
#include "pdf/pdf_reader.h"

namespace drevalon {

namespace {

ExtractedDocument extractPDF(std::span<const std::uint8_t> data) {
  const PDFDocumentModel model = PDFReader().read(data);
  std::vector<std::string> paragraphs;
  for (const PDFPageModel& page : model.pages) {
    for (std::string& p : page.paragraphs()) paragraphs.push_back(std::move(p));
  }
  return ExtractedDocument(std::move(paragraphs), model.pageCount(), 0);
}

}  // namespace

const std::optional<UTType>& DocumentTextExtractor::docx() {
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
  if (type.conforms(UTType::pdf())) return true;
  if (docx() && type.conforms(*docx())) return true;
  return type.conforms(UTType::text());
}

ExtractedDocument DocumentTextExtractor::extract(std::span<const std::uint8_t> data, const UTType& type) {
  if (type.conforms(UTType::pdf())) return extractPDF(data);
  if (docx() && type.conforms(*docx())) return extractDocx(data);
  if (type.conforms(UTType::text())) {
    std::optional<std::string> text = decodeText(data);
    if (!text) throw DrevalonError::unreadableItem("Text could not be decoded");
    return ExtractedDocument(Tokenizer::paragraphs(*text), std::nullopt, 0);
  }
  throw DrevalonError::unreadableItem("No text extractor for " + type.identifier());
}

}  // namespace drevalon

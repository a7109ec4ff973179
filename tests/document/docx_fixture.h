// Small .docx files made in code for the document tests: a ZIP archive (deflated entries) holding a
// WordprocessingML main part.
//
//   std::vector<std::uint8_t> bytes = document_test::docx({document_test::paragraph("Hello.")});
//   std::vector<std::uint8_t> other = document_test::archive({{"custom/document.xml", wordDocument("...")}});
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "archive/zip_writer.h"

namespace drevalon::document_test {

// A main document part around `body` (the content of w:body).
inline std::string wordDocument(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
         body + "</w:body></w:document>";
}

// One paragraph of one run holding `text` (already escaped for XML).
inline std::string paragraph(const std::string& text) {
  return "<w:p><w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r></w:p>";
}

// A ZIP archive of the entries, in this order, deflated.
inline std::vector<std::uint8_t> archive(const std::vector<std::pair<std::string, std::string>>& entries) {
  test_zip::Writer writer;
  for (const auto& [name, content] : entries) writer.add(name, content, {.deflate = true});
  return writer.finish();
}

// A .docx with the usual parts beside the main part made of `paragraphs`.
inline std::vector<std::uint8_t> docx(const std::vector<std::string>& paragraphs) {
  std::string body;
  for (const std::string& p : paragraphs) body += p;
  return archive({{"[Content_Types].xml", "<?xml version=\"1.0\"?><Types/>"},
                  {"_rels/.rels", "<?xml version=\"1.0\"?><Relationships/>"},
                  {"word/document.xml", wordDocument(body)},
                  {"word/styles.xml", "<?xml version=\"1.0\"?><w:styles xmlns:w=\"x\"><w:p><w:r><w:t>style text</w:t></w:r></w:p></w:styles>"}});
}

}  // namespace drevalon::document_test

// A small PDF writer for the PDF tests: uncompressed files with Helvetica text, grey image
// XObjects (in the page's own, an inherited or a form's resources), annotations and an Info
// dictionary; encrypted variants through qpdf.
//
//   TestDocument doc;
//   doc.pages.push_back(TestPage{{"First block", "Second block"}});
//   std::vector<std::uint8_t> bytes = writePDF(doc);
//   std::vector<std::uint8_t> locked = encryptPDF(bytes, "user", "owner");
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <qpdf/JSON.hh>  // complete before the headers that hold vectors of it (clang)
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

namespace drevalon::pdf_test {

struct TestAnnotation {
  std::optional<std::string> subtype;  // without the slash
  double x = 0, y = 0;
  std::optional<std::string> contents;
};

struct TestPage {
  TestPage() = default;
  TestPage(std::vector<std::string> blocks) : blocks(std::move(blocks)) {}  // NOLINT: reads like its text

  // Text blocks, drawn top-down with a blank line between them; a block's lines are split at "\n".
  std::vector<std::string> blocks;
  int images = 0;                      // image XObjects drawn from the page's own resources
  bool imagesInForm = false;           // the images sit inside one form XObject instead
  std::vector<TestAnnotation> annotations;
  std::string mediaBox = "[0 0 612 792]";
  bool inheritResources = false;       // resources (font, images) on the page tree node instead
  int fontSize = 12;
  std::string extraContent;            // drawn after the text (e.g. a filled rectangle)
};

struct TestDocument {
  std::vector<TestPage> pages;
  std::map<std::string, std::string> info;  // Info entries; values are written as PDF text strings
  bool inheritMediaBox = false;             // first page's media box on the page tree node
};

inline std::string pdfString(const std::string& s) {
  std::string out = "(";
  for (char c : s) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out + ")";
}

// A file of `objects`, numbered from 1, after `header`, with their cross-reference table and a trailer
// holding /Size and `trailerEntries` (such as "/Root 1 0 R").
inline std::vector<std::uint8_t> assemblePDF(const std::vector<std::string>& objects, const std::string& header,
                                             const std::string& trailerEntries) {
  std::string out = header;
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char line[21];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " " + trailerEntries + " >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return std::vector<std::uint8_t>(out.begin(), out.end());
}

inline std::vector<std::uint8_t> writePDF(const TestDocument& doc) {
  std::vector<std::string> objects;  // object n is objects[n - 1]
  auto reserve = [&]() {
    objects.emplace_back();
    return static_cast<int>(objects.size());
  };
  const int catalog = reserve();
  const int pages = reserve();
  const int font = reserve();
  objects[font - 1] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
  const int image = reserve();
  objects[image - 1] =
      "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /Length 4 >>\n"
      "stream\n\x10\x80\x80\x10\nendstream";

  bool anyInherited = false;
  std::string inheritedResources;
  std::vector<int> kids;
  for (const TestPage& page : doc.pages) {
    std::ostringstream content;
    content << "BT /F1 " << page.fontSize << " Tf " << page.fontSize + 2 << " TL 72 720 Td\n";
    for (std::size_t b = 0; b < page.blocks.size(); ++b) {
      if (b > 0) content << "T* T*\n";
      std::istringstream lines(page.blocks[b]);
      std::string line;
      bool first = true;
      while (std::getline(lines, line)) {
        if (!first) content << "T* ";
        content << pdfString(line) << " Tj\n";
        first = false;
      }
    }
    content << "ET\n";
    std::string xobjects;
    if (page.images > 0 && page.imagesInForm) {
      std::string formResources = "<< /XObject << ";
      std::string formContent;
      for (int i = 0; i < page.images; ++i) {
        formResources += "/Im" + std::to_string(i) + " " + std::to_string(image) + " 0 R ";
        formContent += "/Im" + std::to_string(i) + " Do\n";
      }
      formResources += ">> >>";
      const int form = reserve();
      objects[form - 1] = "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources " + formResources +
                          " /Length " + std::to_string(formContent.size()) + " >>\nstream\n" + formContent +
                          "\nendstream";
      xobjects = "/Fm0 " + std::to_string(form) + " 0 R";
      content << "q 100 0 0 100 300 100 cm /Fm0 Do Q\n";
    } else {
      for (int i = 0; i < page.images; ++i) {
        xobjects += "/Im" + std::to_string(i) + " " + std::to_string(image) + " 0 R ";
        content << "q 200 0 0 200 " << 100 + 10 * i << " 100 cm /Im" << i << " Do Q\n";
      }
    }
    content << page.extraContent;
    const std::string resources =
        "<< /Font << /F1 " + std::to_string(font) + " 0 R >> /XObject << " + xobjects + " >> >>";
    const int contentObject = reserve();
    const std::string data = content.str();
    objects[contentObject - 1] =
        "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";

    std::string annots;
    for (const TestAnnotation& a : page.annotations) {
      std::ostringstream one;
      one << "<< /Type /Annot ";
      if (a.subtype) one << "/Subtype /" << *a.subtype << " ";
      one << "/Rect [" << a.x << " " << a.y << " " << a.x + 20 << " " << a.y + 20 << "] ";
      if (a.contents) one << "/Contents " << pdfString(*a.contents) << " ";
      one << ">>";
      annots += one.str() + " ";
    }
    const int pageObject = reserve();
    std::string dict = "<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /Contents " +
                       std::to_string(contentObject) + " 0 R";
    if (!(doc.inheritMediaBox && kids.empty())) dict += " /MediaBox " + page.mediaBox;
    if (page.inheritResources) {
      anyInherited = true;
      inheritedResources = resources;
    } else {
      dict += " /Resources " + resources;
    }
    if (!annots.empty()) dict += " /Annots [" + annots + "]";
    objects[pageObject - 1] = dict + " >>";
    kids.push_back(pageObject);
  }
  std::string kidList;
  for (int k : kids) kidList += std::to_string(k) + " 0 R ";
  std::string pagesDict = "<< /Type /Pages /Kids [" + kidList + "] /Count " + std::to_string(kids.size());
  if (doc.inheritMediaBox && !doc.pages.empty()) pagesDict += " /MediaBox " + doc.pages.front().mediaBox;
  if (anyInherited) pagesDict += " /Resources " + inheritedResources;
  objects[pages - 1] = pagesDict + " >>";
  objects[catalog - 1] = "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>";
  int info = 0;
  if (!doc.info.empty()) {
    std::string dict = "<<";
    for (const auto& [key, value] : doc.info) dict += " /" + key + " " + pdfString(value);
    info = reserve();
    objects[info - 1] = dict + " >>";
  }

  std::string trailer = "/Root " + std::to_string(catalog) + " 0 R";
  if (info) trailer += " /Info " + std::to_string(info) + " 0 R";
  return assemblePDF(objects, "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n", trailer);
}

// The same document encrypted (AES-256) with the given passwords; an empty user password makes a
// file that opens without one.
inline std::vector<std::uint8_t> encryptPDF(const std::vector<std::uint8_t>& bytes, const std::string& user,
                                            const std::string& owner) {
  QPDF pdf;
  pdf.setSuppressWarnings(true);
  pdf.processMemoryFile("test", reinterpret_cast<const char*>(bytes.data()), bytes.size());
  QPDFWriter writer(pdf);
  writer.setOutputMemory();
  writer.setStaticID(true);
  writer.setR6EncryptionParameters(user.c_str(), owner.c_str(), true, true, true, true, true, true,
                                   qpdf_r3p_full, true);
  writer.write();
  std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
  return std::vector<std::uint8_t>(buffer->getBuffer(), buffer->getBuffer() + buffer->getSize());
}

inline TestDocument textDocument(const std::vector<std::string>& pageTexts) {
  TestDocument doc;
  for (const std::string& t : pageTexts) doc.pages.push_back(TestPage{{t}});
  return doc;
}

}  // namespace drevalon::pdf_test

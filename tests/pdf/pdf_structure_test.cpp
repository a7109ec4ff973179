// The qpdf side of the reader: files with object and cross-reference streams, and the cap on
// what one stream may inflate to.
#include "pdf/internal/pdf_structure.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <qpdf/JSON.hh>  // complete before the headers that hold vectors of it (clang)
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include "pdf/internal/pdf_capped_flate.h"
#include "pdf/pdf_reader.h"
#include "pdf/pdf_test_writer.h"
#include "platform/cancellation.h"

namespace drevalon {
namespace {

using pdf_test::TestAnnotation;
using pdf_test::TestDocument;
using pdf_test::TestPage;

// The same file rewritten with compressed object streams and a cross-reference stream (PNG
// predictor), as modern writers produce.
std::vector<std::uint8_t> withObjectStreams(const std::vector<std::uint8_t>& bytes) {
  QPDF pdf;
  pdf.setSuppressWarnings(true);
  pdf.processMemoryFile("test", reinterpret_cast<const char*>(bytes.data()), bytes.size());
  QPDFWriter writer(pdf);
  writer.setOutputMemory();
  writer.setObjectStreamMode(qpdf_o_generate);
  writer.setCompressStreams(true);
  writer.write();
  std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
  return std::vector<std::uint8_t>(buffer->getBuffer(), buffer->getBuffer() + buffer->getSize());
}

TEST(PDFStructureTest, ObjectAndCrossReferenceStreamsReadLikePlainFiles) {
  TestDocument doc;
  TestPage page{{"Compressed structure"}};
  page.annotations = {TestAnnotation{"Text", 72.9, 700.2, "Fix"}};
  page.images = 2;
  doc.pages = {page, TestPage{{"Second"}}};
  doc.info = {{"Title", "Packed"}};
  const std::vector<std::uint8_t> plain = pdf_test::writePDF(doc);
  const std::vector<std::uint8_t> packed = withObjectStreams(plain);
  ASSERT_NE(std::string(packed.begin(), packed.end()).find("/ObjStm"), std::string::npos);

  const pdf_internal::DocumentStructure s = pdf_internal::readStructure(packed);
  ASSERT_TRUE(s.available);
  ASSERT_EQ(s.pages.size(), 2u);
  EXPECT_EQ(s.pages[0].annotations, std::vector<std::string>{"Text@72,700:Fix"});
  EXPECT_EQ(s.pages[0].imageCount, 2);
  EXPECT_EQ(s.attributes.at("Title"), "Packed");

  const PDFDocumentModel a = PDFReader().read(plain);
  const PDFDocumentModel b = PDFReader().read(packed);
  ASSERT_EQ(b.pageCount(), 2);
  EXPECT_EQ(a.pages[0].textHash, b.pages[0].textHash);
  EXPECT_EQ(a.pages[0].annotations, b.pages[0].annotations);
  EXPECT_EQ(a.pages[0].synopsis, b.pages[0].synopsis);
}

// Pages under inner page-tree nodes come in document order, take their inherited media box from
// their own node, and a kid that is no dictionary is passed over.
TEST(PDFStructureTest, NestedPageTreeIsWalkedInDocumentOrder) {
  auto page = [](int id, int parent, const std::string& name, const std::string& box) {
    return std::to_string(id) + " 0 obj\n<< /Type /Page /Parent " + std::to_string(parent) + " 0 R" + box +
           " /Annots [<< /Subtype /Text /Rect [1 2 3 4] /Contents (" + name + ") >>] >>\nendobj\n";
  };
  const std::string text =
      "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R 4 0 R 5 7 0 R] /Count 4 /MediaBox [0 0 612 792] >>\nendobj\n" +
      page(3, 2, "A", "") +
      "4 0 obj\n<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 2 /MediaBox [0 0 300 200] >>\nendobj\n" +
      page(5, 4, "B", "") + page(6, 4, "C", " /MediaBox [0 0 100 50]") + page(7, 2, "D", "") +
      "trailer\n<< /Root 1 0 R >>\n%%EOF\n";
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  const pdf_internal::DocumentStructure s = pdf_internal::readStructure(bytes);
  ASSERT_TRUE(s.available);
  ASSERT_EQ(s.pages.size(), 4u);
  const char* names[] = {"A", "B", "C", "D"};
  const double widths[] = {612, 300, 100, 612};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(s.pages[i].annotations, std::vector<std::string>{std::string("Text@1,2:") + names[i]});
    EXPECT_EQ(s.pages[i].width, widths[i]);
  }
}

// The qpdf half polls for a stop without throwing through its own handling of damaged input; the
// stop must still come out as a cancellation, not as a document without structure.
TEST(PDFStructureTest, AStopRequestEndsTheStructureReadWithCancellation) {
  const std::vector<std::uint8_t> bytes = pdf_test::writePDF(pdf_test::textDocument({"One", "Two"}));
  ASSERT_EQ(pdf_internal::readStructure(bytes).pages.size(), 2u);
  std::stop_source source;
  source.request_stop();
  StopTokenScope scope(source.get_token());
  EXPECT_THROW(pdf_internal::readStructure(bytes), CancellationError);
}

// Deflates `zeros` zero bytes without holding them.
std::string deflatedZeros(std::size_t zeros) {
  z_stream z{};
  deflateInit(&z, 9);
  std::vector<unsigned char> in(1 << 20, 0), out(1 << 16);
  std::string result;
  std::size_t left = zeros;
  int flush = Z_NO_FLUSH;
  do {
    const std::size_t chunk = std::min(left, in.size());
    left -= chunk;
    flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = in.data();
    z.avail_in = static_cast<uInt>(chunk);
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, flush);
      result.append(reinterpret_cast<char*>(out.data()), out.size() - z.avail_out);
    } while (z.avail_out == 0);
  } while (flush != Z_FINISH);
  deflateEnd(&z);
  return result;
}

TEST(PDFStructureTest, AStreamThatInflatesPastTheCapFailsToDecode) {
  pdf_internal::installCappedFlateDecode();
  QPDF pdf;
  pdf.emptyPDF();
  pdf.setSuppressWarnings(true);
  QPDFObjectHandle small = QPDFObjectHandle::newStream(&pdf, deflatedZeros(1000));
  small.replaceDict(QPDFObjectHandle::parse("<< /Filter /FlateDecode >>"));
  EXPECT_EQ(small.getStreamData(qpdf_dl_generalized)->getSize(), 1000u);

  QPDFObjectHandle bomb =
      QPDFObjectHandle::newStream(&pdf, deflatedZeros(pdf_internal::kMaximumInflatedStreamBytes + 1));
  bomb.replaceDict(QPDFObjectHandle::parse("<< /Filter /FlateDecode >>"));
  EXPECT_ANY_THROW(bomb.getStreamData(qpdf_dl_generalized));
}

}  // namespace
}  // namespace drevalon

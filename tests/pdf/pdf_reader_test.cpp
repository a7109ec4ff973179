// The PDF reader on PDFs written in code, encrypted variants made with qpdf, and broken bytes.
#include "pdf/pdf_reader.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <QImage>
#include <QSize>

#include "core/drevalon_error.h"
#include "core/localization.h"
#include "pdf/internal/pdf_backend.h"
#include "pdf/internal/pdf_structure.h"
#include "pdf/internal/pdf_time_limits.h"
#include "pdf/pdf_hostile_fixtures.h"
#include "pdf/pdf_test_writer.h"
#include "test_support/temp_dir.h"
#include "platform/cancellation.h"
#include "platform/formatters.h"

namespace drevalon {
namespace {

using pdf_test::TestAnnotation;
using pdf_test::TestDocument;
using pdf_test::TestPage;
using pdf_test::writePDF;

// Copies the string's characters one by one as bytes.
std::vector<std::uint8_t> bytesOf(const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end()); }

// Returns the message of the DrevalonError that read throws, or "no error" when the read succeeds.
// Any other exception propagates and fails the test.
std::string readError(const std::vector<std::uint8_t>& bytes) {
  try {
    PDFReader().read(bytes);
  } catch (const DrevalonError& e) {
    return e.what();
  }
  return "no error";
}

// An empty input, a binary header and plain prose all fail with the same message.
TEST(PDFReaderTest, BytesThatAreNoPDFAreNotReadable) {
  EXPECT_EQ(readError({}), "Not a readable PDF");
  EXPECT_EQ(readError(bytesOf("\x89PNG\r\n\x1a\n\0\0\0\rIHDR")), "Not a readable PDF");
  EXPECT_EQ(readError(bytesOf("hello, this is plain text and no document")), "Not a readable PDF");
}

// Blocks are joined by a blank line, which makes two paragraphs. There are 9 words: 4 in the first
// block and 5 in the second. The excerpt collapses the line breaks and the blank line into single
// spaces. A page without a media box of its own measures 612 by 792.
TEST(PDFReaderTest, TwoTextBlocksGiveTwoParagraphs) {
  TestDocument doc;
  doc.pages.push_back(TestPage{{"First block of text", "Second block\nwith two lines"}});
  const PDFDocumentModel model = PDFReader().read(writePDF(doc));
  ASSERT_EQ(model.pageCount(), 1);
  const PDFPageModel& page = model.pages[0];
  EXPECT_EQ(page.text, "First block of text\n\nSecond block\nwith two lines");
  EXPECT_EQ(page.synopsis.paragraphCount, 2);
  EXPECT_EQ(page.synopsis.wordCount, 9);
  EXPECT_EQ(page.synopsis.imageCount, 0);
  EXPECT_EQ(page.synopsis.excerpt, "First block of text Second block with two lines");
  EXPECT_EQ(page.paragraphs(), (std::vector<std::string>{"First block of text", "Second block\nwith two lines"}));
  EXPECT_EQ(page.fingerprint(), "text:" + page.textHash);
  EXPECT_EQ(page.textHash.size(), 64u);
  EXPECT_EQ(page.width, 612);
  EXPECT_EQ(page.height, 792);
  EXPECT_EQ(page.renderHash, 0u);  // pages with text are matched by their words, never drawn
  EXPECT_FALSE(model.isEncrypted);
  EXPECT_FALSE(model.isTextless());
}

// The hash ignores line breaks, so the two texts differ while their hashes are equal.
TEST(PDFReaderTest, LineBreaksDoNotChangeTheTextHash) {
  TestDocument doc;
  doc.pages.push_back(TestPage{{"Hello wide world"}});
  doc.pages.push_back(TestPage{{"Hello\nwide world"}});
  const PDFDocumentModel model = PDFReader().read(writePDF(doc));
  ASSERT_EQ(model.pageCount(), 2);
  EXPECT_NE(model.pages[0].text, model.pages[1].text);
  EXPECT_EQ(model.pages[0].textHash, model.pages[1].textHash);
  EXPECT_EQ(model.pages[0].index, 0);
  EXPECT_EQ(model.pages[1].index, 1);
}

// An empty page has empty text and a blank synopsis, which makes the whole document textless.
TEST(PDFReaderTest, EmptyPageHashesTheEmptyText) {
  TestDocument doc;
  doc.pages.push_back(TestPage{});
  const PDFDocumentModel model = PDFReader().read(writePDF(doc));
  ASSERT_EQ(model.pageCount(), 1);
  EXPECT_EQ(model.pages[0].text, "");
  EXPECT_EQ(model.pages[0].textHash, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_TRUE(model.pages[0].synopsis.isBlank());
  EXPECT_TRUE(model.isTextless());
}

// A document with no pages reads without error and counts as textless.
TEST(PDFReaderTest, ZeroPagesGiveAnEmptyTextlessModel) {
  const PDFDocumentModel model = PDFReader().read(writePDF(TestDocument{}));
  EXPECT_EQ(model.pageCount(), 0);
  EXPECT_TRUE(model.isTextless());
}

// An image on the page counts whether the page's resources are its own or inherited. Images drawn
// inside a form are not counted, so the third page reports 0.
TEST(PDFReaderTest, ScannedPageIsMatchedByItsPicture) {
  TestDocument doc;
  TestPage own;
  own.images = 1;
  TestPage inherited;
  inherited.images = 1;
  inherited.inheritResources = true;
  TestPage inForm;
  inForm.images = 2;
  inForm.imagesInForm = true;
  doc.pages = {own, inherited, inForm};
  const PDFDocumentModel model = PDFReader().read(writePDF(doc));
  ASSERT_EQ(model.pageCount(), 3);
  const PDFPageModel& scan = model.pages[0];
  EXPECT_EQ(scan.text, "");
  EXPECT_EQ(scan.fingerprint(), "render:" + std::to_string(scan.renderHash));
  EXPECT_NE(scan.renderHash, 0u);  // the dark image stands out from the white page
  EXPECT_EQ(scan.synopsis.paragraphCount, 0);
  EXPECT_EQ(scan.synopsis.wordCount, 0);
  EXPECT_EQ(scan.synopsis.imageCount, 1);
  EXPECT_EQ(model.pages[1].synopsis.imageCount, 1);
  EXPECT_EQ(model.pages[2].synopsis.imageCount, 0);
}

// The box is inherited from the page tree. Width is 310 − 10 = 300 and height 220 − 20 = 200.
TEST(PDFReaderTest, InheritedMediaBoxIsRead) {
  TestDocument doc;
  TestPage page{{"Small page"}};
  page.mediaBox = "[10 20 310 220]";
  doc.pages = {page};
  doc.inheritMediaBox = true;
  const PDFDocumentModel model = PDFReader().read(writePDF(doc));
  ASSERT_EQ(model.pageCount(), 1);
  EXPECT_EQ(model.pages[0].width, 300);
  EXPECT_EQ(model.pages[0].height, 200);
}

TEST(PDFReaderTest, AbsurdMediaBoxesDoNotFail) {
  // Each malformed box must read without throwing and give at most one page. A page without a
  // positive width and height is not drawn, so its render hash stays 0.
  for (const char* box : {"[0 0 0 792]", "[0 0 0 0]", "[0 0 1e30 1e30]", "[0 0 100000000000000000000000000000 5]",
                          "[0 0 -612 -792]", "[/a /b /c /d]", "[0 0 612]"}) {
    SCOPED_TRACE(box);
    TestDocument doc;
    TestPage page{{"Some text"}};
    page.images = 1;
    page.mediaBox = box;
    doc.pages = {page};
    PDFDocumentModel model;
    ASSERT_NO_THROW(model = PDFReader().read(writePDF(doc)));
    ASSERT_LE(model.pageCount(), 1);
    if (model.pageCount() == 1 && !(model.pages[0].width > 0 && model.pages[0].height > 0)) {
      EXPECT_EQ(model.pages[0].renderHash, 0u);
    }
  }
  // A zero-width box gives width 0 and no drawing, even with text on the page.
  TestDocument doc;
  TestPage zeroWidth{{"Narrow"}};
  zeroWidth.mediaBox = "[0 0 0 792]";
  doc.pages = {zeroWidth};
  const PDFDocumentModel model = PDFReader().read(writePDF(doc));
  ASSERT_EQ(model.pageCount(), 1);
  EXPECT_EQ(model.pages[0].width, 0);
  EXPECT_EQ(model.pages[0].renderHash, 0u);
}

// Each annotation reads as "type@x,y:contents". Coordinates are truncated toward zero (72.9 → 72,
// −0.5 → 0); a missing type becomes "unknown" and missing contents become empty. The list is
// sorted, so swapping annotations in the file leaves it unchanged.
TEST(PDFReaderTest, AnnotationsAreSortedTypeAtTruncatedOriginAndContents) {
  TestDocument doc;
  TestPage page{{"Annotated"}};
  page.annotations = {TestAnnotation{"Text", 72.9, 700.2, "Fix"}, TestAnnotation{std::nullopt, 10.7, -3.2, std::nullopt},
                      TestAnnotation{"Highlight", -0.5, 5, "a (note)"}};
  doc.pages = {page};
  TestDocument reordered = doc;
  std::swap(reordered.pages[0].annotations[0], reordered.pages[0].annotations[2]);
  const PDFDocumentModel model = PDFReader().read(writePDF(doc));
  ASSERT_EQ(model.pageCount(), 1);
  EXPECT_EQ(model.pages[0].annotations,
            (std::vector<std::string>{"Highlight@0,5:a (note)", "Text@72,700:Fix", "unknown@10,-3:"}));
  EXPECT_EQ(PDFReader().read(writePDF(reordered)).pages[0].annotations, model.pages[0].annotations);
}

TEST(PDFReaderTest, InfoEntriesBecomeAttributes) {
  // English is set so the date's formatting is predictable, and the locale is reset at the end.
  // Entries other than the date are copied as they stand.
  DrevalonLocale::setCurrent(Locale("en"));
  TestDocument doc = pdf_test::textDocument({"Body"});
  doc.info = {{"Title", "Report"}, {"Producer", "Writer 1.0"}, {"CreationDate", "D:20240305143000Z"},
              {"Custom", "value"}};
  const PDFDocumentModel model = PDFReader().read(writePDF(doc));
  EXPECT_EQ(model.attributes.at("Title"), "Report");
  EXPECT_EQ(model.attributes.at("Producer"), "Writer 1.0");
  EXPECT_EQ(model.attributes.at("Custom"), "value");
  const auto when = std::chrono::sys_days(std::chrono::year(2024) / 3 / 5) + std::chrono::hours(14) +
                    std::chrono::minutes(30);
  EXPECT_EQ(model.attributes.at("CreationDate"), formatDateAbbreviatedShortTime(when));
  DrevalonLocale::resetForTesting();
}

TEST(PDFReaderTest, PDFDatesParseWithTheirOffsets) {
  // The result is seconds since the epoch in UTC. "D:1970010101" is one hour, 3600. A local 01:00
  // at +01'00' is 0. Midnight at −00'30' is 1800. A bare "1970" without the prefix still parses.
  // Month 13 and non-dates give nullopt.
  EXPECT_EQ(pdf_internal::parsePDFDate("D:19700101000000Z"), 0);
  EXPECT_EQ(pdf_internal::parsePDFDate("D:1970010101"), 3600);
  EXPECT_EQ(pdf_internal::parsePDFDate("D:19700101010000+01'00'"), 0);
  EXPECT_EQ(pdf_internal::parsePDFDate("D:19700101000000-00'30'"), 1800);
  EXPECT_EQ(pdf_internal::parsePDFDate("1970"), 0);
  EXPECT_EQ(pdf_internal::parsePDFDate("D:19701301"), std::nullopt);
  EXPECT_EQ(pdf_internal::parsePDFDate("yesterday"), std::nullopt);
}

TEST(PDFReaderTest, CoordinatesTruncateTowardZeroAndNeverFail) {
  // Truncation goes toward zero. NaN gives "0", and values beyond the 64-bit range clamp to its
  // smallest or largest integer.
  EXPECT_EQ(pdf_internal::truncatedCoordinate(10.7), "10");
  EXPECT_EQ(pdf_internal::truncatedCoordinate(-3.2), "-3");
  EXPECT_EQ(pdf_internal::truncatedCoordinate(-0.5), "0");
  EXPECT_EQ(pdf_internal::truncatedCoordinate(std::numeric_limits<double>::quiet_NaN()), "0");
  EXPECT_EQ(pdf_internal::truncatedCoordinate(1e300), "9223372036854775807");
  EXPECT_EQ(pdf_internal::truncatedCoordinate(-std::numeric_limits<double>::infinity()), "-9223372036854775808");
}

// With a user password the document is known to be encrypted and locked, and nothing of it is
// read: no pages, no attributes.
TEST(PDFReaderTest, UserPasswordDocumentReadsAsEncryptedAndEmpty) {
  TestDocument doc = pdf_test::textDocument({"Secret page"});
  doc.info = {{"Title", "Secret"}};
  const PDFDocumentModel model = PDFReader().read(pdf_test::encryptPDF(writePDF(doc), "user", "owner"));
  EXPECT_TRUE(model.isEncrypted);
  EXPECT_TRUE(model.isLocked);
  EXPECT_EQ(model.pageCount(), 0);
  EXPECT_TRUE(model.attributes.empty());
}

// An owner password alone still lets pages and attributes be read, with the encrypted flag set.
TEST(PDFReaderTest, OwnerPasswordOnlyDocumentIsReadAndEncrypted) {
  TestDocument doc = pdf_test::textDocument({"Open page"});
  doc.info = {{"Title", "Open"}};
  const PDFDocumentModel model = PDFReader().read(pdf_test::encryptPDF(writePDF(doc), "", "owner"));
  EXPECT_TRUE(model.isEncrypted);
  EXPECT_FALSE(model.isLocked);
  ASSERT_EQ(model.pageCount(), 1);
  EXPECT_EQ(model.pages[0].text, "Open page");
  EXPECT_EQ(model.attributes.at("Title"), "Open");
}

// Each hostile page crosses one work limit, or stays under it, and only that page's readability is
// checked. A huge picture under text stays readable, while a fine pattern or a noisy mesh under
// text does not. The 0.1 pt cells pass over a 2 × 2 pt rectangle but fail once the cm scales that
// rectangle to the page.
TEST(PDFReaderTest, PagesPastTheWorkLimitsAreUnreadableAndTheirNeighboursReadable) {
  struct Case {
    const char* name;
    pdf_hostile::Page page;
    bool unreadable;
  };
  const std::vector<Case> cases = {
      {"saved states past the limit", pdf_hostile::savedStates(5000), true},
      {"saved states within it", pdf_hostile::savedStates(200), false},
      {"forms 10 deep, 10 uses each", pdf_hostile::nestedForms(10, 10), true},
      {"forms 3 deep, 10 uses each", pdf_hostile::nestedForms(3, 10), false},
      {"pattern cells of 0.001 pt", pdf_hostile::tilingPattern(0.001), true},
      {"pattern cells of 10 pt", pdf_hostile::tilingPattern(10), false},
      {"pattern cells of 0.1 pt over 2 x 2 pt", pdf_hostile::tilingPattern(0.1, false, "100 100 2 2"), false},
      {"the same, scaled to the page",
       pdf_hostile::tilingPattern(0.1, false, "0 0 2 2").withContentPrefix("306 0 0 396 0 0 cm "), true},
      {"a pattern that paints itself", pdf_hostile::tilingPattern(10, true), true},
      {"a 100000 x 100000 picture", pdf_hostile::hugePicture(100000, 100000), true},
      {"a 60000 x 60000 picture", pdf_hostile::hugePicture(60000, 60000), true},
      {"a 2000 x 2000 picture", pdf_hostile::hugePicture(2000, 2000), false},
      {"a 100000 x 100000 picture under text", pdf_hostile::hugePictureWithText(100000, 100000), false},
      {"forms 5 deep, 10 uses each", pdf_hostile::nestedForms(5, 10), false},
      {"forms 8 deep, 10 uses each", pdf_hostile::nestedForms(8, 10), true},
      {"content that inflates past 64 MiB", pdf_hostile::inflatingContent(std::size_t{65} << 20), true},
      {"content that inflates to 1 MiB", pdf_hostile::inflatingContent(std::size_t{1} << 20), false},
      // Poppler fills tiling patterns and shadings without consulting its abort callback: past the
      // limits they are refused whether the page has text or not.
      {"pattern cells of 0.001 pt under text", pdf_hostile::withText(pdf_hostile::tilingPattern(0.001)), true},
      {"pattern cells of 10 pt under text", pdf_hostile::withText(pdf_hostile::tilingPattern(10)), false},
      {"a pattern that paints itself every 0.0001 pt under text",
       pdf_hostile::withText(pdf_hostile::tilingPattern(0.0001, true)), true},
      {"a fine pattern set in one content stream, filled in the next",
       pdf_hostile::tilingPatternFilledElsewhere(0.001, false), true},
      {"a fine pattern filled by a form drawn while it is set", pdf_hostile::tilingPatternFilledElsewhere(0.001, true),
       true},
      {"a coarse pattern filled by a form", pdf_hostile::tilingPatternFilledElsewhere(10, true), false},
      {"a triangle mesh of 100 KB of noise", pdf_hostile::noiseMesh(4, 100 << 10), true},
      {"the same under text", pdf_hostile::withText(pdf_hostile::noiseMesh(4, 100 << 10)), true},
      {"a triangle mesh of 300 bytes of noise", pdf_hostile::noiseMesh(4, 300), false},
      {"a patch mesh of 1 MB of noise", pdf_hostile::noiseMesh(6, 1 << 20), true},
      {"a patch mesh of 3 KB of noise", pdf_hostile::noiseMesh(6, 3 << 10), false},
      {"a smooth mesh of 150 x 150 vertices", pdf_hostile::smoothMesh(150), false},
      {"a shading function of 10^10 samples", pdf_hostile::sampledShading(10'000'000'000), true},
      {"a shading function of 256 samples", pdf_hostile::sampledShading(256), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case is a one-page document, so an unreadable page must still be counted and keep its
    // 612-point width.
    const PDFDocumentModel model = PDFReader().read(pdf_hostile::onePage(c.page));
    ASSERT_EQ(model.pageCount(), 1);
    const PDFPageModel& page = model.pages[0];
    EXPECT_EQ(page.unreadable, c.unreadable);
    EXPECT_EQ(page.width, 612);
    // A readable page that carries the caption must yield exactly that text.
    if (!c.unreadable && c.page.content.find("Caption") != std::string::npos) {
      EXPECT_EQ(page.text, "Caption");
    }
    // An unreadable page reports the work reason. Its synopsis is not blank and its fingerprint is
    // fixed, so it matches no real page; it has no text and no render hash.
    if (c.unreadable) {
      EXPECT_EQ(page.unreadableReason, PDFUnreadableReason::work);
      EXPECT_FALSE(page.synopsis.isBlank());
      EXPECT_EQ(page.fingerprint(), "unreadable:0");
      EXPECT_TRUE(page.text.empty());
      EXPECT_EQ(page.renderHash, 0u);
    }
  }
}

TEST(PDFReaderTest, APageThatPaintsNothingHashesAsDrawnWhitePaper) {
  // The blank page is not drawn; a page with one white rectangle is, and both are white.
  pdf_hostile::Page blank;
  blank.content = "q 1 0 0 1 0 0 cm Q\n";
  pdf_hostile::Page white;
  white.content = "1 g 0 0 612 792 re f\n";
  // Both pages are readable and share a fingerprint: the blank page hashes as if drawn white.
  const PDFDocumentModel a = PDFReader().read(pdf_hostile::onePage(blank));
  const PDFDocumentModel b = PDFReader().read(pdf_hostile::onePage(white));
  ASSERT_EQ(a.pageCount(), 1);
  ASSERT_EQ(b.pageCount(), 1);
  EXPECT_FALSE(a.pages[0].unreadable);
  EXPECT_EQ(a.pages[0].fingerprint(), b.pages[0].fingerprint());
}

TEST(PDFReaderTest, FilesAreReadWhereTheyLie) {
  test_support::TempDir dir;
  const std::vector<std::uint8_t> bytes = writePDF(pdf_test::textDocument({"From the file", "Second"}));
  const auto path = dir.path() / "doc.pdf";
  // Writes the PDF to a real file so readFile is tested on a path rather than on bytes.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  const PDFDocumentModel fromFile = PDFReader().readFile(path);
  ASSERT_EQ(fromFile.pageCount(), 2);
  EXPECT_EQ(fromFile.pages[0].text, "From the file");
  EXPECT_EQ(fromFile.pages[1].textHash, PDFReader().read(bytes).pages[1].textHash);
  // A missing path throws the filesystem error. A named pipe and a file of prose both fail as
  // DrevalonError.
  EXPECT_THROW(PDFReader().readFile(dir.path() / "missing.pdf"), std::filesystem::filesystem_error);
  ASSERT_EQ(::mkfifo((dir.path() / "fifo.pdf").c_str(), 0600), 0);
  EXPECT_THROW(PDFReader().readFile(dir.path() / "fifo.pdf"), DrevalonError);
  const auto junk = dir.path() / "junk.pdf";
  std::ofstream(junk) << "not a pdf at all";
  EXPECT_THROW(PDFReader().readFile(junk), DrevalonError);
}

TEST(PDFReaderTest, AFileAboveTheWholeFileLimitIsReadWhereItLies) {
  // The objects, a hole of zeros past the limit (sparse: nothing is written there), then the
  // cross-reference table, whose offsets still point at the objects before the hole.
  test_support::TempDir dir;
  const std::vector<std::uint8_t> bytes = writePDF(pdf_test::textDocument({"Far apart", "Second page"}));
  const std::string text(bytes.begin(), bytes.end());
  const std::size_t xref = text.rfind("xref\n");
  ASSERT_NE(xref, std::string::npos);
  std::string table = text.substr(xref);
  // The table is placed 4096 bytes past the whole-file limit, and startxref is rewritten to point
  // at that offset.
  const std::uint64_t tableAt = PDFReader::kWholeFileLimit + 4096;
  table = table.substr(0, table.rfind("startxref\n")) + "startxref\n" + std::to_string(tableAt) + "\n%%EOF\n";
  const auto path = dir.path() / "large.pdf";
  {
    std::ofstream out(path, std::ios::binary);
    // Writes the objects up to the old table, then seeks past the end. The gap reads back as
    // zeros, and the file grows above the limit without writing there.
    out.write(text.data(), static_cast<std::streamsize>(xref));
    out.seekp(static_cast<std::streamoff>(tableAt));
    out.write(table.data(), static_cast<std::streamsize>(table.size()));
  }
  ASSERT_GT(std::filesystem::file_size(path), PDFReader::kWholeFileLimit);
  // The file is larger than the limit, yet both pages are read from the objects before the hole.
  const PDFDocumentModel model = PDFReader().readFile(path);
  ASSERT_EQ(model.pageCount(), 2);
  EXPECT_EQ(model.pages[0].text, "Far apart");
  EXPECT_EQ(model.pages[1].text, "Second page");
  EXPECT_EQ(model.pages[1].width, 612);  // the structure was read too
}

TEST(PDFReaderTest, CancelledBeforeAPageEndsWithCancellation) {
  const std::vector<std::uint8_t> bytes = writePDF(pdf_test::textDocument({"One", "Two"}));
  std::stop_source source;
  // The stop is requested before reading, so the read ends with CancellationError rather than a
  // partial model.
  source.request_stop();
  StopTokenScope scope(source.get_token());
  EXPECT_THROW(PDFReader().read(bytes), CancellationError);
}

TEST(PDFReaderTest, ADocumentNotOpenedInItsTimeIsOutOfTimeNotUnreadable) {
  const std::vector<std::uint8_t> pdf = writePDF(pdf_test::textDocument({"One"}));
  const std::vector<std::uint8_t> junk = bytesOf("hello, this is plain text and no document");
  // Junk fails as unreadable first, so the next check shows a valid PDF fails for lack of time,
  // not for its bytes.
  EXPECT_EQ(readError(junk), "Not a readable PDF");
  {
    // With no time to open, a valid document reports kOutOfTime instead of "Not a readable PDF".
    pdf_internal::ScopedTimeLimitsForTesting noTime({.opening = std::chrono::milliseconds(0)});
    EXPECT_EQ(readError(pdf), PDFReader::kOutOfTime);
    // Cancel stays a cancellation, whatever the time.
    std::stop_source source;
    source.request_stop();
    StopTokenScope scope(source.get_token());
    EXPECT_THROW(PDFReader().read(pdf), CancellationError);
  }
  // Once the scope ends the build's limits apply again and the page reads.
  EXPECT_EQ(PDFReader().read(pdf).pages.at(0).text, "One");
}

TEST(PDFReaderTest, APageOutOfItsTimeSaysWhichTime) {
  using std::chrono::milliseconds;
  // Page 1 has only words. Page 2 has only a filled rectangle, so it is drawn and not read.
  TestDocument doc;
  doc.pages.push_back(TestPage{{"Words"}});
  doc.pages.push_back(TestPage{});
  doc.pages.back().extraContent = "0 g 0 0 306 792 re f\n";  // drawn, no text
  // Why each page is unreadable; nothing for a page that reads.
  using Why = std::optional<PDFUnreadableReason>;
  struct Case {
    const char* name;
    pdf_internal::TimeLimits limits;
    Why text, drawing;
  };
  const std::vector<Case> cases = {
      {"no time for a page", {.page = milliseconds(0)}, PDFUnreadableReason::pageTime, PDFUnreadableReason::pageTime},
      // The drawn page shows no text: it is only drawn, and not read.
      {"no time for the document's texts", {.reading = milliseconds(0)}, PDFUnreadableReason::readingTime, {}},
      {"no time for the document's pictures", {.drawing = milliseconds(0)}, {}, PDFUnreadableReason::drawingTime},
      {"the limits of the build", {}, {}, {}},
  };
  // The same bytes are read under each case's limits; the other time limits are left unset in the
  // initializer.
  const std::vector<std::uint8_t> bytes = writePDF(doc);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pdf_internal::ScopedTimeLimitsForTesting limits(c.limits);
    const PDFDocumentModel model = PDFReader().read(bytes);
    ASSERT_EQ(model.pageCount(), 2);
    for (std::size_t i = 0; i < 2; ++i) {
      const PDFPageModel& page = model.pages[i];
      const Why& why = i == 0 ? c.text : c.drawing;
      EXPECT_EQ(page.unreadable, why.has_value()) << "page " << i + 1;
      if (why) {
        EXPECT_EQ(page.unreadableReason, *why) << "page " << i + 1;
      }
    }
    // The drawing synopsis is unknown when the drawn page ran out of drawing time, and "some"
    // otherwise.
    EXPECT_EQ(model.pages[1].synopsis.drawing,
              c.drawing ? PDFPageSynopsis::Drawing::unknown : PDFPageSynopsis::Drawing::some);
  }
}

TEST(PDFReaderTest, DamagedFilesFailCleanlyOrReadWhatIsThere) {
  const std::vector<std::uint8_t> good = writePDF(pdf_test::textDocument({"Alpha page", "Beta page", "Gamma page"}));
  // Every truncation either reads or fails as unreadable; nothing else escapes.
  for (std::size_t cut = 0; cut < good.size(); cut += 37) {
    const std::vector<std::uint8_t> truncated(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
    try {
      PDFReader().read(truncated);
    } catch (const DrevalonError& e) {
      EXPECT_EQ(std::string(e.what()), "Not a readable PDF");
    }
  }
  // A page tree whose node is its own kid.
  std::string loop =
      "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 2 >>\nendobj\n"
      "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources << /XObject << >> >> >>\nendobj\n"
      "trailer\n<< /Root 1 0 R >>\n%%EOF\n";
  // The self-referencing tree must neither hang nor throw, and must yield at most two pages.
  PDFDocumentModel model;
  EXPECT_NO_THROW(model = PDFReader().read(bytesOf(loop)));
  EXPECT_LE(model.pageCount(), 2);
  // A page count that the tree does not hold.
  std::string count = good.empty() ? "" : std::string(good.begin(), good.end());
  // Raising /Count to two billion must not create pages the tree does not hold: at most the three
  // real ones.
  const std::size_t at = count.find("/Count 3");
  ASSERT_NE(at, std::string::npos);
  count.replace(at, 8, "/Count 2000000000");
  EXPECT_NO_THROW(model = PDFReader().read(bytesOf(count)));
  EXPECT_LE(model.pageCount(), 3);
}

struct ExcerptCase {
  std::string name;
  std::string text;
  std::string expected;
};

class ExcerptTest : public ::testing::TestWithParam<ExcerptCase> {};

// Repeats a nine-letter word joined by single spaces and cuts the result to length. Nine words
// take 9 × 9 + 8 = 89 characters, so nineLetterWords(89) ends on a whole word.
std::string nineLetterWords(std::size_t length) {
  std::string s;
  while (s.size() < length) s += (s.empty() ? "" : " ") + std::string("abcdefghi");
  return s.substr(0, length);
}

TEST_P(ExcerptTest, CutsAtTheLastSpacePastHalfTheLimit) {
  // A 200-character run is cut at the last space before 90, giving the 89 characters of nine words
  // plus an ellipsis. With no space past half the limit (only one at 30), the cut falls at exactly
  // 90 characters. Exactly 90 characters takes no ellipsis. Whitespace is collapsed and trimmed.
  // Letters with combining accents count once each, so 91 give 90 plus an ellipsis.
  EXPECT_EQ(PDFPageSynopsis::excerptOf(GetParam().text, 90), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExcerptTest,
    ::testing::Values(
        ExcerptCase{"NineLetterWords", nineLetterWords(200), nineLetterWords(89) + "\u2026"},
        ExcerptCase{"OneLongWord", std::string(120, 'x'), std::string(90, 'x') + "\u2026"},
        ExcerptCase{"ExactlyTheLimit", std::string(90, 'y'), std::string(90, 'y')},
        ExcerptCase{"OnlyEarlySpace", std::string(30, 'a') + " " + std::string(100, 'b'),
                    std::string(30, 'a') + " " + std::string(59, 'b') + "\u2026"},
        ExcerptCase{"WhitespaceCollapsed", "  Hello\n\n\tworld  ", "Hello world"},
        ExcerptCase{"Empty", "", ""},
        ExcerptCase{"OnlySpaces", std::string(45, ' '), ""},
        ExcerptCase{"CombiningMarks", [] {
                      std::string s;
                      for (int i = 0; i < 91; ++i) s += "e\u0301";
                      return s;
                    }(),
                    [] {
                      std::string s;
                      for (int i = 0; i < 90; ++i) s += "e\u0301";
                      return s + "\u2026";
                    }()}),
    [](const ::testing::TestParamInfo<ExcerptCase>& info) { return info.param.name; });

TEST(PDFPageRendererTest, DrawsPagesFittedIntoBounds) {
  TestDocument doc = pdf_test::textDocument({"Rendered"});
  const std::vector<std::uint8_t> bytes = writePDF(doc);
  // The renderer opens the bytes itself and counts the document's one page.
  PDFPageRenderer renderer(bytes);
  EXPECT_EQ(renderer.pageCount(), 1);
  // Portrait pages are fitted by height: 612 × 792 scaled into 200 × 200 fills the height and
  // stays at most 200 wide.
  const QImage image = renderer.render(0, QSize(200, 200));
  ASSERT_FALSE(image.isNull());
  EXPECT_LE(image.width(), 200);
  EXPECT_EQ(image.height(), 200);
  // An index past the last page gives a null image. Bytes that are not a PDF throw from the
  // constructor.
  EXPECT_TRUE(renderer.render(1, QSize(200, 200)).isNull());
  EXPECT_THROW(PDFPageRenderer(bytesOf("not a pdf")), DrevalonError);
}

}  // namespace
}  // namespace drevalon

namespace drevalon {
namespace {

// The programs do not link poppler or qpdf: the reader opens drevalon_pdf_poppler.so beside them,
// and this test program reads its documents the same way.
TEST(PDFReaderBackendTest, DocumentsAreReadThroughTheBackendLibrary) {
  // The weak entry is null unless the backend's code is linked into this program.
  const bool linkedIn = drevalon_pdf_poppler_backend != nullptr;
  // Linking the backend's code in directly would bypass the loaded library this test checks.
  EXPECT_FALSE(linkedIn) << "the reader's poppler code is linked into the tests";
  std::string error;
  // Loads the backend library and returns its table, or null with a message in error. table() must
  // then return the same table.
  const pdf_backend::Table* table = pdf_backend::loadedTable(error);
  ASSERT_NE(table, nullptr) << error;
  EXPECT_EQ(pdf_backend::table(), table);

  TestDocument doc;
  doc.pages.push_back(TestPage{{"Only block"}});
  const std::vector<std::uint8_t> bytes = writePDF(doc);
  pdf_backend::Document* document = table->open(bytes.data(), bytes.size(), false);
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(table->pageCount(document), 1);
  pdf_backend::PageText page;
  // The page's text comes back as the block's text alone. Asking for index 1, past the only page,
  // reports missing.
  EXPECT_EQ(table->pageText(document, 0, pdf_backend::Hooks{}, page), pdf_backend::Status::ok);
  EXPECT_EQ(page.text, "Only block");
  EXPECT_EQ(table->pageText(document, 1, pdf_backend::Hooks{}, page), pdf_backend::Status::missing);
  pdf_backend::Hooks stopped;
  // A hook that always reports cancellation makes the text call return cancelled instead of the
  // text.
  stopped.cancelled = [](void*) { return true; };
  EXPECT_EQ(table->pageText(document, 0, stopped, page), pdf_backend::Status::cancelled);
  // The document from open is released through the table's close.
  table->close(document);

  // Bytes that are not a PDF open to null rather than throwing.
  EXPECT_EQ(table->open(reinterpret_cast<const std::uint8_t*>("no pdf"), 6, false), nullptr);
}

}  // namespace
}  // namespace drevalon

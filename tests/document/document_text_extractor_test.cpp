// Text extraction from PDF, .docx and text bytes, and hostile .docx files.
#include "document/document_text_extractor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/drevalon_error.h"
#include "document/docx_fixture.h"
#include "document/wordml_text_parser.h"
#include "pdf/pdf_test_writer.h"

namespace drevalon {
namespace {

using document_test::archive;
using document_test::docx;
using document_test::paragraph;
using document_test::wordDocument;
using Paragraphs = std::vector<std::string>;

// Copies the characters byte for byte, so escapes such as "\xE9" reach the extractor as single raw
// bytes rather than as UTF-8 sequences.
std::vector<std::uint8_t> bytesOf(std::string_view s) { return std::vector<std::uint8_t>(s.begin(), s.end()); }

// The reason text of the extraction's failure; "" when it succeeds.
std::string failure(const std::vector<std::uint8_t>& bytes, const UTType& type) {
  // Runs the extraction and throws its result away; only whether it throws, and with what, matters
  // here.
  try {
    DocumentTextExtractor::extract(bytes, type);
  } catch (const DrevalonError& e) {
    // Every refusal checked through this helper must be of the unreadable-item kind. A different
    // kind fails the test, but its message is still returned for the caller's comparison.
    EXPECT_EQ(e.kind(), DrevalonError::Kind::unreadableItem);
    return e.what();
  }
  // Reached only when extract returned normally, so a test that expects a message sees "" and
  // fails with a readable difference.
  return "";
}

ExtractedDocument fromDocx(const std::vector<std::uint8_t>& bytes) {
  return DocumentTextExtractor::extract(bytes, UTType::docx());
}

ExtractedDocument fromBody(const std::string& body) {
  // The archive holds only word/document.xml. WordprocessingML cases are therefore read without
  // the companion parts that docx() adds.
  return fromDocx(archive({{"word/document.xml", wordDocument(body)}}));
}

// ---- Types ---------------------------------------------------------------------------------------

TEST(DocumentTextExtractorTest, SupportsPDFTextAndDocxInThisOrder) {
  // docx() returns an optional type. It must be present and carry the WordprocessingML identifier.
  ASSERT_TRUE(DocumentTextExtractor::docx().has_value());
  EXPECT_EQ(DocumentTextExtractor::docx()->identifier(), "org.openxmlformats.wordprocessingml.document");
  // The order of supportedTypes is checked as well as its content: pdf, then text, then docx.
  EXPECT_EQ(DocumentTextExtractor::supportedTypes(), (std::vector<UTType>{UTType::pdf(), UTType::text(), UTType::docx()}));
}

TEST(DocumentTextExtractorTest, CanExtractPDFDocxAndEveryTextType) {
  // plainText, markdown, json and html are not in supportedTypes, yet each must be accepted. Text
  // types beyond the general text type therefore count too.
  for (const UTType& type : {UTType::pdf(), UTType::docx(), UTType::plainText(), UTType::markdown(), UTType::json(),
                             UTType::html()}) {
    EXPECT_TRUE(DocumentTextExtractor::canExtract(type)) << type.identifier();
  }
  // zip and xlsx use the same ZIP container as docx, yet both are refused. Acceptance goes by the
  // type given, not by the container.
  for (const UTType& type : {UTType::png(), UTType::zip(), UTType::xlsx(), UTType::data()}) {
    EXPECT_FALSE(DocumentTextExtractor::canExtract(type)) << type.identifier();
  }
}

TEST(DocumentTextExtractorTest, OtherTypesHaveNoExtractor) {
  // The message names the type's identifier; the bytes play no part for a type without an
  // extractor.
  EXPECT_EQ(failure(bytesOf("\x89PNG"), UTType::png()), "No text extractor for public.png");
  EXPECT_EQ(failure(bytesOf("PK"), UTType::xlsx()), "No text extractor for org.openxmlformats.spreadsheetml.sheet");
}

// ---- PDF -------------------------------------------------------------------------------------------

TEST(DocumentTextExtractorTest, PDFGivesEachPagesParagraphsInOrder) {
  pdf_test::TestDocument doc;
  doc.pages.push_back(pdf_test::TestPage{{"First page first block", "First page\nsecond block"}});
  doc.pages.push_back(pdf_test::TestPage{{"Second page"}});
  // The empty third page adds no paragraph but still counts, so pageCount is 3 while only three
  // paragraphs come from two pages.
  doc.pages.push_back(pdf_test::TestPage{});
  const ExtractedDocument extracted = DocumentTextExtractor::extract(pdf_test::writePDF(doc), UTType::pdf());
  // The line feed inside the second block stays within that paragraph instead of splitting it.
  EXPECT_EQ(extracted.paragraphs, (Paragraphs{"First page first block", "First page\nsecond block", "Second page"}));
  EXPECT_EQ(extracted.pageCount, 3);
  EXPECT_EQ(extracted.tableRowCount, 0);
}

TEST(DocumentTextExtractorTest, PDFWithoutTextIsEmptyNotAFailure) {
  pdf_test::TestDocument doc;
  doc.pages.push_back(pdf_test::TestPage{});
  // A page holding only an image yields no text. isEmpty is true while pageCount still reports 1,
  // so an image-only PDF is told apart from a failure.
  doc.pages.back().images = 1;
  const ExtractedDocument extracted = DocumentTextExtractor::extract(pdf_test::writePDF(doc), UTType::pdf());
  EXPECT_TRUE(extracted.isEmpty());
  EXPECT_EQ(extracted.pageCount, 1);
}

TEST(DocumentTextExtractorTest, BrokenPDFGivesTheReadersError) {
  // The bytes begin like a PDF but hold nothing more; the PDF reader's message comes through
  // unchanged as the failure text.
  EXPECT_EQ(failure(bytesOf("%PDF-1.4 nothing else"), UTType::pdf()), "Not a readable PDF");
}

// ---- Plain text -------------------------------------------------------------------------------------

struct DecodeCase {
  const char* name;
  std::string bytes;
  std::string expected;
};

class TextDecoding : public ::testing::TestWithParam<DecodeCase> {};

// decodeText takes UTF-8 first, UTF-16 only when a byte-order mark opens the bytes, and otherwise
// ISO Latin 1, which maps any byte to a character.
TEST_P(TextDecoding, TriesUTF8ThenMarkedUTF16ThenLatin1) {
  const std::vector<std::uint8_t> bytes = bytesOf(GetParam().bytes);
  EXPECT_EQ(DocumentTextExtractor::decodeText(bytes), GetParam().expected);
}

// Worked cases: FE FF then D8 3D DE 00 is big-endian UTF-16 with the surrogate pair D83D DE00,
// giving U+1F600. FF FE then 00 D8 is a little-endian mark followed by the lone high surrogate
// D800, so UTF-16 fails and the four bytes become U+00FF U+00FE U+0000 U+00D8.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextDecoding,
    ::testing::Values(DecodeCase{"UTF8", "caf\xC3\xA9", "caf\u00E9"},
                      DecodeCase{"UTF8ByteOrderMarkDropped", "\xEF\xBB\xBFok", "ok"},
                      DecodeCase{"UTF16LittleEndian", std::string("\xFF\xFEh\0i\0", 6), "hi"},
                      DecodeCase{"UTF16BigEndianWithSurrogatePair", std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6), "\U0001F600"},
                      // An unpaired surrogate is no UTF-16: ISO Latin 1 takes the bytes.
                      DecodeCase{"UTF16UnpairedSurrogateFallsToLatin1", std::string("\xFF\xFE\x00\xD8", 4),
                                 std::string("\u00FF\u00FE") + std::string(1, '\0') + "\u00D8"},
                      // Without a byte-order mark even-length bytes are not taken for UTF-16.
                      DecodeCase{"UnmarkedBytesAreLatin1", "caf\xE9 \xE0 la", "caf\u00E9 \u00E0 la"}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

TEST(DocumentTextExtractorTest, TextIsCutIntoParagraphsAtBlankLines) {
  const ExtractedDocument extracted =
      DocumentTextExtractor::extract(bytesOf("First line\nsame paragraph\n\n  \nSecond \xE9t\xE9.\n"), UTType::plainText());
  EXPECT_EQ(extracted.paragraphs, (Paragraphs{"First line\nsame paragraph", "Second \u00E9t\u00E9."}));
  // Plain text has no pages, so pageCount is absent rather than 0.
  EXPECT_FALSE(extracted.pageCount.has_value());
  EXPECT_EQ(extracted.tableRowCount, 0);
  // Empty bytes give an empty document, not a failure.
  EXPECT_TRUE(DocumentTextExtractor::extract({}, UTType::plainText()).isEmpty());
}

// ---- .docx: the document part ----------------------------------------------------------------------

TEST(DocumentTextExtractorTest, DocxReadsTheMainPartOnly) {
  // docx() also writes word/styles.xml with its own paragraph; "style text" missing from the
  // result shows that only the main part is read. The "&amp;" reference comes out as "&".
  const ExtractedDocument extracted = fromDocx(docx({paragraph("Hello world."), paragraph("Second &amp; last.")}));
  EXPECT_EQ(extracted.paragraphs, (Paragraphs{"Hello world.", "Second & last."}));
  EXPECT_FALSE(extracted.pageCount.has_value());
  EXPECT_EQ(extracted.tableRowCount, 0);
}

TEST(DocumentTextExtractorTest, WithoutTheMainPartTheFirstDocumentXmlInArchiveOrderIsRead) {
  // There is no word/document.xml. "custom/document.xml" comes before "other/document.xml" in the
  // archive, so only its paragraph is read.
  const ExtractedDocument extracted = fromDocx(archive({{"docProps/app.xml", "<x/>"},
                                                        {"custom/document.xml", wordDocument(paragraph("Custom."))},
                                                        {"other/document.xml", wordDocument(paragraph("Other."))}}));
  EXPECT_EQ(extracted.paragraphs, Paragraphs{"Custom."});
}

TEST(DocumentTextExtractorTest, TheMainPartWinsOverEarlierLookalikes) {
  // The lookalike comes first in the archive, yet word/document.xml is the part that is read.
  const ExtractedDocument extracted = fromDocx(archive({{"custom/document.xml", wordDocument(paragraph("Custom."))},
                                                        {"word/document.xml", wordDocument(paragraph("Main."))}}));
  EXPECT_EQ(extracted.paragraphs, Paragraphs{"Main."});
}

TEST(DocumentTextExtractorTest, MissingDocumentPartFails) {
  // Neither word/styles.xml nor a name that only begins with "word/document.xml" counts as the
  // document part.
  EXPECT_EQ(failure(archive({{"word/styles.xml", "<x/>"}, {"word/document.xml.rels", "<x/>"}}), UTType::docx()),
            "No document part inside the .docx");
}

TEST(DocumentTextExtractorTest, NotAZipGivesTheArchiveReadersError) {
  // Plain bytes given as .docx fail in the archive reader; its message comes back under the .docx
  // wording.
  EXPECT_EQ(failure(bytesOf("This is plain text renamed to .docx, long enough to look for a directory."),
                    UTType::docx()),
            "The .docx document is not a ZIP archive");
}

TEST(DocumentTextExtractorTest, DamagedPartGivesTheArchiveReadersError) {
  test_zip::Writer writer;
  // The entry's stored CRC is set to a value that does not match its content, so reading it fails
  // and the message names the entry.
  writer.add("word/document.xml", wordDocument(paragraph("x")), {.deflate = true, .crc = 0x12345678u});
  EXPECT_EQ(failure(writer.finish(), UTType::docx()), "The .docx document: word/document.xml fails its CRC-32 check");
}

// ---- .docx: WordprocessingML events ----------------------------------------------------------------

struct BodyCase {
  const char* name;
  std::string body;
  Paragraphs expected;
};

class WordMLBodies : public ::testing::TestWithParam<BodyCase> {};

// Only paragraphs are compared; each body is wrapped alone in a main part by fromBody.
TEST_P(WordMLBodies, GiveTheirParagraphs) { EXPECT_EQ(fromBody(GetParam().body).paragraphs, GetParam().expected); }

// Worked cases: w:br and w:cr each become one space while w:tab becomes a tab. Runs join with
// nothing between them. Text that is only spaces, or spaces around a no-break space, trims to
// nothing or to "x". In NamesAreCaseSensitive, w:P and w:T are not p and t, so no paragraph
// survives.
INSTANTIATE_TEST_SUITE_P(
    Cases, WordMLBodies,
    ::testing::Values(
        BodyCase{"TabBetweenRuns", "<w:p><w:r><w:t>a</w:t><w:tab/><w:t>b</w:t></w:r></w:p>", {"a\tb"}},
        BodyCase{"BreakBetweenRuns", "<w:p><w:r><w:t>a</w:t></w:r><w:r><w:br/><w:t>b</w:t></w:r></w:p>", {"a b"}},
        BodyCase{"CarriageReturnElement", "<w:p><w:r><w:t>a</w:t><w:cr/><w:t>b</w:t></w:r></w:p>", {"a b"}},
        BodyCase{"RunsJoinWithoutSpace", "<w:p><w:r><w:t>Hel</w:t></w:r><w:r><w:t>lo</w:t></w:r></w:p>", {"Hello"}},
        BodyCase{"SpacesOnlyGiveNoParagraph", "<w:p><w:r><w:t xml:space=\"preserve\">   </w:t></w:r></w:p>", {}},
        BodyCase{"ParagraphTrimmed", "<w:p><w:r><w:t xml:space=\"preserve\">  x\u00A0 </w:t></w:r></w:p>", {"x"}},
        BodyCase{"InstructionAndDeletedTextIgnored",
                 "<w:p><w:r><w:instrText>PAGE</w:instrText></w:r><w:del><w:r><w:delText>old</w:delText></w:r></w:del>"
                 "<w:r><w:t>new</w:t></w:r></w:p>",
                 {"new"}},
        BodyCase{"AnyPrefixCounts", "<p><r><x:t>plain</x:t></r></p><a:b:p><t>deep</t></a:b:p>", {"plain", "deep"}},
        BodyCase{"NamesAreCaseSensitive", "<w:P><w:T>no</w:T></w:P><w:p><w:T>x</w:T></w:p>", {}},
        BodyCase{"CDATAInsideARun", "<w:p><w:r><w:t><![CDATA[<kept>]]></w:t></w:r></w:p>", {"<kept>"}}),
    [](const ::testing::TestParamInfo<BodyCase>& info) { return std::string(info.param.name); });

TEST(DocumentTextExtractorTest, TableRowsAreCountedAndCellsAreParagraphs) {
  std::string table = "<w:tbl>";
  for (const char* row : {"one", "", "three"}) {
    // Each row has two cells; the second holds the first cell's text followed by "!".
    table += "<w:tr><w:tc>" + paragraph(row) + "</w:tc><w:tc>" + paragraph(std::string(row) + "!") + "</w:tc></w:tr>";
  }
  table += "</w:tbl>";
  const ExtractedDocument extracted = fromBody(table);
  EXPECT_EQ(extracted.tableRowCount, 3);
  // The middle row's first cell is empty and gives no paragraph, while its second cell gives "!".
  // Three rows thus yield five paragraphs, while tableRowCount counts all three rows.
  EXPECT_EQ(extracted.paragraphs, (Paragraphs{"one", "one!", "!", "three", "three!"}));
}

TEST(WordMLTextParserTest, LocalNameIsTheLastNonEmptyPiece) {
  EXPECT_EQ(WordMLTextParser::localName("w:t"), "t");
  EXPECT_EQ(WordMLTextParser::localName("p"), "p");
  EXPECT_EQ(WordMLTextParser::localName("a:b:tab"), "tab");
  // The piece after the colon is empty, so the last non-empty piece, "w", is returned.
  EXPECT_EQ(WordMLTextParser::localName("w:"), "w");
  // With no non-empty piece at all, the name comes back unchanged.
  EXPECT_EQ(WordMLTextParser::localName(":"), ":");
  EXPECT_EQ(WordMLTextParser::localName(""), "");
}

// ---- .docx: bad input ------------------------------------------------------------------------------

TEST(DocumentTextExtractorBadInputTest, PartCutOffInsideAnElementIsNotValidXML) {
  const std::string part = wordDocument(paragraph("Complete.") + paragraph("Cut"));
  // Dropping the last 40 characters cuts into the closing tags, so elements are left open at the
  // end of the part.
  EXPECT_EQ(failure(archive({{"word/document.xml", part.substr(0, part.size() - 40)}}), UTType::docx()),
            "The .docx document part is not valid XML");
}

TEST(DocumentTextExtractorBadInputTest, BrokenXMLIsNotValidXML) {
  EXPECT_EQ(failure(archive({{"word/document.xml", "<w:document><w:p></w:document>"}}), UTType::docx()),
            "The .docx document part is not valid XML");
  // An empty part is refused as invalid XML as well, not read as an empty document.
  EXPECT_EQ(failure(archive({{"word/document.xml", ""}}), UTType::docx()), "The .docx document part is not valid XML");
}

TEST(DocumentTextExtractorBadInputTest, EntityDeclarationsAreRefused) {
  // Builds nested entity declarations: lol1 to lol9 each refer ten times to the one before. &lol9;
  // would expand to 10^9 copies of "lol", which is 3×10^9 characters.
  std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE w:document [\n<!ENTITY lol0 \"lol\">\n";
  for (int i = 1; i < 10; ++i) {
    laughs += "<!ENTITY lol" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) laughs += "&lol" + std::to_string(i - 1) + ";";
    laughs += "\">\n";
  }
  laughs += "]>\n<w:document><w:body><w:p><w:r><w:t>&lol9;</w:t></w:r></w:p></w:body></w:document>";
  // The refusal message is the extractor's own kEntityDeclared constant, compared as a string.
  EXPECT_EQ(failure(archive({{"word/document.xml", laughs}}), UTType::docx()), DocumentTextExtractor::kEntityDeclared);

  // Even a single harmless-looking declaration: WordprocessingML never declares entities.
  const std::string one = "<!DOCTYPE d [<!ENTITY e \"x\">]><d><p><t>&e;</t></p></d>";
  EXPECT_EQ(failure(archive({{"word/document.xml", one}}), UTType::docx()), DocumentTextExtractor::kEntityDeclared);
}

TEST(DocumentTextExtractorBadInputTest, ExternalEntitiesAreNeverLoaded) {
  // The DOCTYPE names an external subset, and "ext" is declared nowhere in the part itself.
  const std::string part =
      "<!DOCTYPE d SYSTEM \"file:///etc/passwd\"><d><p><t>before</t></p><p><t>&ext;</t></p></d>";
  // The external subset is not read, so the reference is skipped: nothing from outside the part.
  EXPECT_EQ(fromDocx(archive({{"word/document.xml", part}})).paragraphs, Paragraphs{"before"});
}

TEST(DocumentTextExtractorBadInputTest, DeepNestingIsReadWithoutRecursion) {
  // 100000 nested w:sdt wrappers. A reader recursing once per element would need that many stack
  // frames, yet the one paragraph inside must still be found.
  constexpr int kDepth = 100000;
  std::string body;
  body.reserve(kDepth * 12 + 64);
  for (int i = 0; i < kDepth; ++i) body += "<w:sdt>";
  body += paragraph("Deep inside.");
  for (int i = 0; i < kDepth; ++i) body += "</w:sdt>";
  const ExtractedDocument extracted = fromBody(body);
  EXPECT_EQ(extracted.paragraphs, Paragraphs{"Deep inside."});
}

TEST(DocumentTextExtractorBadInputTest, DeclaredSizeOverTheCapIsRefusedBeforeInflating) {
  test_zip::Writer writer;
  // A ZIP64 entry declaring 4 GiB for a few bytes of data.
  writer.add("word/document.xml", wordDocument(paragraph("x")),
             {.deflate = true, .declaredSize = std::uint64_t{4} << 30, .zip64 = true});
  // The declared size alone is over the cap, so the refusal names the size limit rather than a
  // data error.
  EXPECT_EQ(failure(writer.finish(), UTType::docx()),
            "The .docx document: word/document.xml is larger than the limit for reading it");
}

TEST(DocumentTextExtractorBadInputTest, BombThatUnderstatesItsSizeStopsWhileInflating) {
  // 64 MiB of zeros deflate to about 64 KiB; the entry claims 1000 bytes.
  test_zip::Writer writer;
  writer.add("word/document.xml", std::string(std::size_t{64} << 20, '\0'),
             {.deflate = true, .level = 9, .declaredSize = 1000});
  const std::vector<std::uint8_t> bytes = writer.finish();
  // The whole archive is under 1 MiB (1 << 20), while the entry inflates to 64 MiB.
  EXPECT_LT(bytes.size(), std::size_t{1} << 20);
  // Inflation stops once the output passes the declared 1000 bytes, and reports too much data
  // instead of producing all 64 MiB.
  EXPECT_EQ(failure(bytes, UTType::docx()), "The .docx document: word/document.xml holds more data than it declares");
}

}  // namespace
}  // namespace drevalon

// The document comparator, its rules and its module, on real file pairs through a CompareService.
#include "document/document_comparator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_module.h"
#include "core/compare_service.h"
#include "core/localization.h"
#include "document/docx_fixture.h"
#include "document/document_change.h"
#include "document/document_module.h"
#include "document/document_rules.h"
#include "pdf/internal/pdf_time_limits.h"
#include "pdf/pdf_module.h"
#include "pdf/pdf_reader.h"
#include "document/document_text_extractor.h"
#include "pdf/pdf_hostile_fixtures.h"
#include "pdf/pdf_test_writer.h"
#include "test_support/temp_dir.h"
#include "text/text_change.h"
#include "text/text_diff.h"
#include "text/text_module.h"

namespace drevalon {
namespace {

using document_test::docx;
using document_test::paragraph;
using Kinds = std::vector<std::string>;

// Raw kind IDs in change order, so tests compare whole sequences including repeats.
Kinds kindsOf(const std::vector<AnyChange>& changes) {
  Kinds out;
  for (const AnyChange& c : changes) out.push_back(c.kind().rawValue());
  return out;
}

// A one-byte in-memory item with the given type, so a comparator's confidence can depend only on
// the declared type.
ComparisonItem itemOfType(const UTType& type) {
  return ComparisonItem(UUID::random(), ComparisonItem::Source::inMemory({'x'}, "x"), type, "x");
}

std::vector<std::uint8_t> pdfOf(std::vector<pdf_test::TestPage> pages) {
  pdf_test::TestDocument doc;
  doc.pages = std::move(pages);
  return pdf_test::writePDF(doc);
}

class DocumentComparatorTest : public ::testing::Test {
 protected:
  void SetUp() override { DrevalonLocale::setCurrent(Locale("en")); }
  void TearDown() override { DrevalonLocale::resetForTesting(); }

  // Writes the bytes in binary mode. Reusing a name overwrites the file.
  std::filesystem::path file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const auto path = dir.path() / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  std::filesystem::path file(const std::string& name, const std::string& text) {
    return file(name, std::vector<std::uint8_t>(text.begin(), text.end()));
  }

  // The modules that claim PDF, text and ZIP files, in the engine's order.
  static CompareService service() {
    // Text, PDF and archive modules are registered before the document module, so same-format
    // pairs still reach their own comparators.
    ComparatorRegistry registry;
    ExplanationRuleBook rules = ExplanationRuleBook::core();
    TextModule::registerInto(registry, rules);
    PDFModule::registerInto(registry, rules);
    ArchiveModule::registerInto(registry, rules);
    DocumentModule::registerInto(registry, rules);
    return CompareService(std::move(registry), std::move(rules), std::make_shared<ComparisonCache>(1 << 20));
  }

  // Stage keys of the progress events in order, change kinds of each partial batch, the final
  // verdict, and the error text if the stream threw.
  struct Run {
    std::vector<std::string> progressKeys;
    std::vector<Kinds> partials;
    std::optional<Verdict> verdict;
    std::optional<std::string> error;
  };

  static Run run(const std::filesystem::path& a, const std::filesystem::path& b) {
    Run r;
    const CompareService svc = service();  // outlives the stream, whose worker uses it
    auto stream = svc.compare(ComparisonItem::fromURL(a), ComparisonItem::fromURL(b), ComparisonOptions{});
    try {
      while (auto event = stream.next()) {
        if (event->progress()) {
          r.progressKeys.push_back(event->progress()->stage.key);
          // No progress event may carry a fraction.
          EXPECT_FALSE(event->progress()->fraction);
        }
        if (event->partialChanges()) r.partials.push_back(kindsOf(*event->partialChanges()));
        if (event->verdict()) r.verdict = *event->verdict();
      }
    } catch (const std::exception& e) {
      r.error = e.what();
    }
    return r;
  }

  test_support::TempDir dir;
};

// The change list expected when the text matches across formats: only the format-bridged record.
const Kinds kBridgedOnly{"document.formatBridged"};

// ---- Registration and choice -----------------------------------------------------------------------

TEST_F(DocumentComparatorTest, ModuleRegistersTheComparatorThenItsRulesThenTheTextRules) {
  ComparatorRegistry registry;
  ExplanationRuleBook rules = ExplanationRuleBook::core();
  // Counted before registration, so the pack-size check below follows the core book's number of
  // universal rules.
  const std::size_t universal = rules.universal().size();
  DocumentModule::registerInto(registry, rules);

  // The module adds exactly one comparator even though it also adds text rules.
  ASSERT_EQ(registry.comparators().size(), 1u);
  const ComparatorPtr& comparator = registry.comparators()[0];
  EXPECT_NE(dynamic_cast<const DocumentComparator*>(comparator.get()), nullptr);
  EXPECT_EQ(comparator->id().rawValue(), "document");
  EXPECT_EQ(DocumentComparator::staticID().rawValue(), "document");
  EXPECT_EQ(comparator->priority(), -10);
  EXPECT_EQ(comparator->supportedTypes(), (std::vector<UTType>{UTType::pdf(), UTType::text(), UTType::docx()}));

  // The document pack lists its five rules first, followed by the universal ones.
  const std::vector<RulePtr> pack = rules.rules(ComparatorID("document"));
  ASSERT_EQ(pack.size(), 5 + universal);
  Kinds ids;
  // The two document rules come before the three text rules.
  for (std::size_t i = 0; i < 5; ++i) ids.push_back(pack[i]->id().rawValue());
  EXPECT_EQ(ids, (Kinds{"document.sameTextDifferentFormat", "document.textUnavailable", "text.whitespaceOnly",
                        "text.encodingOnly", "text.paragraphStory"}));
}

TEST_F(DocumentComparatorTest, AnswersOnlyForTwoDifferentExtractableTypes) {
  const DocumentComparator comparator;
  const struct {
    UTType a, b;
    MatchConfidence expected;
  } cases[] = {
      {UTType::pdf(), UTType::docx(), MatchConfidence::generic},
      {UTType::docx(), UTType::plainText(), MatchConfidence::generic},
      {UTType::plainText(), UTType::pdf(), MatchConfidence::generic},
      {UTType::markdown(), UTType::plainText(), MatchConfidence::generic},
      {UTType::pdf(), UTType::pdf(), MatchConfidence::no},
      {UTType::plainText(), UTType::plainText(), MatchConfidence::no},
      {UTType::docx(), UTType::docx(), MatchConfidence::no},
      {UTType::pdf(), UTType::png(), MatchConfidence::no},
      {UTType::zip(), UTType::plainText(), MatchConfidence::no},
  };
  // Only two different types from the extractable set answer generic. Markdown and plain text
  // count as different types; identical types, PNG and ZIP answer no.
  for (const auto& c : cases) {
    EXPECT_EQ(comparator.confidence(ComparisonPair(itemOfType(c.a), itemOfType(c.b))), c.expected)
        << c.a.identifier() << " / " << c.b.identifier();
  }
}

TEST_F(DocumentComparatorTest, RegistryChoosesItOnlyAcrossFormats) {
  const CompareService svc = service();
  const struct {
    std::string a, b, expected;
  } cases[] = {
      {"a.pdf", "b.docx", "document"}, {"a.docx", "b.txt", "document"}, {"a.txt", "b.pdf", "document"},
      {"a.pdf", "b.pdf", "pdf"},       {"a.txt", "b.txt", "text"},      {"a.docx", "b.docx", "archive"},
  };
  // Files are chosen by extension alone, since their one-byte contents are not valid documents.
  // Two .docx files go to the archive comparator because the document comparator only answers
  // across formats.
  for (const auto& c : cases) {
    const ComparisonPair pair(ComparisonItem::fromURL(file(c.a, "x")), ComparisonItem::fromURL(file(c.b, "y")));
    EXPECT_EQ(svc.registry().comparator(pair)->id().rawValue(), c.expected) << c.a << " / " << c.b;
  }
}

// ---- Comparisons -----------------------------------------------------------------------------------

TEST_F(DocumentComparatorTest, SameSentencesInPDFAndDocxReadIdentically) {
  // The PDF breaks lines inside sentences and hyphenates "exam-" / "ple"; the .docx keeps long paragraphs.
  const auto pdf = file("report.pdf", pdfOf({pdf_test::TestPage{{"The quick brown fox jumps over the lazy dog. This is an exam-\n"
                                                                 "ple of a sentence broken across",
                                                                 "lines. A second page follows."}},
                                             pdf_test::TestPage{{"It ends here."}}}));
  // The .docx groups the four sentences into two paragraphs at different points than the PDF's
  // lines and pages.
  const auto word = file("report.docx", docx({paragraph("The quick brown fox jumps over the lazy dog. This is an example "
                                                        "of a sentence broken across lines."),
                                              paragraph("A second page follows. It ends here.")}));
  const Run r = run(pdf, word);
  ASSERT_FALSE(r.error) << *r.error;
  ASSERT_TRUE(r.verdict);
  EXPECT_EQ(kindsOf(r.verdict->result.changes), kBridgedOnly);
  EXPECT_EQ(r.verdict->headline.key, "document.verdict.sameText");
  EXPECT_EQ(drevalonLocalized(r.verdict->headline),
            "Same text, different formats \u2014 PDF document and Word document read identically.");
  EXPECT_EQ(r.verdict->confidence, Confidence::certain);
  ASSERT_EQ(r.verdict->reasoning.size(), 1u);
  EXPECT_EQ(drevalonLocalized(r.verdict->reasoning[0]),
            "The format changed from PDF document to Word document; the text was compared instead of the bytes.");
  // Extraction is reported before comparison, each stage once.
  EXPECT_EQ(r.progressKeys, (Kinds{"document.progress.extracting", "document.progress.comparing"}));
  // A single partial batch arrives, holding only the bridge record.
  EXPECT_EQ(r.partials, std::vector<Kinds>{kBridgedOnly});
  EXPECT_EQ(r.verdict->result.comparatorID.rawValue(), "document");
  // The result is not marked identical, because it carries the bridge change.
  EXPECT_FALSE(r.verdict->result.identical);
  EXPECT_FALSE(r.verdict->result.truncated);
  const auto* payload = r.verdict->result.payloadAs<TextDiffPayload>();
  ASSERT_NE(payload, nullptr);
  EXPECT_EQ(payload->blocks.size(), 4u);  // the four sentences, all unchanged
}

TEST_F(DocumentComparatorTest, EditedSentenceGivesTheTextChangesAfterTheBridge) {
  const auto word = file("letter.docx", docx({paragraph("Dear team. The meeting is on Monday. Bring your notes.")}));
  // Monday becomes Tuesday, and the plain text splits the same three sentences across lines and a
  // blank line.
  const auto text = file("letter.txt", std::string("Dear team.\nThe meeting is on Tuesday.\n\nBring your notes.\n"));
  const Run r = run(word, text);
  ASSERT_FALSE(r.error) << *r.error;
  ASSERT_TRUE(r.verdict);
  EXPECT_EQ(kindsOf(r.verdict->result.changes), (Kinds{"document.formatBridged", "text.paragraphModified"}));
  EXPECT_EQ(r.verdict->headline.key, "text.verdict.paragraphStory");
  const auto* payload = r.verdict->result.payloadAs<TextDiffPayload>();
  ASSERT_NE(payload, nullptr);
  // Three blocks, one per sentence. The middle one is modified and carries word-level operations.
  ASSERT_EQ(payload->blocks.size(), 3u);
  const auto* edit = std::get_if<TextDiffPayload::Modified>(&payload->blocks[1]);
  ASSERT_NE(edit, nullptr);
  EXPECT_FALSE(edit->wordOps.empty());
  // The partial batch still holds only the bridge record, while the text changes appear in the
  // verdict.
  EXPECT_EQ(r.partials, std::vector<Kinds>{kBridgedOnly});
}

TEST_F(DocumentComparatorTest, NoTextOnEitherSideIsTextUnavailable) {
  pdf_test::TestPage scanned;
  // A page holding one image and no text.
  scanned.images = 1;
  const auto pdf = file("scan.pdf", pdfOf({scanned}));
  // One paragraph with only properties and one holding only a drawing, so neither yields text.
  const auto word = file("empty.docx", docx({"<w:p><w:pPr/></w:p>", "<w:p><w:r><w:drawing/></w:r></w:p>"}));
  const Run r = run(pdf, word);
  ASSERT_FALSE(r.error) << *r.error;
  ASSERT_TRUE(r.verdict);
  EXPECT_EQ(kindsOf(r.verdict->result.changes), (Kinds{"document.formatBridged", "document.textUnavailable"}));
  // No text diff payload is attached when there is no text to compare.
  EXPECT_EQ(r.verdict->result.payload, nullptr);
  EXPECT_EQ(r.verdict->headline.key, "document.verdict.textUnavailable");
  EXPECT_EQ(r.verdict->confidence, Confidence::possible);
  // The comparing stage is never reported.
  EXPECT_EQ(r.progressKeys, Kinds{"document.progress.extracting"});
  // Two reasons are expected, the second being the text-unavailable one.
  ASSERT_EQ(r.verdict->reasoning.size(), 2u);
  EXPECT_EQ(drevalonLocalized(r.verdict->reasoning[1]),
            "Neither document yielded any text, so their contents could not be compared.");
}

TEST_F(DocumentComparatorTest, TextOnOneSideOnlyComesOutAsAddedSentences) {
  // An empty file on one side still takes the text path: each PDF sentence becomes an added
  // paragraph instead of the text-unavailable outcome.
  const auto empty = file("empty.txt", std::string());
  const auto pdf = file("two.pdf", pdfOf({pdf_test::TestPage{{"First sentence here. Second sentence here."}}}));
  const Run r = run(empty, pdf);
  ASSERT_FALSE(r.error) << *r.error;
  ASSERT_TRUE(r.verdict);
  EXPECT_EQ(kindsOf(r.verdict->result.changes),
            (Kinds{"document.formatBridged", "text.paragraphAdded", "text.paragraphAdded"}));
  EXPECT_NE(r.verdict->result.payloadAs<TextDiffPayload>(), nullptr);
  EXPECT_EQ(r.verdict->headline.key, "text.verdict.paragraphStory");
  EXPECT_EQ(drevalonLocalized(r.verdict->headline), "Text changed: 2 paragraph(s) added.");
}

TEST_F(DocumentComparatorTest, SpacingAndSoftHyphensDoNotCountButLetterCaseDoes) {
  // U+00AD, a soft hyphen, sits inside "wellknown".
  const auto word = file("a.docx", docx({paragraph("A well\u00ADknown fact. Another one.")}));
  // The plain text drops the soft hyphen and puts a blank line between the sentences, and both
  // sides still read the same.
  const Run same = run(word, file("a.txt", std::string("A wellknown fact.\n\nAnother one.")));
  ASSERT_TRUE(same.verdict) << same.error.value_or("");
  EXPECT_EQ(kindsOf(same.verdict->result.changes), kBridgedOnly);

  // The soft hyphen is kept, but "One" is capitalized, which gives a modified paragraph.
  const Run cased = run(word, file("b.txt", std::string("A well\u00ADknown fact. Another One.")));
  ASSERT_TRUE(cased.verdict) << cased.error.value_or("");
  EXPECT_EQ(kindsOf(cased.verdict->result.changes), (Kinds{"document.formatBridged", "text.paragraphModified"}));
}

TEST_F(DocumentComparatorTest, FailuresNameTheFileAndItsSide) {
  const auto text = file("notes.txt", std::string("Some text."));
  // Encrypted with a user password and an owner password.
  const auto locked = file("locked.pdf", pdf_test::encryptPDF(pdfOf({pdf_test::TestPage{{"Secret text."}}}), "user",
                                                             "owner"));
  const auto hostile = file("hostile.pdf", pdf_hostile::onePage(pdf_hostile::savedStates(5000)));
  // Only a header line, with nothing after it.
  const auto broken = file("broken.pdf", std::string("%PDF-1.4\nnothing else"));
  // The paragraph and body elements are never closed.
  const auto badXML = file("bad.docx", docx({"<w:document><w:body><w:p>"}));
  // The document part declares an internal entity in a DOCTYPE.
  const auto entity = file("entity.docx", document_test::archive({{"word/document.xml",
                                                                     "<!DOCTYPE d [<!ENTITY e \"x\">]><d><p><t>&e;</t></p></d>"}}));
  struct Case {
    std::filesystem::path a, b;
    std::string error;
  };
  const std::vector<Case> cases = {
      // A locked PDF is not a PDF without text: its text is unknown.
      {text, locked, "The After file \u201clocked.pdf\u201d is password-protected, so its text cannot be read."},
      {locked, text, "The Before file \u201clocked.pdf\u201d is password-protected, so its text cannot be read."},
      {text, hostile,
       "Some pages of the After file \u201chostile.pdf\u201d could not be read (they ask for more work than a page "
       "may take), so its text was not compared."},
      {broken, text, "The Before file \u201cbroken.pdf\u201d is not a readable PDF."},
      {text, badXML, "The document part of the After file \u201cbad.docx\u201d is not valid XML."},
      {entity, text,
       "The document part of the Before file \u201centity.docx\u201d declares an XML entity. Entity declarations are "
       "refused, so that a small file cannot expand into a huge one."},
  };
  // No case may yield a verdict. The message is compared exactly, including the curly quotes
  // around the file name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const Run r = run(c.a, c.b);
    EXPECT_FALSE(r.verdict);
    EXPECT_EQ(r.error, c.error);
  }
}

TEST_F(DocumentComparatorTest, APDFOutOfItsTimeSaysSoNamingTheFileItsSideAndTheLimit) {
  using std::chrono::milliseconds;
  const auto text = file("notes.txt", std::string("Some text."));
  const auto pdf = file("ops.pdf", pdfOf({pdf_test::TestPage{{"Some text."}}}));
  const auto hostile = file("hostile.pdf", pdf_hostile::onePage(pdf_hostile::savedStates(5000)));
  const auto broken = file("broken.pdf", std::string("%PDF-1.4\nnothing else"));
  // The limit is rounded up to whole seconds for the message; a 1500 ms limit, for example, would
  // read "2".
  const std::string opening = std::to_string(std::chrono::ceil<std::chrono::seconds>(PDFReader::kOpeningLimit).count());
  struct Case {
    pdf_internal::TimeLimits limits;
    std::filesystem::path a, b;
    std::string error;
  };
  // A zero opening limit makes opening time out. A zero page limit makes every page time out, yet
  // the hostile file still reports its work error, and the broken file under default limits is a
  // parse failure, not a timeout.
  const std::vector<Case> cases = {
      {{.opening = milliseconds(0)}, pdf, text,
       "The Before file \u201cops.pdf\u201d could not be opened within " + opening + " seconds."},
      {{.opening = milliseconds(0)}, text, pdf,
       "The After file \u201cops.pdf\u201d could not be opened within " + opening + " seconds."},
      {{}, text, broken, "The After file \u201cbroken.pdf\u201d is not a readable PDF."},
      {{.page = milliseconds(0)}, text, pdf,
       "Some pages of the After file \u201cops.pdf\u201d could not be read within the time they may take, so its "
       "text was not compared."},
      {{.page = milliseconds(0)}, hostile, text,
       "Some pages of the Before file \u201chostile.pdf\u201d could not be read (they ask for more work than a page "
       "may take), so its text was not compared."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // The limits hold only for this iteration and are restored when the guard leaves scope.
    pdf_internal::ScopedTimeLimitsForTesting limits(c.limits);
    const Run r = run(c.a, c.b);
    EXPECT_FALSE(r.verdict);
    EXPECT_EQ(r.error, c.error);
  }
}

TEST_F(DocumentComparatorTest, ATextFileAboveTheLimitIsRefusedUnread) {
  // Sparse: the size says enough, and nothing of it is read.
  const auto big = dir.path() / "big.txt";
  // Writes one byte, then grows the file to one byte above the limit without writing the rest.
  std::ofstream(big).put('x');
  std::filesystem::resize_file(big, DocumentTextExtractor::maximumTextBytes + 1);
  const auto word = file("a.docx", docx({paragraph("Hello.")}));
  const Run r = run(word, big);
  EXPECT_FALSE(r.verdict);
  EXPECT_EQ(r.error, "The After file \u201cbig.txt\u201d is larger than 128 MiB, the most a comparison of text "
                     "across formats reads.");
  // A small one is read.
  std::filesystem::resize_file(big, 1000);
  // Shrinking to 1000 bytes keeps the 'x' followed by zeros, and that file is compared.
  EXPECT_TRUE(run(word, big).verdict);
}

TEST_F(DocumentComparatorTest, DocxThatIsNotAZipFailsWithTheArchiveReadersError) {
  const auto fake = file("fake.docx", std::string("Just some text saved with the wrong name, nothing else."));
  const auto pdf = file("real.pdf", pdfOf({pdf_test::TestPage{{"Text."}}}));
  const Run r = run(fake, pdf);
  EXPECT_FALSE(r.verdict);
  // The archive reader's own message follows "cannot be read: ".
  EXPECT_EQ(r.error, "The Before file \u201cfake.docx\u201d cannot be read: fake.docx is not a ZIP archive");
  // The failure happens during extraction, before any partial batch is sent.
  EXPECT_EQ(r.progressKeys, Kinds{"document.progress.extracting"});
  EXPECT_TRUE(r.partials.empty());
}

TEST_F(DocumentComparatorTest, DocxWithOnlyACustomDocumentPartIsReadFromIt) {
  // The archive has no word/document.xml, only a content-types part and custom/document.xml.
  const auto word = file("custom.docx", document_test::archive({{"[Content_Types].xml", "<Types/>"},
                                                                {"custom/document.xml",
                                                                 document_test::wordDocument(paragraph("Read from the custom part."))}}));
  const Run r = run(word, file("custom.txt", std::string("Read from the custom part.\n")));
  ASSERT_TRUE(r.verdict) << r.error.value_or("");
  EXPECT_EQ(kindsOf(r.verdict->result.changes), kBridgedOnly);
}

// ---- Records and rules -----------------------------------------------------------------------------

TEST_F(DocumentComparatorTest, RecordsSayWhatTheyAre) {
  // The two arguments become the old and new values of the single "format" detail.
  const AnyChange bridged = FormatBridged("PDF document", "public.foo");
  EXPECT_EQ(bridged.kind(), DocumentChangeKind::formatBridged);
  EXPECT_EQ(bridged.category(), ChangeCategory::structure);
  EXPECT_EQ(bridged.impact(), ChangeImpact::minor);
  EXPECT_EQ(bridged.confidence(), Confidence::certain);
  EXPECT_FALSE(bridged.location());
  ASSERT_EQ(bridged.details().size(), 1u);
  EXPECT_EQ(bridged.details()[0].name, "format");
  EXPECT_EQ(bridged.details()[0].old, "PDF document");
  EXPECT_EQ(bridged.details()[0].new_, "public.foo");
  EXPECT_EQ(drevalonLocalized(bridged.summary()),
            "The format changed from PDF document to public.foo; the text was compared instead of the bytes.");

  const AnyChange unavailable = TextUnavailable();
  EXPECT_EQ(unavailable.kind(), DocumentChangeKind::textUnavailable);
  EXPECT_EQ(unavailable.category(), ChangeCategory::content);
  EXPECT_EQ(unavailable.impact(), ChangeImpact::major);
  EXPECT_EQ(unavailable.confidence(), Confidence::possible);
  EXPECT_TRUE(unavailable.details().empty());
  EXPECT_EQ(drevalonLocalized(unavailable.summary()),
            "Neither document yielded any text, so their contents could not be compared.");
}

TEST_F(DocumentComparatorTest, FormatNamesAreDescriptionsElseTheExtensionInUpperCase) {
  EXPECT_EQ(DocumentComparator::formatName(UTType::pdf()), "PDF document");
  EXPECT_EQ(DocumentComparator::formatName(UTType::docx()), "Word document");
  // A type the table does not know has no description.
  EXPECT_EQ(DocumentComparator::formatName(*UTType::fromFilenameExtension("qqq")), "QQQ");
}

// Attributes the result to the document comparator, as a real document comparison would.
CompareResult resultWith(std::vector<AnyChange> changes) {
  CompareResult result;
  result.comparatorID = DocumentComparator::staticID();
  result.changes = std::move(changes);
  return result;
}

TEST_F(DocumentComparatorTest, SameTextRuleWantsFormatBridgedAndNothingElse) {
  const SameTextDifferentFormatRule rule;
  EXPECT_EQ(rule.id().rawValue(), "document.sameTextDifferentFormat");
  // An empty change list gets no explanation, and neither does a bridge next to a text-unavailable
  // record.
  EXPECT_FALSE(rule.evaluate(ChangeFacts(resultWith({}))));
  EXPECT_FALSE(rule.evaluate(ChangeFacts(resultWith({FormatBridged("A", "B"), TextUnavailable()}))));

  const auto e = rule.evaluate(ChangeFacts(resultWith({FormatBridged("A", "B"), FormatBridged("C", "D")})));
  ASSERT_TRUE(e);
  // With two bridge records, the headline names the first record's formats and there is one reason
  // per record.
  EXPECT_EQ(drevalonLocalized(e->headline), "Same text, different formats \u2014 A and B read identically.");
  EXPECT_EQ(e->confidence, Confidence::certain);
  EXPECT_EQ(e->reasoning.size(), 2u);
  EXPECT_EQ(e->specificity, 14);
  EXPECT_EQ(e->priority, 0);
}

TEST_F(DocumentComparatorTest, TextUnavailableRuleWantsATextUnavailable) {
  const TextUnavailableRule rule;
  EXPECT_EQ(rule.id().rawValue(), "document.textUnavailable");
  // A bridge alone is not enough; the rule needs a text-unavailable record.
  EXPECT_FALSE(rule.evaluate(ChangeFacts(resultWith({FormatBridged("A", "B")}))));
  const auto e = rule.evaluate(ChangeFacts(resultWith({FormatBridged("A", "B"), TextUnavailable()})));
  ASSERT_TRUE(e);
  EXPECT_EQ(drevalonLocalized(e->headline),
            "The formats differ and neither holds readable text, so the contents could not be compared.");
  EXPECT_EQ(e->confidence, Confidence::possible);
  EXPECT_EQ(e->reasoning.size(), 2u);
  // Specificity 5, below the same-text rule's 14.
  EXPECT_EQ(e->specificity, 5);
}

TEST_F(DocumentComparatorTest, TextsAreTranslated) {
  // Overrides the English locale set in SetUp; TearDown resets it.
  DrevalonLocale::setCurrent(Locale("de"));
  EXPECT_EQ(drevalonLocalized(FormatBridged("PDF", "DOCX").summary()),
            "Das Format hat sich von PDF zu DOCX ge\u00E4ndert; verglichen wurde der Text statt der Bytes.");
}

}  // namespace
}  // namespace drevalon

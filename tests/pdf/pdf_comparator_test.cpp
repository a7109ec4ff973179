// The PDF comparator and module on PDF files written in code, through a real CompareService.
#include "pdf/pdf_comparator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/compare_service.h"
#include "core/localization.h"
#include "pdf/internal/pdf_time_limits.h"
#include "pdf/pdf_change.h"
#include "pdf/pdf_module.h"
#include "pdf/pdf_rules.h"
#include "pdf/pdf_hostile_fixtures.h"
#include "pdf/pdf_test_writer.h"
#include "test_support/temp_dir.h"

namespace drevalon {
namespace {

using pdf_test::TestDocument;
using pdf_test::writePDF;

// Each test writes its PDFs into a temporary directory and runs them through a fresh
// CompareService with the PDF module registered. English is set so the expected sentences match.
class PDFComparatorTest : public ::testing::Test {
 protected:
  void SetUp() override { DrevalonLocale::setCurrent(Locale("en")); }
  void TearDown() override { DrevalonLocale::resetForTesting(); }

  // Writes the bytes under the given name, so error messages can name the file. The corrupt-file
  // test expects "b.pdf".
  ComparisonItem file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const auto path = dir.path() / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return ComparisonItem::fromURL(path);
  }

  // Builds a new registry, rule book and cache on each call. No cached result carries over from
  // one run, or one test case, to the next.
  static CompareService service() {
    ComparatorRegistry registry;
    ExplanationRuleBook rules = ExplanationRuleBook::core();
    PDFModule::registerInto(registry, rules);
    return CompareService(std::move(registry), std::move(rules), std::make_shared<ComparisonCache>(1 << 20));
  }

  struct Run {
    // Events are kept in arrival order, so tests can check the exact sequence of stages.
    std::vector<std::string> events;  // "progress:<key>", "partial:<count>", "verdict"
    std::optional<Verdict> verdict;
    std::optional<std::string> error;
  };

  // The first file is the Before side and the second the After side, as the messages show.
  Run run(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    Run r;
    const CompareService svc = service();
    auto stream = svc.compare(file("a.pdf", a), file("b.pdf", b), ComparisonOptions{});
    // Drains the stream until next() returns nothing. One event can add several entries if it
    // carries more than one part. An exception is caught and kept as text, so tests can check its
    // wording, and any events recorded before it stay in r.events.
    try {
      while (auto event = stream.next()) {
        if (event->progress()) r.events.push_back("progress:" + event->progress()->stage.key);
        if (event->partialChanges()) r.events.push_back("partial:" + std::to_string(event->partialChanges()->size()));
        if (event->verdict()) {
          r.events.push_back("verdict");
          r.verdict = *event->verdict();
        }
      }
    } catch (const std::exception& e) {
      r.error = e.what();
    }
    return r;
  }

  // The change kinds in the order the verdict lists them.
  static std::vector<std::string> kinds(const Verdict& v) {
    std::vector<std::string> out;
    for (const AnyChange& c : v.result.changes) out.push_back(c.kind().rawValue());
    return out;
  }

  // Lives as long as the fixture, so the written files stay until the test ends.
  test_support::TempDir dir;
};

TEST_F(PDFComparatorTest, ModuleRegistersTheComparatorAndThreeRules) {
  ComparatorRegistry registry;
  ExplanationRuleBook rules = ExplanationRuleBook::core();
  // Counted before registering, so the assertion below shows the PDF pack is the three PDF rules
  // plus every universal core rule.
  const std::size_t universal = rules.universal().size();
  PDFModule::registerInto(registry, rules);
  ASSERT_EQ(registry.comparators().size(), 1u);
  EXPECT_EQ(registry.comparators()[0]->id().rawValue(), "pdf");
  EXPECT_EQ(registry.comparators()[0]->priority(), 10);
  EXPECT_EQ(registry.comparators()[0]->supportedTypes(), std::vector<UTType>{UTType::pdf()});
  const std::vector<RulePtr> pack = rules.rules(PDFComparator::staticID());
  ASSERT_EQ(pack.size(), 3 + universal);
  // The PDF rules come first in the pack, in their own order, ahead of the universal ones.
  EXPECT_EQ(pack[0]->id().rawValue(), "pdf.pageStory");
  EXPECT_EQ(pack[2]->id().rawValue(), "pdf.encryption");
}

TEST_F(PDFComparatorTest, NewFirstPageIsOneAddedPage) {
  // A cover page inserted before three pages shifts them all. Matching still pairs them by
  // content, so only one change is reported.
  const auto a = writePDF(pdf_test::textDocument({"Page about apples", "Page about pears", "Page about plums"}));
  const auto b = writePDF(
      pdf_test::textDocument({"A brand new cover", "Page about apples", "Page about pears", "Page about plums"}));
  const Run r = run(a, b);
  ASSERT_TRUE(r.verdict) << r.error.value_or("");
  // Reading is reported first, then a batch of zero partial changes, then matching, then the
  // verdict.
  EXPECT_EQ(r.events, (std::vector<std::string>{"progress:pdf.progress.reading", "partial:0",
                                                "progress:pdf.progress.matching", "verdict"}));
  EXPECT_EQ(kinds(*r.verdict), (std::vector<std::string>{"pdf.pageAdded"}));
  EXPECT_EQ(r.verdict->result.changes[0].as<PageAdded>()->pageNumber(), 1);
  EXPECT_EQ(drevalonLocalized(r.verdict->headline), "The document changed: 1 page(s) added.");
  const auto* payload = r.verdict->result.payloadAs<PDFDiffPayload>();
  ASSERT_NE(payload, nullptr);
  EXPECT_EQ(payload->oldPageCount, 3);
  EXPECT_EQ(payload->newPageCount, 4);
  // Four operations cover three matched pages and one added. The added op is at index 3 even
  // though the page is page 1, so operations do not follow new-page order.
  ASSERT_EQ(payload->operations.size(), 4u);
  EXPECT_EQ(payload->operations[3].kind, PDFDiffPayload::PageOp::Kind::added);
  EXPECT_FALSE(r.verdict->result.identical);
}

TEST_F(PDFComparatorTest, SwappedPagesAreOneMove) {
  // Swapping pages 1 and 2 is reported as a single move, not two.
  const Run r = run(writePDF(pdf_test::textDocument({"First page text", "Second page text", "Third page text"})),
                    writePDF(pdf_test::textDocument({"Second page text", "First page text", "Third page text"})));
  ASSERT_TRUE(r.verdict) << r.error.value_or("");
  EXPECT_EQ(kinds(*r.verdict), (std::vector<std::string>{"pdf.pageMoved"}));
  EXPECT_EQ(drevalonLocalized(r.verdict->headline), "The document changed: 1 page(s) reordered.");
}

TEST_F(PDFComparatorTest, OnlyTheProducerChanged) {
  TestDocument a = pdf_test::textDocument({"Same body"});
  a.info = {{"Producer", "Writer 1"}, {"Title", "Kept"}};
  TestDocument b = a;
  b.info["Producer"] = "Writer 2";
  const Run r = run(writePDF(a), writePDF(b));
  ASSERT_TRUE(r.verdict) << r.error.value_or("");
  ASSERT_EQ(kinds(*r.verdict), (std::vector<std::string>{"pdf.metadata"}));
  EXPECT_EQ(r.verdict->result.changes[0].as<PDFMetadataChanged>()->field(), "Producer");
  // The metadata change arrives in the first partial batch, before page matching ends.
  EXPECT_EQ(r.events[1], "partial:1");
  EXPECT_EQ(drevalonLocalized(r.verdict->headline),
            "Only the document's properties changed \u2014 every page is untouched.");
}

TEST_F(PDFComparatorTest, AttributeOnlyInTheNewDocument) {
  TestDocument a = pdf_test::textDocument({"Body"});
  TestDocument b = a;
  // The field is absent in the Before document, so its old value shows as a dash.
  b.info = {{"Title", "Final"}};
  const Run r = run(writePDF(a), writePDF(b));
  ASSERT_TRUE(r.verdict) << r.error.value_or("");
  ASSERT_EQ(kinds(*r.verdict), (std::vector<std::string>{"pdf.metadata"}));
  EXPECT_EQ(drevalonLocalized(r.verdict->result.changes[0].summary()),
            "Document field Title changed from \u2014 to Final.");
}

TEST_F(PDFComparatorTest, ALockedSideIsComparedByItsEncryptionOnly) {
  // Its pages and properties are unknown, not gone: nothing is reported removed or emptied.
  TestDocument doc = pdf_test::textDocument({"Confidential", "Appendix", "Index"});
  doc.info = {{"Title", "Plan"}, {"Author", "Me"}};
  const auto plain = writePDF(doc);
  // The user and owner passwords differ. The encryption change comes first and sets the headline,
  // and the lock is then reported as its own change.
  const auto locked = pdf_test::encryptPDF(plain, "user", "owner");
  Run r = run(plain, locked);
  ASSERT_TRUE(r.verdict) << r.error.value_or("");
  EXPECT_EQ(kinds(*r.verdict), (std::vector<std::string>{"pdf.encryption", "pdf.locked"}));
  EXPECT_EQ(drevalonLocalized(r.verdict->headline), "The document was password-protected.");
  EXPECT_EQ(drevalonLocalized(r.verdict->result.changes[1].summary()),
            "The After document is password-protected, so its pages and properties could not be compared.");
  // Without the locked side's pages, the result is marked truncated and carries no page payload.
  EXPECT_TRUE(r.verdict->result.truncated);
  EXPECT_EQ(r.verdict->result.payload, nullptr);
  // Reversing the sides flips the encryption direction but keeps the same two kinds.
  r = run(locked, plain);
  ASSERT_TRUE(r.verdict) << r.error.value_or("");
  EXPECT_EQ(kinds(*r.verdict), (std::vector<std::string>{"pdf.encryption", "pdf.locked"}));
  EXPECT_EQ(drevalonLocalized(r.verdict->headline), "Password protection was removed from the document.");
  EXPECT_TRUE(r.verdict->result.truncated);
}

TEST_F(PDFComparatorTest, TwoLockedDocumentsSaySoAndAreComparedOnlyInPart) {
  // Nothing of their pages or properties can be seen: the verdict names the lock, not "no
  // specific changes", and the result is incomplete.
  TestDocument doc = pdf_test::textDocument({"Confidential"});
  TestDocument changed = doc;
  changed.pages[0].blocks = {"Changed"};
  // Both sides are locked, so the only change is the lock itself. The verdict is still not
  // identical, because the bytes differ.
  const Run r = run(pdf_test::encryptPDF(writePDF(doc), "user", "owner"),
                    pdf_test::encryptPDF(writePDF(changed), "user", "owner"));
  ASSERT_TRUE(r.verdict) << r.error.value_or("");
  EXPECT_EQ(kinds(*r.verdict), (std::vector<std::string>{"pdf.locked"}));
  EXPECT_EQ(drevalonLocalized(r.verdict->headline),
            "Both documents are password-protected, so only their bytes could be compared.");
  EXPECT_EQ(r.verdict->confidence, Confidence::certain);
  EXPECT_TRUE(r.verdict->result.truncated);
  EXPECT_FALSE(r.verdict->result.identical);
}

TEST_F(PDFComparatorTest, ATextlessPageDrawnDifferentlyIsEdited) {
  // Uniform pages and a mark in the first column of the 9 x 8 grid leave the picture hash as it
  // was; the grey cells tell them apart.
  auto page = [](const std::string& content) {
    pdf_hostile::Page p;
    p.content = content;
    return pdf_hostile::onePage(p);
  };
  // A grey fill of 1 (white) over a full 612 by 792 rectangle. The other cases change only the
  // grey level or add a small square.
  const std::string white = "1 g 0 0 612 792 re f\n";
  struct Case {
    const char* name;
    std::string before, after;
    bool edited;
  };
  const std::vector<Case> cases = {
      {"white to black", white, "0 g 0 0 612 792 re f\n", true},
      {"black to white", "0 g 0 0 612 792 re f\n", white, true},
      {"white to light grey", white, "0.9 g 0 0 612 792 re f\n", true},
      {"a small black square in the first column", white, white + "0 g 10 400 30 30 re f\n", true},
      {"the same white page written differently", white, "% rewritten\n1 1 1 rg 0 0 612 792 re f\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Run r = run(page(c.before), page(c.after));
    ASSERT_TRUE(r.verdict) << r.error.value_or("");
    if (c.edited) {
      ASSERT_EQ(kinds(*r.verdict), (std::vector<std::string>{"pdf.pageModified"}));
      EXPECT_EQ(drevalonLocalized(r.verdict->headline), "The document changed: 1 page(s) edited.");
    } else {
      // No changes means the two drawings were treated as the same page.
      EXPECT_TRUE(r.verdict->result.changes.empty());
    }
  }
}

TEST_F(PDFComparatorTest, ATextlessPageIsBlankOnlyWhenNothingIsDrawnOnIt) {
  // Pages with no text and no image: one half of the page filled black is a drawing, not blank paper.
  auto pages = [](std::vector<pdf_test::TestPage> list) {
    TestDocument doc;
    doc.pages = std::move(list);
    return writePDF(doc);
  };
  pdf_test::TestPage leftBlack, rightBlack, allBlack, empty;
  // The two halves are filled separately, so the left and right pages draw different pictures.
  leftBlack.extraContent = "0 g 0 0 306 792 re f\n";
  rightBlack.extraContent = "0 g 306 0 306 792 re f\n";
  allBlack.extraContent = "0 g 0 0 612 792 re f\n";
  const pdf_test::TestPage text{{"A page of text"}};
  struct Case {
    const char* name;
    std::vector<std::uint8_t> before, after;
    std::vector<std::string> summaries;
  };
  const std::vector<Case> cases = {
      {"the left half black, then the right half", pages({leftBlack}), pages({rightBlack}),
       {"Page 1 was removed \u2014 a page with no text.", "Page 1 was added \u2014 a page with no text."}},
      {"a drawn page added", pages({text}), pages({text, rightBlack}),
       {"Page 2 was added \u2014 a page with no text."}},
      {"a page filled evenly with black added", pages({text}), pages({text, allBlack}),
       {"Page 2 was added \u2014 a page with no text."}},
      {"an empty page added", pages({text}), pages({text, empty}), {"Page 2 was added \u2014 a blank page."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Run r = run(c.before, c.after);
    ASSERT_TRUE(r.verdict) << r.error.value_or("");
    std::vector<std::string> summaries;
    for (const AnyChange& change : r.verdict->result.changes) summaries.push_back(drevalonLocalized(change.summary()));
    EXPECT_EQ(summaries, c.summaries);
  }
}

TEST_F(PDFComparatorTest, AHostilePageIsReportedUnreadableAndTheComparisonGoesOn) {
  const auto normal = writePDF(pdf_test::textDocument({"A plain page"}));
  // Each of these pages goes past a work limit. The one-page After document gives a single
  // unreadable-page change, and nothing is reported removed or added in its place.
  for (const pdf_hostile::Page& page : {pdf_hostile::nestedForms(10, 10), pdf_hostile::tilingPattern(0.001),
                                        pdf_hostile::tilingPattern(10, true), pdf_hostile::hugePicture(60000, 60000),
                                        pdf_hostile::savedStates(5000)}) {
    const Run r = run(normal, pdf_hostile::onePage(page));
    ASSERT_TRUE(r.verdict) << r.error.value_or("");
    ASSERT_EQ(kinds(*r.verdict), (std::vector<std::string>{"pdf.pageUnreadable"}));
    EXPECT_EQ(drevalonLocalized(r.verdict->result.changes[0].summary()),
              "Page 1 of the After document could not be read: it asks for more work than a page may take, so it "
              "was not compared.");
    EXPECT_EQ(drevalonLocalized(r.verdict->headline),
              "1 page(s) could not be read, so the documents were compared only in part.");
  }
  // Beside real changes, the story counts it as a part.
  TestDocument two = pdf_test::textDocument({"A plain page", "Another page"});
  // Two readable pages against one hostile page. Page 2 is removed and the hostile page counts as
  // unreadable, so both appear in the story's headline.
  const Run r = run(writePDF(two), pdf_hostile::onePage(pdf_hostile::savedStates(5000)));
  ASSERT_TRUE(r.verdict) << r.error.value_or("");
  EXPECT_EQ(drevalonLocalized(r.verdict->headline),
            "The document changed: 1 page(s) removed and 1 page(s) could not be read.");
}

// The seconds of a limit of the build, as the texts give them.
std::string secondsOf(std::chrono::milliseconds limit) {
  // Rounds up to whole seconds, as the messages do: 1500 ms gives "2".
  return std::to_string(std::chrono::ceil<std::chrono::seconds>(limit).count());
}

TEST_F(PDFComparatorTest, ATimeLimitThatEndsTheReadingSaysSo) {
  using std::chrono::milliseconds;
  // Two sides of different bytes, or the service settles them as identical unread.
  const auto text = writePDF(pdf_test::textDocument({"A plain page"}));
  const auto other = writePDF(pdf_test::textDocument({"Another plain page"}));
  TestDocument drawn;
  drawn.pages.emplace_back();
  drawn.pages.back().extraContent = "0 g 0 0 306 792 re f\n";
  const auto hostile = pdf_hostile::onePage(pdf_hostile::savedStates(5000));
  const auto otherHostile = pdf_hostile::onePage(pdf_hostile::savedStates(6000));
  // Formatted once, since two cases quote the same page limit.
  const std::string page = secondsOf(PDFReader::kPageTimeLimit);
  struct Case {
    const char* name;
    pdf_internal::TimeLimits limits;
    std::vector<std::uint8_t> before, after;
    std::vector<std::string> summaries;  // or the error
    std::optional<std::string> error;
  };
  const std::vector<Case> cases = {
      {"no time to open", {.opening = milliseconds(0)}, text, other, {},
       "The Before file \u201ca.pdf\u201d could not be opened within " + secondsOf(PDFReader::kOpeningLimit) +
           " seconds."},
      {"no time for a page", {.page = milliseconds(0)}, text, other,
       {"Page 1 of the Before document could not be read within " + page + " seconds, so it was not compared.",
        "Page 1 of the After document could not be read within " + page + " seconds, so it was not compared."},
       std::nullopt},
      {"no time for the document's texts", {.reading = milliseconds(0)}, text, other,
       {"Page 1 of the Before document could not be read: the document's pages had used up the " +
            secondsOf(PDFReader::kDocumentReadingLimit) + " seconds they may take together, so it was not compared.",
        "Page 1 of the After document could not be read: the document's pages had used up the " +
            secondsOf(PDFReader::kDocumentReadingLimit) + " seconds they may take together, so it was not compared."},
       std::nullopt},
      {"no time for the document's pictures", {.drawing = milliseconds(0)}, text, writePDF(drawn),
       {"Page 1 of the After document could not be read: the document's pages had used up the " +
            secondsOf(PDFReader::kDocumentDrawingLimit) + " seconds they may take together, so it was not compared."},
       std::nullopt},
      // A page past the work limits is not run at all, so no time runs out on it.
      {"a page past the work limits with no time for a page", {.page = milliseconds(0)}, hostile, otherHostile,
       {"Page 1 of the Before document could not be read: it asks for more work than a page may take, so it was not "
        "compared.",
        "Page 1 of the After document could not be read: it asks for more work than a page may take, so it was not "
        "compared."},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The limits object is created inside each iteration, so every case starts from its own
    // limits.
    pdf_internal::ScopedTimeLimitsForTesting limits(c.limits);
    const Run r = run(c.before, c.after);
    // Comparing the optionals also requires that cases expecting a verdict raise no error.
    EXPECT_EQ(r.error, c.error);
    if (c.error) {
      EXPECT_FALSE(r.verdict);
      continue;
    }
    ASSERT_TRUE(r.verdict);
    std::vector<std::string> summaries;
    for (const AnyChange& change : r.verdict->result.changes) summaries.push_back(drevalonLocalized(change.summary()));
    EXPECT_EQ(summaries, c.summaries);
  }
}

TEST_F(PDFComparatorTest, CorruptAfterFailsWithoutPartialChanges) {
  const auto good = writePDF(pdf_test::textDocument({"Readable"}));
  // A valid header followed by junk: the file starts like a PDF but cannot be read.
  const std::vector<std::uint8_t> corrupt = {'%', 'P', 'D', 'F', '-', '1', '.', '4', '\n', 'x', 'x'};
  const Run r = run(good, corrupt);
  EXPECT_FALSE(r.verdict);
  EXPECT_EQ(r.error, "The After file \u201cb.pdf\u201d is not a readable PDF.");
  // rfind(prefix, 0) tests whether an entry starts with "partial". A failure on the After file
  // must not leave any partial changes behind.
  for (const std::string& e : r.events) EXPECT_EQ(e.rfind("partial", 0), std::string::npos) << e;
}

TEST_F(PDFComparatorTest, DifferentBytesSameModelsGiveNoChanges) {
  TestDocument a = pdf_test::textDocument({"Stable text"});
  TestDocument b = a;
  // A content-stream comment changes the bytes but not what the page shows.
  b.pages[0].extraContent = "% a comment that changes the bytes only\n";
  const Run r = run(writePDF(a), writePDF(b));
  ASSERT_TRUE(r.verdict) << r.error.value_or("");
  EXPECT_TRUE(r.verdict->result.changes.empty());
  // There are no changes, but the result is not identical because the bytes differ. The payload
  // still holds the page as one unchanged operation.
  EXPECT_FALSE(r.verdict->result.identical);
  const auto* payload = r.verdict->result.payloadAs<PDFDiffPayload>();
  ASSERT_NE(payload, nullptr);
  ASSERT_EQ(payload->operations.size(), 1u);
  EXPECT_EQ(payload->operations[0].kind, PDFDiffPayload::PageOp::Kind::unchanged);
}

}  // namespace
}  // namespace drevalon

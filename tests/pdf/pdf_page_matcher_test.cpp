// The page matcher on page models built in code.
#include "pdf/pdf_page_matcher.h"

#include <gtest/gtest.h>

#include <stop_token>

#include "algorithms/tokenizer.h"
#include "platform/cancellation.h"

namespace drevalon {
namespace {

using Op = PDFDiffPayload::PageOp;

// Builds a readable text page whose key follows its text, so two pages with equal texts always get
// equal keys and the matcher can align them. The paragraph count comes from the tokenizer's
// paragraphs, and the excerpt from excerptOf with a 90-character limit, so the synopsis stays
// consistent with the text.
PDFPageModel textPage(std::int64_t index, std::string text, std::vector<std::string> annotations = {}) {
  PDFPageModel p;
  p.index = index;
  p.textHash = "hash-of:" + text;  // a stand-in key: equal texts, equal keys
  p.text = std::move(text);
  p.annotations = std::move(annotations);
  p.synopsis.paragraphCount = static_cast<std::int64_t>(Tokenizer::paragraphs(p.text).size());
  p.synopsis.excerpt = PDFPageSynopsis::excerptOf(p.text, 90);
  return p;
}

// A page with no text and one image, known only by its render hash. Tests set the two hashes a
// chosen number of bits apart to control whether two scans pair.
PDFPageModel scanPage(std::int64_t index, std::uint64_t renderHash) {
  PDFPageModel p;
  p.index = index;
  p.renderHash = renderHash;
  p.synopsis.imageCount = 1;
  return p;
}

// Numbers the pages from 0 in list order, so each page's index equals its position.
std::vector<PDFPageModel> pages(const std::vector<std::string>& texts) {
  std::vector<PDFPageModel> out;
  for (std::size_t i = 0; i < texts.size(); ++i) out.push_back(textPage(static_cast<std::int64_t>(i), texts[i]));
  return out;
}

// Collects the raw kind string of each change in report order, so a test can compare the whole
// sequence at once.
std::vector<std::string> kinds(const PageMatch& m) {
  std::vector<std::string> out;
  for (const AnyChange& c : m.changes) out.push_back(c.kind().rawValue());
  return out;
}

// Collects the kind of each operation in the order the matcher lists them.
std::vector<Op::Kind> opKinds(const PageMatch& m) {
  std::vector<Op::Kind> out;
  for (const Op& op : m.operations) out.push_back(op.kind);
  return out;
}

// Long enough that changing one word still leaves most words shared, so the typo test below gets
// an edit; a text with none of its words gets a removal and an addition.
const std::string kLongPage =
    "The quarterly report shows revenue growth across all regions with strong demand for the new product line "
    "and improved margins in the services division compared with last year";

// Equal texts at equal positions give no changes and one unchanged operation per page. The second
// page's payload holds two blocks because its text has two paragraphs split by a blank line.
TEST(PDFPageMatcherTest, SameKeysInOrderAreUnchanged) {
  const PageMatch m = matchPages(pages({"one", "two\n\nthree"}), pages({"one", "two\n\nthree"}));
  EXPECT_TRUE(m.changes.empty());
  EXPECT_EQ(opKinds(m), (std::vector<Op::Kind>{Op::Kind::unchanged, Op::Kind::unchanged}));
  EXPECT_EQ(m.oldPageCount, 2);
  EXPECT_EQ(m.newPageCount, 2);
  ASSERT_TRUE(m.operations[1].textPayload);
  EXPECT_EQ(m.operations[1].textPayload->blocks.size(), 2u);
  EXPECT_FALSE(m.truncated);
}

// The change reports page 1, because page numbers are one-based. The operation comes after the
// three aligned pages, with new index 0 and no old index: aligned pages are listed before
// additions.
TEST(PDFPageMatcherTest, PageInsertedBeforeTheFirst) {
  const PageMatch m = matchPages(pages({"a", "b", "c"}), pages({"new", "a", "b", "c"}));
  EXPECT_EQ(kinds(m), (std::vector<std::string>{"pdf.pageAdded"}));
  EXPECT_EQ(m.changes[0].as<PageAdded>()->pageNumber(), 1);
  EXPECT_EQ(opKinds(m), (std::vector<Op::Kind>{Op::Kind::unchanged, Op::Kind::unchanged, Op::Kind::unchanged,
                                               Op::Kind::added}));
  EXPECT_EQ(m.operations[3].newIndex, 0);
  EXPECT_EQ(m.operations[3].oldIndex, std::nullopt);
  ASSERT_TRUE(m.operations[3].textPayload);
  EXPECT_TRUE(std::holds_alternative<TextDiffPayload::Added>(m.operations[3].textPayload->blocks[0]));
}

// One of the two equal-text pages stays aligned and the other is a move. Their words are
// unchanged, so there is no edit.
TEST(PDFPageMatcherTest, SwappedPagesGiveOneMoveAndNoEdit) {
  const PageMatch m = matchPages(pages({"alpha page", "beta page"}), pages({"beta page", "alpha page"}));
  EXPECT_EQ(kinds(m), (std::vector<std::string>{"pdf.pageMoved"}));
  EXPECT_EQ(opKinds(m), (std::vector<Op::Kind>{Op::Kind::unchanged, Op::Kind::moved}));
}

TEST(PDFPageMatcherTest, ReversedPagesMoveOnlyThePagesWhoseNumberChanged) {
  // One of the outer pages is aligned; of the two moves left, the middle page's keeps its number.
  const PageMatch m = matchPages(pages({"alpha page", "beta page", "gamma page"}),
                                 pages({"gamma page", "beta page", "alpha page"}));
  // Each reported change must be a move whose page number actually differs.
  for (const AnyChange& c : m.changes) {
    ASSERT_EQ(c.kind().rawValue(), "pdf.pageMoved");
    EXPECT_NE(c.as<PageMoved>()->fromPageNumber(), c.as<PageMoved>()->toPageNumber());
  }
  // Three operations, two of them unchanged, leave one move: the outer page that was not aligned.
  EXPECT_EQ(m.changes.size(), 1u);
  std::size_t unchanged = 0;
  for (const Op& op : m.operations) unchanged += op.kind == Op::Kind::unchanged ? 1 : 0;
  EXPECT_EQ(unchanged, 2u);
  EXPECT_EQ(m.operations.size(), 3u);
}

TEST(PDFPageMatcherTest, EditedPagesAreReportedInPageOrder) {
  // The last page's edit scores highest and is paired first; the report still goes by page.
  const PageMatch m = matchPages(
      pages({"alpha bravo charlie delta echo first", "golf hotel india juliet kilo second",
             "lima mike november oscar papa quebec romeo sierra tango third"}),
      pages({"alpha bravo charlie delta echo premier", "golf hotel india juliet kilo segundo",
             "lima mike november oscar papa quebec romeo sierra tango tercero"}));
  ASSERT_EQ(kinds(m), (std::vector<std::string>{"pdf.pageModified", "pdf.pageModified", "pdf.pageModified"}));
  // Page numbers are one-based, so change n reports old page n + 1.
  for (std::int64_t n = 0; n < 3; ++n) EXPECT_EQ(m.changes[n].as<PageModified>()->oldPageNumber(), n + 1);
}

// One misspelt word in the first of two paragraphs makes a certain edit of page 2 with one
// paragraph edited. The cover page stays unchanged.
TEST(PDFPageMatcherTest, TypoFixIsAnEditWithParagraphCounts) {
  const std::string before = kLongPage + "\n\nSecond paragraph stays the same.";
  std::string after = before;
  after.replace(after.find("quarterly"), 9, "quartrely");
  const PageMatch m = matchPages(pages({"cover", before}), pages({"cover", after}));
  ASSERT_EQ(kinds(m), (std::vector<std::string>{"pdf.pageModified"}));
  const PageModified* edit = m.changes[0].as<PageModified>();
  EXPECT_EQ(edit->oldPageNumber(), 2);
  EXPECT_EQ(edit->newPageNumber(), 2);
  EXPECT_EQ(edit->matchConfidence(), Confidence::certain);
  EXPECT_EQ(edit->paragraphsEdited(), 1);
  EXPECT_EQ(edit->paragraphsAdded(), 0);
  EXPECT_EQ(edit->paragraphsRemoved(), 0);
  EXPECT_EQ(opKinds(m), (std::vector<Op::Kind>{Op::Kind::unchanged, Op::Kind::modified}));
  EXPECT_TRUE(m.operations[1].textPayload);
}

// No word is shared, so the page is removed and the new one added instead of being paired as an
// edit.
TEST(PDFPageMatcherTest, RewrittenPageIsRemovedAndAdded) {
  const PageMatch m = matchPages(pages({kLongPage}), pages({"Completely different words now appear here"}));
  EXPECT_EQ(kinds(m), (std::vector<std::string>{"pdf.pageRemoved", "pdf.pageAdded"}));
  EXPECT_EQ(opKinds(m), (std::vector<Op::Kind>{Op::Kind::removed, Op::Kind::added}));
}

// Hashes 0 and 0x3FF differ in ten bits and pair as a possible edit. 0x7FF differs in eleven and
// does not pair, so one page is removed and one added.
TEST(PDFPageMatcherTest, ScansPairByPictureUpToTenBits) {
  PageMatch m = matchPages({scanPage(0, 0)}, {scanPage(0, 0x3FF)});
  ASSERT_EQ(kinds(m), (std::vector<std::string>{"pdf.pageModified"}));
  EXPECT_EQ(m.changes[0].confidence(), Confidence::possible);
  EXPECT_EQ(m.operations[0].kind, Op::Kind::modified);
  m = matchPages({scanPage(0, 0)}, {scanPage(0, 0x7FF)});
  EXPECT_EQ(kinds(m), (std::vector<std::string>{"pdf.pageRemoved", "pdf.pageAdded"}));
}

TEST(PDFPageMatcherTest, EqualPictureHashesOverDifferentGreyCellsAreAnEditNotAMove) {
  // A white page and a black page have the same difference hash (no cell is darker than its
  // neighbour): their grey cells decide.
  auto uniform = [](std::int64_t index, std::uint8_t grey) {
    PDFPageModel p = scanPage(index, 0);
    p.grayGrid.fill(grey);
    return p;
  };
  const PageMatch aligned = matchPages({uniform(0, 255)}, {uniform(0, 0)});
  ASSERT_EQ(kinds(aligned), (std::vector<std::string>{"pdf.pageModified"}));
  EXPECT_EQ(aligned.changes[0].confidence(), Confidence::possible);
  EXPECT_EQ(opKinds(aligned), (std::vector<Op::Kind>{Op::Kind::modified}));
  // Within the tolerance of a cell and of the mean, a page is the same page.
  PDFPageModel nearlyWhite = uniform(0, 255);
  // Cell 0 darkens by exactly kMaximumCellShift and cell 40 by one step, and the page still counts
  // as the same.
  nearlyWhite.grayGrid[0] = 255 - kMaximumCellShift;
  nearlyWhite.grayGrid[40] = 254;
  EXPECT_TRUE(matchPages({uniform(0, 255)}, {nearlyWhite}).changes.empty());
  PDFPageModel oneCell = uniform(0, 255);
  // One step past the shift in a single cell makes the page an edit.
  oneCell.grayGrid[9] = 255 - kMaximumCellShift - 1;
  EXPECT_EQ(kinds(matchPages({uniform(0, 255)}, {oneCell})), (std::vector<std::string>{"pdf.pageModified"}));
  // Every cell two steps darker is also reported as an edit.
  EXPECT_EQ(kinds(matchPages({uniform(0, 255)}, {uniform(0, 253)})), (std::vector<std::string>{"pdf.pageModified"}));
  // A white first page that went to the end is a move; one that turned black on the way is an
  // edited page, not a move.
  auto withText = [](std::vector<PDFPageModel> out) {
    for (const char* t : {"Alpha", "Beta", "Gamma"}) out.push_back(textPage(static_cast<std::int64_t>(out.size()), t));
    return out;
  };
  const std::vector<PDFPageModel> before = withText({uniform(0, 255)});
  std::vector<PDFPageModel> after = withText({});
  // The white page moves from first to fourth position with its picture unchanged.
  after.push_back(uniform(3, 255));
  EXPECT_EQ(kinds(matchPages(before, after)), (std::vector<std::string>{"pdf.pageMoved"}));
  // At the same position the page is now black; its grey cells no longer match, so it is reported
  // as an edit of new page 4.
  after.back() = uniform(3, 0);
  const PageMatch edited = matchPages(before, after);
  ASSERT_EQ(kinds(edited), (std::vector<std::string>{"pdf.pageModified"}));
  EXPECT_EQ(edited.changes[0].as<PageModified>()->newPageNumber(), 4);
}

TEST(PDFPageMatcherTest, PictureAndTextScoresCompete) {
  // Old scan 1 differs from the new scan in 10 bits (score 0.84375); old text page pairs with the
  // new text page at 1.0 and is taken first, whatever the order. Both are reported in page order.
  PDFPageModel newWithoutWords = textPage(1, "...");
  // The text pair differs only by punctuation and scores 1.0, so it is taken before the scan pair.
  PageMatch m = matchPages({scanPage(0, 0), textPage(1, "same words here")},
                           {scanPage(0, 0x3FF), textPage(1, "same words here!")});
  ASSERT_EQ(kinds(m), (std::vector<std::string>{"pdf.pageModified", "pdf.pageModified"}));
  EXPECT_EQ(m.changes[0].as<PageModified>()->oldPageNumber(), 1);
  EXPECT_EQ(m.changes[0].as<PageModified>()->newPageNumber(), 1);
  EXPECT_EQ(m.changes[0].confidence(), Confidence::possible);
  EXPECT_EQ(m.changes[1].as<PageModified>()->oldPageNumber(), 2);
  EXPECT_EQ(m.changes[1].confidence(), Confidence::certain);
  // A textless page pairs with a text page only when that page has no content words (score 1).
  m = matchPages({scanPage(0, 0)}, {newWithoutWords});
  EXPECT_EQ(kinds(m), (std::vector<std::string>{"pdf.pageModified"}));
  EXPECT_EQ(m.changes[0].confidence(), Confidence::certain);
  // A page with one content word scores below the pairing threshold against a textless page.
  m = matchPages({scanPage(0, 0)}, {textPage(0, "words")});
  EXPECT_EQ(kinds(m), (std::vector<std::string>{"pdf.pageRemoved", "pdf.pageAdded"}));
}

TEST(PDFPageMatcherTest, EqualScoresGoToTheEarlierOldPage) {
  // Both old pages share 4 of 5 words with the new page (Jaccard 0.8 each).
  const PageMatch m = matchPages(pages({"a b c d x", "a b c d y"}), pages({"a b c d z"}));
  // The tie goes to old page 1, and old page 2 is left over as removed.
  ASSERT_EQ(kinds(m), (std::vector<std::string>{"pdf.pageModified", "pdf.pageRemoved"}));
  EXPECT_EQ(m.changes[0].as<PageModified>()->oldPageNumber(), 1);
  EXPECT_EQ(m.changes[1].as<PageRemoved>()->pageNumber(), 2);
}

TEST(PDFPageMatcherTest, AnnotationChangesOnAlignedAndEditedPagesOnly) {
  // An annotation added to an aligned page gives one annotations change that counts one added and
  // none removed. The operation stays unchanged because only the annotations differ.
  PageMatch m = matchPages({textPage(0, "page", {"Text@1,1:a"})}, {textPage(0, "page", {"Text@1,1:a", "Text@5,5:b"})});
  ASSERT_EQ(kinds(m), (std::vector<std::string>{"pdf.annotations"}));
  EXPECT_EQ(m.changes[0].as<AnnotationsChanged>()->added(), 1);
  EXPECT_EQ(m.changes[0].as<AnnotationsChanged>()->removed(), 0);
  EXPECT_EQ(m.operations[0].kind, Op::Kind::unchanged);
  // Lists that differ only in repeats still report, with zero counts.
  m = matchPages({textPage(0, "page", {"x", "x"})}, {textPage(0, "page", {"x"})});
  ASSERT_EQ(kinds(m), (std::vector<std::string>{"pdf.annotations"}));
  EXPECT_EQ(m.changes[0].as<AnnotationsChanged>()->added(), 0);
  // A moved page's annotations are not compared.
  m = matchPages({textPage(0, "first", {"a"}), textPage(1, "second")}, {textPage(0, "second"), textPage(1, "first", {"b"})});
  EXPECT_EQ(kinds(m), (std::vector<std::string>{"pdf.pageMoved"}));
}

TEST(PDFPageMatcherTest, OrdersChangesAndOperationsByStage) {
  // Aligned "keep" with an annotation change, a move, an edit, a removal and an addition.
  const std::vector<PDFPageModel> old = {textPage(0, "mover page"), textPage(1, "keep", {"a"}),
                                         textPage(2, kLongPage), textPage(3, "gone forever")};
  // Replacing one word keeps the long page similar enough to be paired as an edit.
  std::string edited = kLongPage;
  edited.replace(edited.find("revenue"), 7, "income");
  const std::vector<PDFPageModel> new_ = {textPage(0, "keep", {"b"}), textPage(1, edited), textPage(2, "mover page"),
                                          textPage(3, "fresh arrival")};
  // Changes and operations come in stage order: aligned pages' annotations, moves, edits,
  // removals, then additions.
  const PageMatch m = matchPages(old, new_);
  EXPECT_EQ(kinds(m), (std::vector<std::string>{"pdf.annotations", "pdf.pageMoved", "pdf.pageModified",
                                                "pdf.pageRemoved", "pdf.pageAdded"}));
  EXPECT_EQ(opKinds(m), (std::vector<Op::Kind>{Op::Kind::unchanged, Op::Kind::moved, Op::Kind::modified,
                                               Op::Kind::removed, Op::Kind::added}));
}

// A page with only its index and the unreadable flag set: no text, no hash.
PDFPageModel unreadablePage(std::int64_t index) {
  PDFPageModel p;
  p.index = index;
  p.unreadable = true;
  return p;
}

TEST(PDFPageMatcherTest, UnreadablePagesAreNeitherAddedNorRemovedNorClaimOthers) {
  struct Case {
    const char* name;
    std::vector<PDFPageModel> old, new_;
    std::vector<std::string> kinds;
  };
  const PDFPageModel a = textPage(0, "first page"), b = textPage(1, "second page");
  const std::vector<Case> cases = {
      // The unreadable page stands against the one page it may be: nothing is said removed.
      {"against one page", {a}, {unreadablePage(0)}, {"pdf.pageUnreadable"}},
      {"between aligned pages", {a, b}, {a, unreadablePage(1), textPage(2, "second page")}, {"pdf.pageUnreadable"}},
      {"beside an edit", {a, textPage(1, "lost words")}, {a, unreadablePage(1)}, {"pdf.pageUnreadable"}},
      {"on both sides", {unreadablePage(0)}, {unreadablePage(0)}, {"pdf.pageUnreadable", "pdf.pageUnreadable"}},
      // Only one page is unknown; the other new page is still added.
      {"with another addition", {a}, {a, unreadablePage(1), textPage(2, "third page")},
       {"pdf.pageUnreadable", "pdf.pageAdded"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PageMatch m = matchPages(c.old, c.new_);
    EXPECT_EQ(kinds(m), c.kinds);
    // No operation may point at an unreadable page on either side.
    for (const Op& op : m.operations) {
      EXPECT_FALSE(op.newIndex && c.new_[static_cast<std::size_t>(*op.newIndex)].unreadable);
      EXPECT_FALSE(op.oldIndex && c.old[static_cast<std::size_t>(*op.oldIndex)].unreadable);
    }
  }
  // The unreadable page is on the new side, so inAfter is set and it keeps its one-based number,
  // 1.
  const PageMatch m = matchPages({a}, {unreadablePage(0)});
  ASSERT_EQ(m.changes.size(), 1u);
  EXPECT_TRUE(m.changes[0].as<PageUnreadable>()->inAfter());
  EXPECT_EQ(m.changes[0].as<PageUnreadable>()->pageNumber(), 1);
}

TEST(PDFPageMatcherTest, CancellationStopsTheMatch) {
  std::stop_source source;
  // The stop is requested before the call. With that token in scope, matchPages throws
  // CancellationError instead of returning a partial match.
  source.request_stop();
  StopTokenScope scope(source.get_token());
  EXPECT_THROW(matchPages(pages({"a"}), pages({"b"})), CancellationError);
}

}  // namespace
}  // namespace drevalon

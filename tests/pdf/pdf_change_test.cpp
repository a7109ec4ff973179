// The PDF change records, the synopsis phrase and the rules.
#include "pdf/pdf_change.h"

#include <gtest/gtest.h>

#include <chrono>

#include "core/explanation.h"
#include "core/localization.h"
#include "pdf/pdf_rules.h"

namespace drevalon {
namespace {

// The fixture sets the English locale before each test so the expected phrases match. It resets
// the locale afterwards, so a test that switches language, as the German one does, cannot change
// what later tests see.
class PDFChangeTest : public ::testing::Test {
 protected:
  void SetUp() override { DrevalonLocale::setCurrent(Locale("en")); }
  void TearDown() override { DrevalonLocale::resetForTesting(); }
};

// Renders a change's summary in the current locale. Every summary expectation in this file goes
// through here, so they all assume the fixture's English locale unless a test changes it.
std::string text(const AnyChange& c) { return drevalonLocalized(c.summary()); }

// The PageAdded test shows the synopsis arguments in order: paragraphs, words, images, then the
// opening excerpt. An empty excerpt adds no "starting" clause, as with 1 image(s) and "".
TEST_F(PDFChangeTest, PhrasesNameParagraphsImagesAndTheOpening) {
  EXPECT_EQ(PDFPageSynopsis(3, 40, 0, "Quarterly results").phrase(), "3 paragraph(s), starting \u201CQuarterly results\u201D");
  EXPECT_EQ(PDFPageSynopsis(0, 0, 1, "").phrase(), "1 image(s)");
  EXPECT_EQ(PDFPageSynopsis(2, 9, 1, "Figure 4").phrase(), "2 paragraph(s) and 1 image(s), starting \u201CFigure 4\u201D");
  // Words alone do not make a page non-blank. With no paragraphs and no images, 3 words still give
  // "a blank page", and the excerpt is dropped.
  EXPECT_EQ(PDFPageSynopsis(0, 3, 0, "words without paragraphs").phrase(), "a blank page");
  // Here there are no paragraphs, but one image and an excerpt are present, and the opening is
  // still quoted. So quoting the excerpt does not depend on the paragraph count.
  EXPECT_EQ(PDFPageSynopsis(0, 1, 1, "x").phrase(), "1 image(s), starting \u201Cx\u201D");
  EXPECT_TRUE(PDFPageSynopsis(0, 5, 0, "x").isBlank());
  EXPECT_FALSE(PDFPageSynopsis(0, 0, 1, "").isBlank());
  // Something drawn, without text or images, is no blank page; neither is a page that was not read.
  using Drawing = PDFPageSynopsis::Drawing;
  // With nothing counted, the Drawing state alone decides the phrase: some gives "a page with no
  // text", and unknown gives "a page that could not be read". Neither is blank.
  EXPECT_EQ(PDFPageSynopsis(0, 0, 0, "", Drawing::some).phrase(), "a page with no text");
  EXPECT_FALSE(PDFPageSynopsis(0, 0, 0, "", Drawing::some).isBlank());
  EXPECT_EQ(PDFPageSynopsis(0, 0, 0, "", Drawing::unknown).phrase(), "a page that could not be read");
  EXPECT_FALSE(PDFPageSynopsis(0, 0, 0, "", Drawing::unknown).isBlank());
  // Once an image is counted, the Drawing state no longer shows in the phrase.
  EXPECT_EQ(PDFPageSynopsis(0, 0, 2, "", Drawing::some).phrase(), "2 image(s)");
  // The Drawing state takes part in equality. The default value is not Drawing::some, because
  // these two synopses differ only by it and compare unequal.
  EXPECT_NE(PDFPageSynopsis(0, 0, 0, "", Drawing::some), PDFPageSynopsis(0, 0, 0, ""));
}

TEST_F(PDFChangeTest, PhraseFollowsTheComparisonLocale) {
  // This overrides the fixture's English for this test only, and TearDown resets it. The phrase is
  // looked up when phrase() runs, not when the synopsis is built.
  DrevalonLocale::setCurrent(Locale("de"));
  EXPECT_EQ(PDFPageSynopsis(0, 0, 0, "").phrase(), "eine leere Seite");
  EXPECT_EQ(PDFPageSynopsis(0, 0, 0, "", PDFPageSynopsis::Drawing::some).phrase(), "eine Seite ohne Text");
}

TEST_F(PDFChangeTest, AnUnreadablePageSaysWhichLimitItRanPast) {
  // Turns a limit into whole seconds, rounding up, so 1500 ms gives "2". The expected sentences
  // therefore follow the build's limit constants instead of fixed numbers.
  auto seconds = [](std::chrono::milliseconds limit) {
    return std::to_string(std::chrono::ceil<std::chrono::seconds>(limit).count());
  };
  struct Case {
    PDFUnreadableReason reason;
    bool inAfter;
    std::string text;
  };
  // Each reason picks its own sentence and its own limit. work names no time, pageTime uses
  // kPageTimeLimit, and drawingTime and readingTime use the two document-wide limits. inAfter
  // picks "After" or "Before".
  const std::vector<Case> cases = {
      {PDFUnreadableReason::work, false,
       "Page 2 of the Before document could not be read: it asks for more work than a page may take, so it was not "
       "compared."},
      {PDFUnreadableReason::pageTime, false,
       "Page 2 of the Before document could not be read within " + seconds(PDFReader::kPageTimeLimit) +
           " seconds, so it was not compared."},
      {PDFUnreadableReason::pageTime, true,
       "Page 2 of the After document could not be read within " + seconds(PDFReader::kPageTimeLimit) +
           " seconds, so it was not compared."},
      {PDFUnreadableReason::drawingTime, true,
       "Page 2 of the After document could not be read: the document's pages had used up the " +
           seconds(PDFReader::kDocumentDrawingLimit) + " seconds they may take together, so it was not compared."},
      {PDFUnreadableReason::readingTime, false,
       "Page 2 of the Before document could not be read: the document's pages had used up the " +
           seconds(PDFReader::kDocumentReadingLimit) + " seconds they may take together, so it was not compared."},
  };
  for (const Case& c : cases) {
    // Labels each loop failure with the expected sentence, so the failing case can be identified.
    SCOPED_TRACE(c.text);
    const AnyChange change = PageUnreadable(2, c.inAfter, c.reason);
    EXPECT_EQ(text(change), c.text);
    // The location is the page number, whatever the reason or the side.
    EXPECT_EQ(change.location(), ChangeLocation::page(2));
  }
}

TEST_F(PDFChangeTest, AddedPageWithSynopsisHasDetailsOnTheNewSide) {
  // Each detail is a name with an old and a new value. An added page fills only the new value:
  // here paragraphs 2, words 2, images 1, and the excerpt as "begins".
  const AnyChange c = PageAdded(2, PDFPageSynopsis(2, 2, 1, "Hello world"));
  EXPECT_EQ(c.kind(), PDFChangeKind::pageAdded);
  EXPECT_EQ(c.category(), ChangeCategory::structure);
  EXPECT_EQ(c.impact(), ChangeImpact::major);
  EXPECT_EQ(c.location(), ChangeLocation::page(2));
  EXPECT_EQ(text(c), "Page 2 was added \u2014 2 paragraph(s) and 1 image(s), starting \u201CHello world\u201D.");
  EXPECT_EQ(c.details(), (std::vector<ChangeDetail>{{"paragraphs", std::nullopt, "2"},
                                                    {"words", std::nullopt, "2"},
                                                    {"images", std::nullopt, "1"},
                                                    {"begins", std::nullopt, "Hello world"}}));
  // Without a synopsis, the summary stops after "was added" and there are no details at all.
  EXPECT_EQ(text(PageAdded(1, std::nullopt)), "Page 1 was added.");
  EXPECT_TRUE(PageAdded(1, std::nullopt).details().empty());
}

TEST_F(PDFChangeTest, RemovedPageHasDetailsOnTheOldSide) {
  // A removed page fills only the old value. With counts (0, 0, 1, ""), only images appears, so
  // zero counts and an empty excerpt are left out of the details.
  const AnyChange c = PageRemoved(4, PDFPageSynopsis(0, 0, 1, ""));
  EXPECT_EQ(text(c), "Page 4 was removed \u2014 1 image(s).");
  EXPECT_EQ(c.details(), (std::vector<ChangeDetail>{{"images", "1", std::nullopt}}));
  EXPECT_EQ(text(PageRemoved(4, std::nullopt)), "Page 4 was removed.");
}

TEST_F(PDFChangeTest, EditedPageListsAllThreeCountsAndItsConfidence) {
  // Unlike added and removed pages, all three paragraph counts are listed even when zero. Added
  // and edited go on the new side, removed on the old side. The summary names no counts.
  const AnyChange c = PageModified(3, 5, 0, 0, 0, Confidence::possible);
  EXPECT_EQ(c.confidence(), Confidence::possible);
  EXPECT_EQ(c.category(), ChangeCategory::content);
  EXPECT_EQ(c.impact(), ChangeImpact::minor);
  EXPECT_EQ(c.location(), ChangeLocation::page(3));
  EXPECT_EQ(text(c), "Page 3 was edited.");
  EXPECT_EQ(c.details(), (std::vector<ChangeDetail>{{"paragraphs added", std::nullopt, "0"},
                                                    {"paragraphs removed", "0", std::nullopt},
                                                    {"paragraphs edited", std::nullopt, "0"}}));
}

TEST_F(PDFChangeTest, OtherSummaries) {
  EXPECT_EQ(text(PageMoved(1, 3)), "Page 1 moved to position 3.");
  // A missing old value appears as a dash in the summary but stays nullopt in the details.
  EXPECT_EQ(text(PDFMetadataChanged("Title", std::nullopt, "Final")), "Document field Title changed from \u2014 to Final.");
  EXPECT_EQ(PDFMetadataChanged("Title", std::nullopt, "Final").details(),
            (std::vector<ChangeDetail>{{"Title", std::nullopt, "Final"}}));
  // Zero counts are still printed, each with its sign.
  EXPECT_EQ(text(AnnotationsChanged(3, 0, 0)), "Annotations on page 3 changed (+0, \u22120).");
  EXPECT_EQ(text(EncryptionChanged(true, false)), "Password protection was removed.");
  EXPECT_EQ(text(EncryptionChanged(false, true)), "The document is now password-protected.");
  // An encryption change belongs to no page, so it has no location.
  EXPECT_EQ(AnyChange(EncryptionChanged(false, true)).location(), std::nullopt);
}

TEST_F(PDFChangeTest, PageOpSynopsisPrefersTheNewPage) {
  using Op = PDFDiffPayload::PageOp;
  // synopsis() returns the new-side synopsis when there is one and falls back to the old one. A
  // removed op yields "old", and a moved op carrying both yields "new".
  const Op removed(Op::Kind::removed, 0, std::nullopt, PDFPageSynopsis(1, 1, 0, "old"), std::nullopt, std::nullopt);
  EXPECT_EQ(removed.synopsis()->excerpt, "old");
  const Op moved(Op::Kind::moved, 0, 1, PDFPageSynopsis(1, 1, 0, "old"), PDFPageSynopsis(1, 1, 0, "new"), std::nullopt);
  EXPECT_EQ(moved.synopsis()->excerpt, "new");
}

// Wraps changes in a result tagged with the "pdf" comparator ID. This is the form that rules are
// evaluated on here.
CompareResult resultWith(std::vector<AnyChange> changes) {
  CompareResult r;
  r.comparatorID = ComparatorID("pdf");
  r.changes = std::move(changes);
  return r;
}

// Runs one rule over facts built from the changes. nullopt means the rule did not answer.
std::optional<Explanation> evaluate(const ExplanationRule& rule, std::vector<AnyChange> changes) {
  return rule.evaluate(ChangeFacts(resultWith(std::move(changes))));
}

TEST_F(PDFChangeTest, PageStoryCountsPartsInOrderWithTheLowestConfidence) {
  // Pages 1 and 5 added, 3 edited, 2 moved to 4. The headline counts them in a fixed order (added,
  // edited, reordered), not the input order, and leaves out the metadata change. Confidence drops
  // to the edit's "possible". The four reasoning entries match the four page changes.
  const auto e = evaluate(PageStoryRule(), {PageAdded(1, std::nullopt), PageMoved(2, 4), PageAdded(5, std::nullopt),
                                            PageModified(3, 3, 1, 0, 0, Confidence::possible),
                                            PDFMetadataChanged("Producer", "a", "b")});
  ASSERT_TRUE(e);
  EXPECT_EQ(e->ruleID, RuleID("pdf.pageStory"));
  EXPECT_EQ(drevalonLocalized(e->headline),
            "The document changed: 2 page(s) added, 1 page(s) edited and 1 page(s) reordered.");
  EXPECT_EQ(e->confidence, Confidence::possible);
  EXPECT_EQ(e->specificity, 3);
  EXPECT_EQ(e->reasoning.size(), 4u);
  // Annotation changes alone tell no page story, so the rule gives no explanation.
  EXPECT_FALSE(evaluate(PageStoryRule(), {AnnotationsChanged(1, 1, 0)}));
}

TEST_F(PDFChangeTest, MetadataOnlyAnswersOnlyForPureMetadata) {
  // This rule answers only when the changes are metadata alone. An encryption change next to
  // metadata, or no changes at all, gets no answer.
  const auto e = evaluate(PDFMetadataOnlyRule(), {PDFMetadataChanged("Producer", "a", "b")});
  ASSERT_TRUE(e);
  EXPECT_EQ(drevalonLocalized(e->headline), "Only the document's properties changed \u2014 every page is untouched.");
  EXPECT_EQ(e->specificity, 13);
  EXPECT_FALSE(evaluate(PDFMetadataOnlyRule(), {EncryptionChanged(false, true), PDFMetadataChanged("T", "a", "b")}));
  EXPECT_FALSE(evaluate(PDFMetadataOnlyRule(), {}));
}

TEST_F(PDFChangeTest, EncryptionRuleFollowsTheFirstEncryptionChange) {
  // The first encryption change sets the headline. Both changes, including the metadata one,
  // appear in the reasoning.
  auto e = evaluate(EncryptionRule(), {EncryptionChanged(false, true), PDFMetadataChanged("T", "a", "b")});
  ASSERT_TRUE(e);
  EXPECT_EQ(drevalonLocalized(e->headline), "The document was password-protected.");
  EXPECT_EQ(e->specificity, 4);
  EXPECT_EQ(e->reasoning.size(), 2u);
  e = evaluate(EncryptionRule(), {EncryptionChanged(true, false)});
  ASSERT_TRUE(e);
  EXPECT_EQ(drevalonLocalized(e->headline), "Password protection was removed from the document.");
  EXPECT_FALSE(evaluate(EncryptionRule(), {AnnotationsChanged(1, 1, 0)}));
}

TEST_F(PDFChangeTest, RulesComeInTheirOrder) {
  std::vector<std::string> ids;
  // PDFRules::all() must keep this order; the comparator test also relies on the pack's indexes.
  for (const RulePtr& rule : PDFRules::all()) ids.push_back(rule->id().rawValue());
  EXPECT_EQ(ids, (std::vector<std::string>{"pdf.pageStory", "pdf.metadataOnly", "pdf.encryption"}));
}

}  // namespace
}  // namespace drevalon

/*
 * Tests that fix the exact output of ReportWriter in its three formats, each built from a Verdict
 * made by the fixtures. Text output is the headline, then bulleted reasons, a blank line and
 * dashed changes, with no final line feed. Markdown adds a heading, an item line, a comparator
 * line, a Why list and a Changes table. JSON is compared with a whole expected document and then
 * decoded back. Several tests feed in bars, HTML and control characters to fix how each format
 * escapes them, and one switches the current locale for a single render.
 */
#include "engine/report/report_writer.h"

#include <gtest/gtest.h>

#include "core/localization.h"
#include "engine/report/verdict_report.h"
#include "verdict_fixtures.h"

namespace drevalon {
namespace {

using Format = ReportWriter::Format;

// The raw names round-trip for every case, and each near miss listed here gives nullopt: other
// letter case, abbreviations, prefixes, a trailing space and the empty string.
TEST(ReportWriterFormatTest, RawValues) {
  EXPECT_EQ(ReportWriter::allCases, (std::array<Format, 3>{Format::text, Format::markdown, Format::json}));
  for (Format f : ReportWriter::allCases) EXPECT_EQ(ReportWriter::formatFromRawValue(ReportWriter::rawValue(f)), f);
  EXPECT_STREQ(ReportWriter::rawValue(Format::text), "text");
  EXPECT_STREQ(ReportWriter::rawValue(Format::markdown), "markdown");
  EXPECT_STREQ(ReportWriter::rawValue(Format::json), "json");
  for (const char* other : {"Markdown", "MARKDOWN", "md", "mark", "markdow", "markdown ", "", "JSON", "Text", "txt"}) {
    EXPECT_EQ(ReportWriter::formatFromRawValue(other), std::nullopt) << other;
  }
}

// With no reasons and no changes the text rendering is the headline alone, and no line feed is
// added after it.
TEST(ReportWriterTextTest, HeadlineAloneWithoutLineFeed) {
  EXPECT_EQ(ReportWriter::render(fixtures::verdict({}, {}, "Nothing to say."), Format::text), "Nothing to say.");
}

// The insight is added to the verdict but is absent from the expected text, and so is the page
// location of the first change; only the reason bullets, one blank line and the change summaries
// follow the headline.
TEST(ReportWriterTextTest, ReasonsThenChanges) {
  Verdict v = fixtures::verdict({fixtures::change("a.one", "First change.", ChangeLocation::page(1)),
                                 fixtures::change("a.two", "Second change.")},
                                {"Because."}, "Two changes.");
  v.insights.push_back(Explanation{RuleID("x.y"), fixtures::text("Insight."), Confidence::likely, {}, 1, 0});
  EXPECT_EQ(ReportWriter::render(v, Format::text),
            "Two changes.\n"
            "  \u2022 Because.\n"
            "\n"
            "  - First change.\n"
            "  - Second change.");
}

TEST(ReportWriterTextTest, ReasonsWithoutChangesAndEveryChangeListed) {
  // Reasons follow the headline directly. With 50 changes and no reasons the count is 51 line
  // feeds: one after the headline, one for the blank line, and 49 between the changes, so no
  // change is dropped.
  EXPECT_EQ(ReportWriter::render(fixtures::verdict({}, {"One.", "Two."}, "H"), Format::text), "H\n  \u2022 One.\n  \u2022 Two.");
  std::vector<AnyChange> many;
  for (int i = 0; i < 50; ++i) many.push_back(fixtures::change("a.b", "c" + std::to_string(i)));
  const std::string text = ReportWriter::render(fixtures::verdict(many, {}, "H"), Format::text);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 51);
  EXPECT_TRUE(text.ends_with("  - c49"));
}

TEST(ReportWriterTextTest, ResolvedUnderTheComparisonLocale) {
  Verdict v = fixtures::verdict({});
  // The resource carries an English default, but rendering resolves it under the locale current at
  // render time.
  v.headline = coreResource("core.verdict.identical", "The items are identical.");
  // The locale is reset right after rendering, before the assertion, so later tests run under the
  // default locale whether or not this one passes.
  DrevalonLocale::setCurrent(Locale("de"));
  const std::string german = ReportWriter::render(v, Format::text);
  DrevalonLocale::resetForTesting();
  EXPECT_EQ(german, "Die Objekte sind identisch.");
}

// Four lines remain even when empty: heading, blank, the two names joined by an arrow and ending
// in two spaces for a Markdown line break, and the comparator with the confidence set above.
TEST(ReportWriterMarkdownTest, WithoutReasonsOrChangesIsFourLines) {
  Verdict v = fixtures::verdict({}, {}, "Same.");
  v.confidence = Confidence::possible;
  EXPECT_EQ(ReportWriter::render(v, Format::markdown),
            "# Same.\n"
            "\n"
            "**before.txt** \u2192 **after.txt**  \n"
            "Comparator: `text` \u00b7 Confidence: possible");
}

TEST(ReportWriterMarkdownTest, WhyAndChangesTable) {
  Verdict v = fixtures::verdict({fixtures::change("a.x", "Cell a|b || c", ChangeLocation::index(7)),
                                 fixtures::change("a.y", "Metadata edit", std::nullopt, ChangeCategory::metadata),
                                 fixtures::change("a.z", "Named", ChangeLocation::named("left|right"), ChangeCategory::cosmetic)},
                                {"Reason one.", "Reason | two."}, "Three changes.");
  v.result.items.a.displayName = "a|b.txt";
  // Bars are escaped as \| only inside table cells; the item name and the Why list keep them raw.
  // An index location shows as #7, a missing location leaves an empty cell, and the category
  // column holds the lowercase category name.
  EXPECT_EQ(ReportWriter::render(v, Format::markdown),
            "# Three changes.\n"
            "\n"
            "**a|b.txt** \u2192 **after.txt**  \n"
            "Comparator: `text` \u00b7 Confidence: likely\n"
            "\n"
            "## Why\n"
            "- Reason one.\n"
            "- Reason | two.\n"
            "\n"
            "## Changes (3)\n"
            "\n"
            "| Change | Category | Location |\n"
            "|---|---|---|\n"
            "| Cell a\\|b \\|\\| c | content | #7 |\n"
            "| Metadata edit | metadata |  |\n"
            "| Named | cosmetic | left\\|right |");
}

// Values quoted in a summary come from the files: a line break, a bar or HTML in them must neither
// end the row nor reach a Markdown viewer as markup.
TEST(ReportWriterMarkdownTest, CellsHoldingLineBreaksBarsAndHTMLStayInTheirRow) {
  // A CRLF in a summary and a line feed in a location both become <br>, so each row stays on one
  // line, while angle brackets become entities everywhere, including the heading and the item
  // name.
  Verdict v = fixtures::verdict({fixtures::change("a.x", "Value \"one\r\ntwo\" became \"<script>alert(1)</script>\"",
                                                  ChangeLocation::named("a|b\nc")),
                                 fixtures::change("a.y", "Cell *bold* [link](x) `code` ends in \\")},
                                {"Reason <b>bold</b>\nsecond line."}, "Head <i>line</i>");
  v.result.items.a.displayName = "<img src=x>.txt";
  // In cells, emphasis, link and code markers and the trailing backslash are escaped with a
  // backslash, so the cell text neither turns into markup nor escapes the closing bar.
  EXPECT_EQ(ReportWriter::render(v, Format::markdown),
            "# Head &lt;i&gt;line&lt;/i&gt;\n"
            "\n"
            "**&lt;img src=x&gt;.txt** \u2192 **after.txt**  \n"
            "Comparator: `text` \u00b7 Confidence: likely\n"
            "\n"
            "## Why\n"
            "- Reason &lt;b&gt;bold&lt;/b&gt;<br>second line.\n"
            "\n"
            "## Changes (2)\n"
            "\n"
            "| Change | Category | Location |\n"
            "|---|---|---|\n"
            "| Value \"one<br>two\" became \"&lt;script&gt;alert(1)&lt;/script&gt;\" | content | a\\|b<br>c |\n"
            "| Cell \\*bold\\* \\[link\\](x) \\`code\\` ends in \\\\ | content |  |");
}

// A file name holding a terminal's escape sequences, in every text the two renderings take from
// the comparison: each control character is shown as a \u escape, never written raw.
TEST(ReportWriterTest, ControlCharactersAreEscapedInTextAndMarkdown) {
  const std::string hostile = "a\x1B[31mred\x07\x7F\xC2\x9B" "2J\xC2\xA0" "end";
  const std::string shown = "a\\u001B[31mred\\u0007\\u007F\\u009B2J\xC2\xA0" "end";
  // Inside a table cell the opening bracket is escaped as well, as the cells of the previous test
  // do.
  const std::string shownInCell = "a\\u001B\\[31mred\\u0007\\u007F\\u009B2J\xC2\xA0" "end";
  Verdict v = fixtures::verdict({fixtures::change("a.x", "Renamed " + hostile, ChangeLocation::named(hostile))},
                                {"Because " + hostile}, "Head " + hostile);
  v.result.items.a.displayName = hostile;
  const std::string text = ReportWriter::render(v, Format::text);
  const std::string markdown = ReportWriter::render(v, Format::markdown);
  // Text escapes each control character as a backslash-u code with four uppercase hex digits,
  // including the two-byte one after the BEL; the other two-byte pair before end is passed through
  // unchanged.
  EXPECT_EQ(text, "Head " + shown + "\n  \u2022 Because " + shown + "\n\n  - Renamed " + shown);
  EXPECT_NE(markdown.find("# Head " + shown + "\n"), std::string::npos) << markdown;
  EXPECT_NE(markdown.find("**" + shown + "**"), std::string::npos) << markdown;
  EXPECT_NE(markdown.find("- Because " + shown + "\n"), std::string::npos) << markdown;
  EXPECT_NE(markdown.find("| Renamed " + shownInCell + " | content | " + shownInCell + " |"), std::string::npos)
      << markdown;
  // Beyond the positions checked above, neither rendering may contain any of the raw bytes at all.
  for (const std::string& rendered : {text, markdown}) {
    for (const char raw : {'\x1B', '\x07', '\x7F'}) EXPECT_EQ(rendered.find(raw), std::string::npos);
    EXPECT_EQ(rendered.find("\xC2\x9B"), std::string::npos);
  }
  // A carriage return could overwrite a line in a terminal; Markdown already turns it into a break.
  EXPECT_EQ(ReportWriter::render(fixtures::verdict({}, {}, "x\ry"), Format::text), "x\\u000Dy");
}

TEST(ReportWriterMarkdownTest, ChangesWithoutReasons) {
  const std::string md =
      ReportWriter::render(fixtures::verdict({fixtures::change("a.x", "Only one.", ChangeLocation::page(2))}, {}, "H"),
                           Format::markdown);
  // Without reasons there is no Why section: the Changes heading follows the comparator line
  // directly, and a page location prints as page 2.
  EXPECT_EQ(md.find("## Why"), std::string::npos);
  EXPECT_TRUE(md.ends_with("Confidence: likely\n\n## Changes (1)\n\n| Change | Category | Location |\n|---|---|---|\n"
                           "| Only one. | content | page 2 |"))
      << md;
}

// Change confidence and impact are written as numbers, whereas the verdict confidence is a name;
// the fixture's 250 ms elapsed appears as 0.25 seconds.
TEST(ReportWriterJSONTest, RendersTheSavedReportForm) {
  Verdict v = fixtures::verdict({fixtures::change("a.x", "One.", ChangeLocation::row(2))}, {"Why."}, "Headline.");
  // Sorted keys, two-space indentation, no final line feed.
  const std::string expected = R"({
  "changes": [
    {
      "category": "content",
      "confidence": 2,
      "details": [],
      "impact": 2,
      "kind": "a.x",
      "location": "row 2",
      "summary": "One."
    }
  ],
  "comparator": "text",
  "confidence": "likely",
  "elapsedSeconds": 0.25,
  "formatVersion": 1,
  "headline": "Headline.",
  "identical": false,
  "itemA": {
    "byteSize": 10,
    "contentType": "public.plain-text",
    "name": "before.txt",
    "sha256": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
  },
  "itemB": {
    "byteSize": 12,
    "contentType": "public.plain-text",
    "name": "after.txt",
    "sha256": "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"
  },
  "reasoning": [
    "Why."
  ],
  "truncated": false
})";
  const std::string rendered = ReportWriter::render(v, Format::json);
  EXPECT_EQ(rendered, expected);
  // Decoding the rendered text must equal the report built directly from the verdict, so rendering
  // and decoding agree on every field shown.
  EXPECT_EQ(VerdictReport::decode(rendered), VerdictReport(v));
}

}  // namespace
}  // namespace drevalon

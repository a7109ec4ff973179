#include "markdown/markdown_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/drevalon_error.h"

namespace drevalon {
namespace {

using Sections = std::vector<MarkdownSection>;

Sections read(const std::string& text) { return MarkdownReader().read(std::string_view(text)); }

struct ReadCase {
  std::string name;
  std::string text;
  Sections expected;
};

TEST(MarkdownReaderTest, CutsDocumentsIntoSections) {
  const std::vector<ReadCase> cases = {
      {"empty document", "", {}},
      {"only blank lines", "\n  \n\t\n\u00A0\u3000\n", {}},
      {"no headings: one intro section", "first\nstill first\n\nsecond\n", {{"", {"first\nstill first", "second"}}}},
      {"nested headings and a heading without blocks", "# A\ntext\n## B\nmore\n# C\n",
       {{"A", {"text"}}, {"A > B", {"more"}}, {"C", {}}}},
      {"a shallower heading pops deeper ones", "# A\n### B\n## C\n", {{"A", {}}, {"A > B", {}}, {"A > C", {}}}},
      {"an equal level replaces its sibling", "# A\n## B\n## C\n### D\n# E\n## F\n",
       {{"A", {}}, {"A > B", {}}, {"A > C", {}}, {"A > C > D", {}}, {"E", {}}, {"E > F", {}}}},
      {"intro only when something precedes the first heading", "\n\n# A\nx\n", {{"A", {"x"}}}},
      {"intro before the first heading", "hello\n# A\n", {{"", {"hello"}}, {"A", {}}}},
      {"a line of spaces separates paragraphs; lines keep their spaces", "  one  \n two\n   \nthree\n",
       {{"", {"  one  \n two", "three"}}}},
      {"fence keeps headings and blank lines inside", "# A\n```sh\n# not a heading\n\nmake\n```\nafter\n",
       {{"A", {"```sh\n# not a heading\n\nmake\n```", "after"}}}},
      {"an unclosed fence takes the rest of the document", "# A\n~~~\ncode\n# B\n\ntail",
       {{"A", {"~~~\ncode\n# B\n\ntail"}}}},
      {"a paragraph before a fence is closed first; one after it starts anew", "para\n```\nx\n```\nnext\n",
       {{"", {"para", "```\nx\n```", "next"}}}},
      {"fences of the other kind close each other", "~~~\n```js\nafter\n",
       {{"", {"~~~\n```js", "after"}}}},
      {"four backticks and a language are fence lines", "````python\nx\n```` \n",
       {{"", {"````python\nx\n```` "}}}},
      {"an indented fence is paragraph text", "  ```\n# H\n", {{"", {"  ```"}}, {"H", {}}}},
      {"underlined heading is one paragraph", "Title\n=====\ntext\n", {{"", {"Title\n=====\ntext"}}}},
      {"lists, quotes and tables are paragraph text", "- a\n- b\n> quote\n| x | y |\n",
       {{"", {"- a\n- b\n> quote\n| x | y |"}}}},
      {"non-headings stay paragraph text", "#\n###\n####### x\n  # indented\n",
       {{"", {"#\n###\n####### x\n  # indented"}}}},
      {"CR LF ends lines like LF", "Intro\r\n\r\n# A\r\ntext\r\nmore\r\n", {{"", {"Intro"}}, {"A", {"text\nmore"}}}},
      {"a lone carriage return is an ordinary character", "a\rb\n# T\r",
       {{"", {"a\rb"}}, {"T\r", {}}}},
      {"a byte-order mark at the start is dropped", "\xEF\xBB\xBF# A\nx", {{"A", {"x"}}}},
      {"a byte-order mark elsewhere is text", "x\n\xEF\xBB\xBF# A", {{"", {"x\n\xEF\xBB\xBF# A"}}}},
      {"repeated headings give repeated sections", "# Notes\none\n# Notes\ntwo\n",
       {{"Notes", {"one"}}, {"Notes", {"two"}}}},
      {"a combining mark after the fence is another character", "```\u0301\n# H\n", {{"", {"```\u0301"}}, {"H", {}}}},
  };
  for (const ReadCase& c : cases) {
    EXPECT_EQ(read(c.text), c.expected) << c.name;
  }
}

TEST(MarkdownReaderTest, RecognisesHeadings) {
  using H = MarkdownReader::Heading;
  const struct {
    std::string line;
    std::optional<H> expected;
  } cases[] = {
      {"# Title", H{1, "Title"}},
      {"#Title", H{1, "Title"}},
      {"#hashtag", H{1, "hashtag"}},
      {"###### Six", H{6, "Six"}},
      {"## Title ##", H{2, "Title ##"}},
      {"#\t  spaced out \t", H{1, "spaced out"}},
      {"## \u00A0Wide\u3000", H{2, "Wide"}},
      {"#", std::nullopt},
      {"###", std::nullopt},
      {"##   \t", std::nullopt},
      {"####### x", std::nullopt},
      {" # indented", std::nullopt},
      {"text # not", std::nullopt},
      {"", std::nullopt},
      // A "#" carrying a combining mark is another character: it ends the run or starts no heading.
      {"#\u0301 x", std::nullopt},
      {"##\u0301 x", H{1, "#\u0301 x"}},
      {"#\uFE0F\u20E3 keycap", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MarkdownReader::parseHeading(c.line), c.expected) << c.line;
  }
}

TEST(MarkdownReaderTest, RefusesBytesThatAreNotUTF8) {
  const std::vector<std::string> broken = {"# A\n\xFF", "\xC3", "ok\n\xED\xA0\x80\n", "\xC0\xAF"};
  for (const std::string& text : broken) {
    try {
      read(text);
      ADD_FAILURE() << "read " << text.size() << " bytes";
    } catch (const DrevalonError& e) {
      EXPECT_EQ(e.kind(), DrevalonError::Kind::unreadableItem);
      EXPECT_EQ(e.reason(), "Not UTF-8 Markdown");
    }
  }
  // The byte buffer form reads the same.
  const std::vector<std::uint8_t> bytes = {'#', ' ', 'A', '\n', 'x'};
  EXPECT_EQ(MarkdownReader().read(std::span<const std::uint8_t>(bytes)), (Sections{{"A", {"x"}}}));
}

TEST(MarkdownReaderTest, HostileShapesReadInBoundedMemory) {
  // Six levels of deep headings repeated: the stack never grows past six entries.
  std::string deep;
  for (int i = 0; i < 2000; ++i) deep += std::string(static_cast<std::size_t>(i % 6 + 1), '#') + " h\n";
  const Sections sections = read(deep);
  ASSERT_EQ(sections.size(), 2000u);
  EXPECT_EQ(sections[5].headingPath, "h > h > h > h > h > h");

  // A very long title over many subheadings would repeat the title in every path. Such a document
  // is valid, so it is read, up to the section where the paths outgrow their budget; the rest is
  // left out and the document marked truncated, instead of growing memory with the square of its
  // size. (It used to fail with "Markdown headings repeat too much text to compare".)
  std::string repeated = "# " + std::string(std::size_t{1} << 20, 'x') + "\n";
  for (int i = 0; i < 300; ++i) repeated += "## s\n";
  const MarkdownReader::Document document = MarkdownReader().readDocument(repeated);
  EXPECT_TRUE(document.truncated);
  // 16 MiB + the input's size allow 17 paths of just over 1 MiB.
  EXPECT_EQ(document.sections.size(), 17u);
  EXPECT_EQ(document.headingPath(document.sections.size() - 1), std::string(std::size_t{1} << 20, 'x') + " > s");
  // The same title over a few subheadings is fine.
  std::string few = "# " + std::string(std::size_t{1} << 20, 'x') + "\n## a\n## b\n";
  EXPECT_EQ(read(few).size(), 3u);
  EXPECT_FALSE(MarkdownReader().readDocument(few).truncated);

  // Long runs of "#" and many lines cost nothing special.
  EXPECT_EQ(read(std::string(std::size_t{1} << 20, '#')), (Sections{{"", {std::string(std::size_t{1} << 20, '#')}}}));
  EXPECT_EQ(read(std::string(std::size_t{1} << 20, '\n')), Sections{});
}

TEST(MarkdownReaderTest, SectionsShareHeadingsAndViewTheText) {
  const std::string text = "# A\n## B\nx\ny\n\n## C\r\nz\r\nw\n";
  MarkdownReader::Document document = MarkdownReader().readDocument(text);
  // Each heading is held once, under its parent.
  ASSERT_EQ(document.headings.size(), 3u);
  EXPECT_EQ(document.headings[0].parent, MarkdownReader::Document::npos);
  EXPECT_EQ(document.headings[1].parent, 0u);
  EXPECT_EQ(document.headings[2].parent, 0u);
  EXPECT_EQ(document.headings[2].title, "C");
  ASSERT_EQ(document.sections.size(), 3u);
  EXPECT_EQ(document.sections[2].heading, 2u);
  EXPECT_EQ(document.headingPath(2), "A > C");
  // A path is spelled out only up to the bytes asked for.
  EXPECT_EQ(document.headingPath(2, 3), "A >");
  EXPECT_EQ(document.headingPath(2, 1), "A");

  // A block of LF-ended lines is the text itself; CR LF lines are joined into a copy.
  const auto within = [&](std::string_view block) {
    return block.data() >= text.data() && block.data() + block.size() <= text.data() + text.size();
  };
  ASSERT_EQ(document.blocksOf(1).size(), 1u);
  EXPECT_EQ(document.blocksOf(1)[0], "x\ny");
  EXPECT_TRUE(within(document.blocksOf(1)[0]));
  ASSERT_EQ(document.blocksOf(2).size(), 1u);
  EXPECT_FALSE(within(document.blocksOf(2)[0]));
  EXPECT_EQ(document.joined.size(), 1u);

  // A moved document's joined blocks stay where its views point.
  const MarkdownReader::Document moved = std::move(document);
  EXPECT_EQ(moved.blocksOf(2)[0], "z\nw");
  EXPECT_EQ(moved.expanded(), (Sections{{"A", {}}, {"A > B", {"x\ny"}}, {"A > C", {"z\nw"}}}));
}

}  // namespace
}  // namespace drevalon

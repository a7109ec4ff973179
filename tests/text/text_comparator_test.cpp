/*
 * Runs whole text comparisons through a CompareService with the text module registered. Each side
 * is written to a per-test directory, and the test records what the event stream yields. compare()
 * turns the stream into an Outcome: one string per progress stage, one per batch of partial
 * changes and one for the verdict, plus the verdict itself or the exception that ended the stream.
 * Some tests call TextComparator directly with a bare ComparisonContext, to check read errors and
 * cancellation without the service. The fixture sets English, so headlines and reasons are
 * compared as English text.
 */
#include "text/text_comparator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/compare_service.h"
#include "core/drevalon_error.h"
#include "core/localization.h"
#include "platform/cancellation.h"
#include "text/text_change.h"
#include "text/text_module.h"
#include "text/text_reader.h"

namespace drevalon {
namespace {

namespace fs = std::filesystem;
using Depth = ComparisonOptions::Depth;

// Follows each byte with a zero byte, after the little-endian byte-order mark when `mark` is set,
// so the result is UTF-16LE only for ASCII input. For example, "x\n" with a mark gives FF FE 78 00
// 0A 00.
std::string utf16le(const std::string& ascii, bool mark) {
  std::string out = mark ? std::string("\xFF\xFE") : std::string();
  for (char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

// What one comparison showed: events, the verdict's parts, or the error that ended it.
struct Outcome {
  // In arrival order: "progress:" plus the stage key, "partial:" plus the size of the batch, and
  // "verdict". The tables compare this sequence as a whole.
  std::vector<std::string> events;
  // Empty when the stream threw before a verdict arrived.
  std::optional<Verdict> verdict;
  std::exception_ptr error;

  // Needs a verdict to be present, so callers assert one first. Gives the raw kind of each change,
  // in the result's order.
  std::vector<std::string> kinds() const {
    std::vector<std::string> out;
    for (const AnyChange& c : verdict->result.changes) out.push_back(c.kind().rawValue());
    return out;
  }
  // Rule ids of the explanations attached to the verdict, such as core.resave in the pair table.
  std::vector<std::string> insights() const {
    std::vector<std::string> out;
    for (const Explanation& e : verdict->insights) out.push_back(e.ruleID.rawValue());
    return out;
  }
  // Rendered in whatever locale is current at the time of the call.
  std::string headline() const { return drevalonLocalized(verdict->headline); }
};

class TextComparisonTest : public testing::Test {
 protected:
  // The directory name joins the process id and the test name, so test processes run in parallel,
  // and the tests within one process, each write to their own files.
  void SetUp() override {
    DrevalonLocale::setCurrent(Locale("en"));
    dir_ = fs::temp_directory_path() /
           ("drevalon-text-" + std::to_string(::getpid()) + "-" + testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    // A fresh registry and rule book for each test: the core rules plus what TextModule registers,
    // both moved into the service.
    ComparatorRegistry registry;
    ExplanationRuleBook rules = ExplanationRuleBook::core();
    TextModule::registerInto(registry, rules);
    service_ = std::make_unique<CompareService>(std::move(registry), std::move(rules), nullptr);
  }
  // Removes every file the test wrote and restores the default locale.
  void TearDown() override {
    fs::remove_all(dir_);
    DrevalonLocale::resetForTesting();
  }

  // Writes the bytes verbatim in binary mode. The stream is a temporary, so the file is closed
  // before the path is returned and read.
  fs::path write(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // Writes both sides under the given names, runs the service at the chosen depth, and drains the
  // stream until next() yields nothing.
  Outcome compare(const std::string& before, const std::string& after, Depth depth = Depth::quick,
                  const std::string& nameA = "before.txt", const std::string& nameB = "after.txt") {
    ComparisonOptions options;
    options.depth = depth;
    auto stream = service_->compare(ComparisonItem::fromURL(write(nameA, before)),
                                    ComparisonItem::fromURL(write(nameB, after)), options);
    Outcome outcome;
    try {
      // Each event holds progress, partial changes or a verdict; the chain below records whichever
      // is present.
      while (std::optional<CompareEvent> event = stream.next()) {
        if (const auto* progress = event->progress()) {
          outcome.events.push_back("progress:" + progress->stage.key);
        } else if (const auto* partial = event->partialChanges()) {
          outcome.events.push_back("partial:" + std::to_string(partial->size()));
        } else if (const auto* verdict = event->verdict()) {
          outcome.events.push_back("verdict");
          outcome.verdict = *verdict;
        }
      }
    } catch (...) {
      outcome.error = std::current_exception();
    }
    return outcome;
  }

  fs::path dir_;
  std::unique_ptr<CompareService> service_;
};

// The events of a comparison settled by reading alone: no diffing stage and no partial batch.
const std::vector<std::string> kReadOnly{"progress:text.progress.reading", "verdict"};

// One real pair of texts and everything expected from comparing it at quick depth.
struct PairCase {
  std::string name;
  std::string before;
  std::string after;
  std::vector<std::string> events;
  std::vector<std::string> kinds;
  std::string headline;
  std::vector<std::string> insights;
  // Whether the result carries a payload; in the table below it is true exactly for the pairs that
  // went through diffing.
  bool payload;
};

TEST_F(TextComparisonTest, TableOfRealPairs) {
  const std::string resaved = "The text is unchanged \u2014 the file was re-saved with different encoding or line endings.";
  const std::string whitespace = "The text is the same \u2014 only whitespace or formatting changed.";
  // Reading, then diffing, then one batch of three changes, then the verdict.
  const std::vector<std::string> diffed3{"progress:text.progress.reading", "progress:text.progress.diffing",
                                         "partial:3", "verdict"};
  // Line-ending, encoding and whitespace differences settle on reading, with the core.resave
  // insight and no payload. CR endings also bring a whitespace change, while CRLF endings do not.
  // A lone byte-order mark and canonically equivalent texts give no change at all. In the Jaccard
  // pair, "a b" against "a b c d e" shares 2 of 5 words, 0.4, and counts as an edit. Against six
  // words it shares 2 of 6, about 0.33, and becomes a removal plus an addition.
  const std::vector<PairCase> cases{
      {"CRLF against LF", "First line\r\nsecond line\r\n\r\nNext paragraph\r\n",
       "First line\nsecond line\n\nNext paragraph\n", kReadOnly, {"text.lineEnding"}, resaved, {"core.resave"}, false},
      {"CR against LF", "First line\rsecond line\r\rNext paragraph\r", "First line\nsecond line\n\nNext paragraph\n",
       kReadOnly, {"text.lineEnding", "text.whitespaceOnly"}, whitespace, {"core.resave"}, false},
      {"UTF-16LE with a mark against UTF-8", utf16le("Plain words.\nMore words.\n", true),
       "Plain words.\nMore words.\n", kReadOnly, {"text.encoding"}, resaved, {"core.resave"}, false},
      {"whitespace only", "Some  words\there.\n\n\n\nAnother   paragraph.  \n", "Some words here.\n\nAnother paragraph.\n",
       kReadOnly, {"text.whitespaceOnly"}, whitespace, {"core.resave"}, false},
      {"a byte-order mark only", "\xEF\xBB\xBFSame text.\n", "Same text.\n", kReadOnly, {},
       "The items differ, but no specific changes were identified.", {}, false},
      {"edited, removed and added paragraphs",
       "Intro stays.\n\nThe cat sat on the mat.\n\nAn old ending goes away.\n",
       "Intro stays.\n\nThe cat sat on the red mat.\n\nSomething entirely new arrives.\n", diffed3,
       {"text.paragraphModified", "text.paragraphRemoved", "text.paragraphAdded"},
       "Text changed: 1 paragraph(s) added, 1 paragraph(s) removed and 1 paragraph(s) edited.", {}, true},
      {"crossing edits", "Start.\n\nalpha beta gamma\n\nnothing alike here\n\none two three four\n",
       "Start.\n\none two three four five\n\nalpha beta delta\n", diffed3,
       {"text.paragraphModified", "text.paragraphRemoved", "text.paragraphModified"},
       "Text changed: 1 paragraph(s) removed and 2 paragraph(s) edited.", {}, true},
      {"Jaccard exactly 0.4", "x\n\na b\n\ny\n", "x\n\na b c d e\n\ny\n",
       {"progress:text.progress.reading", "progress:text.progress.diffing", "partial:1", "verdict"},
       {"text.paragraphModified"}, "Text changed: 1 paragraph(s) edited.", {}, true},
      {"Jaccard just below 0.4", "x\n\na b\n\ny\n", "x\n\na b c d e f\n\ny\n",
       {"progress:text.progress.reading", "progress:text.progress.diffing", "partial:2", "verdict"},
       {"text.paragraphRemoved", "text.paragraphAdded"},
       "Text changed: 1 paragraph(s) added and 1 paragraph(s) removed.", {}, true},
      {"empty against one line", "", "Hello there.\n",
       {"progress:text.progress.reading", "progress:text.progress.diffing", "partial:1", "verdict"},
       {"text.paragraphAdded"}, "Text changed: 1 paragraph(s) added.", {}, true},
      {"only newlines against one line", "\n\n\n\n", "Hello there.\n",
       {"progress:text.progress.reading", "progress:text.progress.diffing", "partial:1", "verdict"},
       {"text.paragraphAdded"}, "Text changed: 1 paragraph(s) added.", {}, true},
      {"canonically equivalent texts", "caf\u00e9 au lait\n", "cafe\u0301 au lait\n", kReadOnly, {},
       "The items differ, but no specific changes were identified.", {}, false},
      {"encoding change and an added paragraph", utf16le("Kept.\n", true), "Kept.\n\nAdded.\n",
       {"progress:text.progress.reading", "progress:text.progress.diffing", "partial:2", "verdict"},
       {"text.encoding", "text.paragraphAdded"}, "Text changed: 1 paragraph(s) added.", {}, true},
  };
  for (const PairCase& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = compare(c.before, c.after);
    ASSERT_FALSE(o.error);
    ASSERT_TRUE(o.verdict);
    EXPECT_EQ(o.verdict->result.comparatorID.rawValue(), "text");
    // Every pair differs in bytes, so none may be reported identical, even when no change is
    // found.
    EXPECT_FALSE(o.verdict->result.identical);
    EXPECT_EQ(o.events, c.events);
    EXPECT_EQ(o.kinds(), c.kinds);
    EXPECT_EQ(o.headline(), c.headline);
    EXPECT_EQ(o.insights(), c.insights);
    EXPECT_EQ(o.verdict->result.payload != nullptr, c.payload);
    // None of these small pairs comes near the quick-mode limit, so none is truncated.
    EXPECT_FALSE(o.verdict->result.truncated);
  }
}

TEST_F(TextComparisonTest, ChangesCarryTheirValues) {
  Outcome crlf = compare("a\r\nb\r\n", "a\nb\n");
  // as<T>() yields null for a change of another type, which is why the pointer is asserted before
  // it is used.
  const auto* ending = crlf.verdict->result.changes.at(0).as<LineEndingChanged>();
  ASSERT_NE(ending, nullptr);
  EXPECT_EQ(ending->old(), "CRLF");
  EXPECT_EQ(ending->new_(), "LF");

  Outcome utf16 = compare(utf16le("x\n", true), "x\n");
  const auto* encoding = utf16.verdict->result.changes.at(0).as<EncodingChanged>();
  ASSERT_NE(encoding, nullptr);
  EXPECT_EQ(encoding->old(), "UTF-16LE");
  EXPECT_EQ(encoding->new_(), "UTF-8");

  // A text without line breaks never yields a line-ending change.
  Outcome single = compare("one line, no break", "one line, no break\nand more\n");
  EXPECT_EQ(single.kinds(), (std::vector<std::string>{"text.paragraphModified"}));

  Outcome empty = compare("", "Hello.\n");
  // The added paragraph is stored without its line feed, at index 0 because the before text has no
  // paragraph.
  const auto* payload = empty.verdict->result.payloadAs<TextDiffPayload>();
  ASSERT_NE(payload, nullptr);
  ASSERT_EQ(payload->blocks.size(), 1u);
  EXPECT_EQ(std::get<TextDiffPayload::Added>(payload->blocks[0]).text, "Hello.");
  EXPECT_EQ(empty.verdict->result.changes.at(0).location(), ChangeLocation::paragraph(0));
}

TEST_F(TextComparisonTest, QuickModeWordLevelLimitIsExactly5242880Bytes) {
  // Two files of 2621440 bytes each that differ in their first paragraph.
  const std::string head1 = "alpha beta gamma delta\n\n", head2 = "alpha beta gamma omega\n\n";
  // Builds a text of exactly `size` bytes: the head, then 22-byte filler lines while another one
  // fits, then z's and a final line feed for the rest. With a 24-byte head and size 2621440, that
  // is 119155 filler lines and then 5 z's.
  auto padded = [](const std::string& head, std::size_t size) {
    std::string text = head;
    while (text.size() + 22 <= size) text += "filler words in line.\n";
    text += std::string(size - text.size() - 1, 'z') + "\n";
    return text;
  };
  // 2621440 is half of 5242880, so the two sides together are exactly the limit in the test name.
  const std::string before = padded(head1, 2621440), after = padded(head2, 2621440);
  ASSERT_EQ(before.size() + after.size(), 5242880u);

  // Word operations of the first Modified block, or none when there is no such block.
  auto wordOpsOfFirstEdit = [](const Outcome& o) {
    const auto* payload = o.verdict->result.payloadAs<TextDiffPayload>();
    for (const auto& block : payload->blocks)
      if (auto* m = std::get_if<TextDiffPayload::Modified>(&block)) return m->wordOps;
    return std::vector<WordOp>{};
  };
  // At the limit the words are compared: word operations exist and one word counts as inserted.
  Outcome atLimit = compare(before, after, Depth::quick);
  ASSERT_TRUE(atLimit.verdict);
  EXPECT_EQ(atLimit.kinds(), (std::vector<std::string>{"text.paragraphModified"}));
  EXPECT_FALSE(atLimit.verdict->result.truncated);
  EXPECT_FALSE(wordOpsOfFirstEdit(atLimit).empty());
  EXPECT_EQ(atLimit.verdict->result.changes[0].as<ParagraphModified>()->insertedWords(), 1);

  // One extra line feed puts the pair one byte over the limit. The paragraphs still pair up as an
  // edit, but the result is truncated and no word operations are computed.
  Outcome over = compare(before, after + "\n", Depth::quick);
  ASSERT_TRUE(over.verdict);
  EXPECT_EQ(over.kinds(), (std::vector<std::string>{"text.paragraphModified"}));
  EXPECT_TRUE(over.verdict->result.truncated);
  EXPECT_TRUE(wordOpsOfFirstEdit(over).empty());
  // Words never compared are not reported as "0 words": the edit says they were not computed, and
  // the verdict says the comparison is incomplete.
  const auto* uncounted = over.verdict->result.changes[0].as<ParagraphModified>();
  EXPECT_FALSE(uncounted->wordsCounted());
  EXPECT_TRUE(uncounted->details().empty());
  EXPECT_EQ(drevalonLocalized(uncounted->summary()),
            "Edited a paragraph (word changes not computed): \u201Calpha beta gamma omega\u201D");
  // The headline still counts the edit. The incompleteness shows only in the reasoning, as a
  // second line after the edit's own summary.
  EXPECT_EQ(over.headline(), "Text changed: 1 paragraph(s) edited.");
  std::vector<std::string> reasons;
  for (const auto& reason : over.verdict->reasoning) reasons.push_back(drevalonLocalized(reason));
  EXPECT_EQ(reasons, (std::vector<std::string>{
                         "Edited a paragraph (word changes not computed): \u201Calpha beta gamma omega\u201D",
                         "The comparison is incomplete: the words changed inside edited paragraphs were not computed."}));
  EXPECT_TRUE(atLimit.verdict->result.changes[0].as<ParagraphModified>()->wordsCounted());
  // At the limit the reasoning holds only the edit's summary.
  EXPECT_EQ(atLimit.verdict->reasoning.size(), 1u) << "nothing incomplete at the limit";

  // Deep depth lifts the limit: the same over-limit pair is compared word by word and is not
  // truncated.
  Outcome deep = compare(before, after + "\n", Depth::deep);
  EXPECT_FALSE(deep.verdict->result.truncated);
  EXPECT_FALSE(wordOpsOfFirstEdit(deep).empty());
}

TEST_F(TextComparisonTest, ChoosesTheTextComparatorForTextTypes) {
  const std::vector<std::pair<std::string, std::string>> names{
      {"a.txt", "text"}, {"a.md", "text"}, {"a.json", "text"}, {"a.csv", "text"},
      // An extension no type claims: the desktop's MIME database finds the content is text.
      {"a.bin", "text"}};
  for (const auto& [name, comparator] : names) {
    // Both sides share the extension, so the type of the pair comes from the name and the content
    // alone.
    Outcome o = compare("one\n", "two\n", Depth::quick, "before-" + name, "after-" + name);
    ASSERT_TRUE(o.verdict) << name;
    EXPECT_EQ(o.verdict->result.comparatorID.rawValue(), comparator) << name;
  }
  // Byte-identical files are settled before the comparator runs, under its id.
  Outcome same = compare("same\n", "same\n");
  EXPECT_TRUE(same.verdict->result.identical);
  EXPECT_EQ(same.verdict->result.comparatorID.rawValue(), "text");
  // Only the verdict event arrives: the comparator never ran, so there is no reading stage.
  EXPECT_EQ(same.events, (std::vector<std::string>{"verdict"}));
}

TEST_F(TextComparisonTest, AFileThatIsNoTextIsComparedAsBytes) {
  using namespace std::string_literals;
  // Past the 64 KiB that are looked at before a file is read whole.
  const std::string longText(65536 + 7, 'a');
  const struct {
    const char* name;
    std::string noText;
    std::string other;
  } cases[] = {
      {"a PNG named .txt", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xd8"s, "text\n"},
      {"random bytes whose NUL comes late", "\x25\xC3\x92\x76\xE5\x01\x7F\xA0\0\xFF"s, "text\n"},
      {"UTF-16 of odd length", utf16le("half", true) + "h", "half\n"},
      {"a NUL past the first 64 KiB", longText + "\0\xFF"s, "text\n"},
      {"a NUL past the first 64 KiB against a long text", longText + "\0\xFF"s, longText + "b\n"},
      {"two files that are no text", "\0\xFF"s, "\0\xFE\xFE"s},
  };
  for (const auto& c : cases) {
    for (const bool noTextBefore : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (noTextBefore ? ", Before" : ", After"));
      // The file that is no text is placed on each side in turn, and both orders must fall back to
      // the generic comparator with a binary-content change last.
      Outcome o = noTextBefore ? compare(c.noText, c.other) : compare(c.other, c.noText);
      ASSERT_TRUE(o.verdict) << "failed instead";
      EXPECT_EQ(o.verdict->result.comparatorID.rawValue(), "generic");
      EXPECT_FALSE(o.verdict->result.identical);
      EXPECT_EQ(o.kinds().back(), "core.binaryContent");
    }
  }
  // Overlong and surrogate UTF-8: never UTF-8; decoded by detection or compared as bytes.
  for (const std::string& bad : {std::string("ab\xC0\xAF" "cd\n"), std::string("ab\xED\xA0\x80" "cd\n")}) {
    Outcome o = compare(bad, "abcd\n");
    ASSERT_TRUE(o.verdict);
    // Either route is accepted, as long as the text route, when taken, reports an encoding change
    // first.
    if (o.verdict->result.comparatorID.rawValue() == "text") {
      EXPECT_EQ(o.verdict->result.changes.at(0).kind(), TextChangeKind::encoding);
    } else {
      EXPECT_EQ(o.kinds().back(), "core.binaryContent");
    }
  }
}

TEST_F(TextComparisonTest, ErrorsOfReadingSurfaceAndNoTextIsNoError) {
  const fs::path missing = dir_ / "missing.txt";
  const fs::path binary = write("binary.txt", std::string("\0\xff", 2));
  const fs::path fine = write("fine.txt", "fine\n");
  // Calls TextComparator directly, with both items typed as plain text and not through the
  // service. Errors are sorted by their message.
  auto failureOf = [&](const fs::path& a, const fs::path& b) -> std::string {
    ComparisonPair pair(ComparisonItem(UUID::random(), ComparisonItem::Source::url(a), UTType::plainText(), "a"),
                        ComparisonItem(UUID::random(), ComparisonItem::Source::url(b), UTType::plainText(), "b"));
    ComparisonContext context({}, nullptr, nullptr, nullptr);
    try {
      TextComparator().compare(pair, context);
    } catch (const DrevalonError& e) {
      // An undecodable side is named: "The Before file “a” cannot be read: Not a decodable text file: ..."
      return std::string(e.what()).find("Not a decodable text file") != std::string::npos ? "undecodable" : "unreadable";
    } catch (const std::exception&) {
      return "unreadable";
    }
    return "none";
  };
  // A file that is no text is no failure; one that cannot be read still is, on either side.
  EXPECT_EQ(failureOf(missing, binary), "unreadable");
  EXPECT_EQ(failureOf(binary, missing), "unreadable");
  // No result is checked: it is enough that compare() returns without throwing.
  EXPECT_EQ(failureOf(fine, binary), "none");
  EXPECT_EQ(failureOf(binary, fine), "none");
  EXPECT_EQ(failureOf(fine, fine), "none");
}

TEST_F(TextComparisonTest, CancelledWhileReadingReportsNothingAndThrows) {
  const fs::path a = write("a.txt", "one\n"), b = write("b.txt", "two\n");
  ComparisonPair pair(ComparisonItem::fromURL(a), ComparisonItem::fromURL(b));
  // Counts the batches of partial changes handed to the context's callback; none may arrive once
  // the comparison is cancelled.
  std::atomic<int> partials = 0;
  ComparisonContext context({}, nullptr, nullptr, [&](std::vector<AnyChange>) { ++partials; });
  std::stop_source source;
  // The stop is requested before compare() starts, and the scope holds the stopped token while it
  // runs. The comparator must throw CancellationError having reported nothing.
  source.request_stop();
  StopTokenScope scope(source.get_token());
  EXPECT_THROW(TextComparator().compare(pair, context), CancellationError);
  EXPECT_EQ(partials.load(), 0);
}

TEST_F(TextComparisonTest, ReexplainingFollowsTheNewLanguage) {
  Outcome o = compare("Same start.\n", "Same start.\n\nA new paragraph.\n\nAnd another.\n");
  ASSERT_TRUE(o.verdict);
  EXPECT_EQ(o.headline(), "Text changed: 2 paragraph(s) added.");
  DrevalonLocale::setCurrent(Locale("de"));
  // Builds a new verdict from the stored result in the locale now current, so the headline changes
  // language without comparing again.
  const Verdict german = service_->reexplain(o.verdict->result);
  EXPECT_EQ(drevalonLocalized(german.headline), "Text ge\u00e4ndert: 2 Absatz/Abs\u00e4tze hinzugef\u00fcgt.");
}

TEST_F(TextComparisonTest, ResultFieldsOfAParagraphComparison) {
  Outcome o = compare("A paragraph here.\n", "A paragraph there.\n", Depth::deep);
  const CompareResult& r = o.verdict->result;
  EXPECT_EQ(r.items.a.displayName, "before.txt");
  EXPECT_EQ(r.items.b.displayName, "after.txt");
  // 18 is the byte length of "A paragraph here.\n".
  EXPECT_EQ(r.items.a.byteSize, 18);
  // Elapsed time is measured and must be above zero, even for a text this small.
  EXPECT_GT(r.elapsed.count(), 0);
  const auto* payload = r.payloadAs<TextDiffPayload>();
  ASSERT_NE(payload, nullptr);
  EXPECT_EQ(payload->typeName(), "text");
  const auto& edit = std::get<TextDiffPayload::Modified>(payload->blocks.at(0));
  // The edit is split at word level: the shared prefix with its trailing space is one equal run,
  // "here" and "there" are a delete then an insert, and the final period is equal again.
  EXPECT_EQ(edit.wordOps, (std::vector<WordOp>{{WordOp::Kind::equal, "A paragraph "},
                                               {WordOp::Kind::delete_, "here"},
                                               {WordOp::Kind::insert, "there"},
                                               {WordOp::Kind::equal, "."}}));
}

}  // namespace
}  // namespace drevalon

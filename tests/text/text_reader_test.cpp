/*
 * Checks how TextReader turns raw bytes into a TextDocument. It covers byte-order marks, UTF-8
 * without a mark, legacy-encoding detection and the TextReadError refusals with their messages.
 * Further tests cover TextDocument itself: line-ending classification, paragraph splitting and its
 * shared storage, and whitespace-normalised content. The rest checks TextEncoding short and
 * localized names, and that paragraphViews agrees with Tokenizer::paragraphs. The helpers at the
 * top build byte vectors from int lists or strings, and copy string_view paragraphs into owned
 * strings for comparison.
 */
#include "text/text_reader.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <string>
#include <vector>

#include "algorithms/tokenizer.h"
#include "platform/locale.h"
#include "text/internal/decoding.h"
#include "text/internal/paragraph_views.h"
#include "text/encoded_text.h"

namespace drevalon {
namespace {

using text_test::encoded;

using Bytes = std::vector<std::uint8_t>;
using L = TextDocument::LineEnding;

// Narrows each int to one byte so byte tables can be written as hex literals; the cast wraps any
// value outside 0 to 255.
Bytes bytes(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

// Copies the characters byte for byte, embedded NULs included, since string_view carries its own
// length.
Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Copies the views into owned strings so EXPECT_EQ compares contents and the result no longer
// points into the document.
std::vector<std::string> strings(const std::vector<std::string_view>& views) {
  return std::vector<std::string>(views.begin(), views.end());
}

// Zero bytes are not an error: they read as UTF-8 with no mark, no line ending and no paragraphs.
TEST(TextReader, EmptyDataIsEmptyUTF8WithoutMark) {
  TextDocument doc = TextReader().read(Bytes{});
  EXPECT_EQ(doc.content(), "");
  EXPECT_EQ(doc.encoding(), TextEncoding::utf8());
  EXPECT_FALSE(doc.hadBOM());
  EXPECT_EQ(doc.lineEnding(), L::none);
  EXPECT_TRUE(doc.paragraphs().empty());
}

// One marked input; content is the expected UTF-8 text after the mark is stripped and the rest
// decoded.
struct MarkCase {
  const char* name;
  Bytes data;
  std::string content;
  TextEncoding encoding;
};

// The UTF-32LE mark begins with the UTF-16LE one, so the order in which marks are tried decides
// these cases; every case starts with a recognised mark, so hadBOM must hold for all, including
// the mark-only one with empty content.
TEST(TextReader, ByteOrderMarksInTheirOrder) {
  const std::vector<MarkCase> cases{
      {"UTF-8 mark alone", bytes({0xEF, 0xBB, 0xBF}), "", TextEncoding::utf8()},
      {"UTF-16BE", bytes({0xFE, 0xFF, 0x00, 0x41}), "A", TextEncoding::utf16BigEndian()},
      {"UTF-16LE", bytes({0xFF, 0xFE, 0x41, 0x00}), "A", TextEncoding::utf16LittleEndian()},
      {"UTF-32BE", bytes({0x00, 0x00, 0xFE, 0xFF, 0x00, 0x00, 0x00, 0x41}), "A", TextEncoding::utf32BigEndian()},
      {"UTF-32LE", bytes({0xFF, 0xFE, 0x00, 0x00, 0x41, 0x00, 0x00, 0x00}), "A", TextEncoding::utf32LittleEndian()},
      // FF FE 00 00 whose rest is no UTF-32LE falls through to UTF-16LE after two bytes.
      {"UTF-32LE mark, UTF-16LE rest", bytes({0xFF, 0xFE, 0x00, 0x00, 0x41, 0x00}), std::string("\0A", 2),
       TextEncoding::utf16LittleEndian()},
      {"UTF-16BE surrogate pair", bytes({0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x00}), "\U0001F600",
       TextEncoding::utf16BigEndian()},
      {"UTF-16LE supplementary and BMP", bytes({0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE, 0xE9, 0x00}), "\U0001F600\u00e9",
       TextEncoding::utf16LittleEndian()},
      {"UTF-8 mark with text", bytes({0xEF, 0xBB, 0xBF, 0xC3, 0xA9}), "\u00e9", TextEncoding::utf8()},
  };
  for (const MarkCase& c : cases) {
    SCOPED_TRACE(c.name);
    TextDocument doc = TextReader().read(c.data);
    EXPECT_EQ(doc.content(), c.content);
    EXPECT_EQ(doc.encoding(), c.encoding);
    EXPECT_TRUE(doc.hadBOM());
  }
}

// The content keeps CRLF exactly as read, while paragraphs join lines with a bare LF; the three
// mark bytes are stripped before either.
TEST(TextReader, MarkedCRLFTextKeepsContentAndNormalisesParagraphs) {
  TextDocument doc = TextReader().read(bytes({0xEF, 0xBB, 0xBF, 'a', '\r', '\n', 'b'}));
  EXPECT_EQ(doc.content(), "a\r\nb");
  EXPECT_TRUE(doc.hadBOM());
  EXPECT_EQ(doc.encoding(), TextEncoding::utf8());
  EXPECT_EQ(doc.lineEnding(), L::crlf);
  EXPECT_EQ(strings(doc.paragraphs()), (std::vector<std::string>{"a\nb"}));
}

// Pure ASCII is reported as UTF-8, and a NUL inside valid UTF-8 is kept rather than refused.
TEST(TextReader, ValidUTF8WithoutMarkIsUTF8AsciiIncluded) {
  // The NUL case needs its explicit length, or the literal would end at the NUL.
  for (std::string text : {std::string("plain ascii"), std::string("gr\u00fc\u00dfe \u65e5\u672c"), std::string("a\0b", 3)}) {
    TextDocument doc = TextReader().read(bytesOf(text));
    EXPECT_EQ(doc.content(), text);
    EXPECT_EQ(doc.encoding(), TextEncoding::utf8());
    EXPECT_FALSE(doc.hadBOM());
  }
}

// A mark whose form fails does not stop reading at once; these inputs throw only because every
// later way of reading them also fails.
TEST(TextReader, BrokenMarkedDataFallsThroughToLaterWays) {
  // A UTF-16LE mark with an odd remainder: not UTF-16, not UTF-8, and it holds NUL bytes.
  EXPECT_THROW(TextReader().read(bytes({0xFF, 0xFE, 'A', 0x00, 'B'})), TextReadError);
  // An unpaired lead surrogate, an unpaired trail surrogate.
  EXPECT_THROW(TextReader().read(bytes({0xFF, 0xFE, 0x00, 0xD8, 0x41, 0x00})), TextReadError);
  // One UTF-16BE unit in the trail-surrogate range with no lead unit before it.
  EXPECT_THROW(TextReader().read(bytes({0xFE, 0xFF, 0xDC, 0x00})), TextReadError);
  // UTF-32 beyond U+10FFFF and a UTF-32 surrogate.
  EXPECT_THROW(TextReader().read(bytes({0x00, 0x00, 0xFE, 0xFF, 0x00, 0x11, 0x00, 0x00})), TextReadError);
  EXPECT_THROW(TextReader().read(bytes({0x00, 0x00, 0xFE, 0xFF, 0x00, 0x00, 0xD8, 0x00})), TextReadError);
  // A UTF-8 mark followed by invalid UTF-8 is tried as UTF-8 over all bytes and then detected; the
  // mark's bytes make it a legacy text, never UTF-8 with a mark.
  TextDocument doc = TextReader().read(bytes({0xEF, 0xBB, 0xBF, 'c', 'a', 'f', 0xE9}));
  EXPECT_FALSE(doc.hadBOM());
  EXPECT_NE(doc.encoding(), TextEncoding::utf8());
}

// The message is a fixed prefix plus a reason naming what is wrong with the marked form; every
// input here holds NUL bytes, so no later way rescues it and the marked form's fault is what gets
// reported.
TEST(TextReader, BrokenMarkedDataWithNulBytesSaysWhatIsWrongWithTheMarkedForm) {
  const struct {
    const char* name;
    Bytes data;
    const char* reason;
  } cases[] = {
      {"UTF-16 of odd length", bytes({0xFF, 0xFE, 'A', 0x00, 'B'}),
       "it starts with a UTF-16 byte-order mark, but holds an odd number of bytes"},
      {"UTF-16 with a lone lead surrogate", bytes({0xFF, 0xFE, 0x00, 0xD8, 0x41, 0x00}),
       "it starts with a UTF-16 byte-order mark, but holds a surrogate without its other half"},
      {"UTF-32 of a length between units", bytes({0x00, 0x00, 0xFE, 0xFF, 0x00, 0x00, 0x41}),
       "it starts with a UTF-32 byte-order mark, but its length is not a whole number of 4-byte units"},
      {"UTF-32 beyond U+10FFFF", bytes({0x00, 0x00, 0xFE, 0xFF, 0x00, 0x11, 0x00, 0x00}),
       "it starts with a UTF-32 byte-order mark, but holds a value that is no Unicode character"},
  };
  for (const auto& c : cases) {
    try {
      TextReader().read(c.data);
      // ADD_FAILURE rather than FAIL, so one decoded case does not stop the loop from checking the
      // rest.
      ADD_FAILURE() << c.name << ": decoded";
    } catch (const TextReadError& e) {
      EXPECT_EQ(e.kind(), TextReadError::Kind::undecodable) << c.name;
      EXPECT_EQ(std::string(e.what()), std::string("Not a decodable text file: ") + c.reason) << c.name;
    }
  }
}

// No mark and NUL bytes: only the presence of "NUL" in the message is checked, not its full
// wording.
TEST(TextReader, NulWithoutMarkIsUndecodableAndSaysSo) {
  Bytes binary = bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0xFF, 0xD8});
  try {
    TextReader().read(binary);
    FAIL() << "binary data decoded";
  } catch (const TextReadError& e) {
    EXPECT_EQ(e.kind(), TextReadError::Kind::undecodable);
    EXPECT_NE(std::string(e.what()).find("NUL"), std::string::npos) << e.what();
  }
}

// The first bytes alone may show that the whole is no text; they never say so of data that reads.
TEST(TextReader, TheStartShowsNoTextOnlyOfDataThatIsRefused) {
  // Across these cases, a NUL alone or invalid UTF-8 alone gives false and both together give
  // true, while data starting with a full UTF-16 or UTF-32 mark gives false even when it cannot be
  // read.
  const struct {
    const char* name;
    Bytes data;
    bool startShowsIt;  // over the whole data
  } cases[] = {
      {"random bytes whose NUL comes late", bytes({0x25, 0xC3, 0x92, 0x76, 0xE5, 0x01, 0x00, 0xFF}), true},
      {"a NUL in valid UTF-8", bytes({'a', 0x00, 0xC3, 0xA9}), false},
      {"no NUL, not UTF-8", bytes({'c', 'a', 'f', 0xE9}), false},
      {"UTF-16 with its mark", bytes({0xFF, 0xFE, 'A', 0x00, 0xFF, 0x00}), false},
      {"odd UTF-16 with its mark", bytes({0xFF, 0xFE, 'A', 0x00, 0xFF}), false},
      {"UTF-32 with its mark", bytes({0x00, 0x00, 0xFE, 0xFF, 0x00, 0x00, 0x00, 0x41}), false},
      {"the first half of a UTF-32 mark", bytes({0x00, 0x00, 0x41, 0xFF}), true},
      {"a NUL and a character cut at the end, which the rest may finish", bytes({'a', 0x00, 0xE2, 0x82}), false},
      {"a NUL and a byte no UTF-8 holds", bytes({'a', 0x00, 0xFF}), true},
      {"empty", Bytes{}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextReader::startShowsNoText(c.data), c.startShowsIt) << c.name;
    // Every start that says "no text" is right about the whole data.
    for (std::size_t n = 0; n <= c.data.size(); ++n) {
      const std::span<const std::uint8_t> start = std::span<const std::uint8_t>(c.data).first(n);
      if (TextReader::startShowsNoText(start)) {
        EXPECT_THROW(TextReader().read(c.data), TextReadError) << c.name << " from its first " << n << " bytes";
      }
    }
  }
  // Data of every length up to 140, mostly text with now and then a NUL or a byte of a longer
  // character: whenever a start says "no text", the whole is refused.
  std::uint32_t seed = 7;
  // Advances seed by a fixed multiply-and-add and returns bits 16 to 23, so the data is the same
  // on every run and failures repeat.
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0xFF;
  };
  const std::uint8_t pieces[] = {'a', ' ', 0x00, 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80, 0xFF, 0xFE};
  int saidNoText = 0;
  for (std::size_t length = 1; length <= 140; ++length) {
    for (int round = 0; round < 8; ++round) {
      Bytes data(length);
      // A byte is 'a' when the first draw is below 160 (160 of 256, about 62%); otherwise a second
      // draw picks one of the pieces, which mix NUL, parts of multi-byte sequences and bytes no
      // UTF-8 holds.
      for (std::uint8_t& b : data) b = next() < 160 ? 'a' : pieces[next() % std::size(pieces)];
      bool refused = false;
      try {
        TextReader().read(data);
      } catch (const TextReadError&) {
        refused = true;
      }
      // The read result is taken first, then every prefix of the same data is checked against it.
      for (std::size_t n = 0; n <= length; ++n) {
        if (TextReader::startShowsNoText(std::span<const std::uint8_t>(data).first(n))) {
          ++saidNoText;
          EXPECT_TRUE(refused) << "length " << length << ", round " << round << ", start " << n;
        }
      }
    }
  }
  // Guards against a vacuous pass: had startShowsNoText never said true, the loop above would have
  // checked nothing.
  EXPECT_GT(saidNoText, 0) << "no start was ever seen to be no text";
  // A character cut at the end of the start is left for the rest to finish: "a\0€" is text.
  const Bytes text = bytes({'a', 0x00, 0xE2, 0x82, 0xAC});
  EXPECT_NO_THROW(TextReader().read(text));
  // Every prefix must answer false, including those ending in E2 or E2 82 right after the NUL.
  for (std::size_t n = 0; n <= text.size(); ++n) {
    EXPECT_FALSE(TextReader::startShowsNoText(std::span<const std::uint8_t>(text).first(n))) << n;
  }
}

// Each input is invalid as UTF-8; the reader may read it some other way or refuse it, but a
// success must not claim UTF-8 or a mark, and a refusal must be of kind undecodable.
TEST(TextReader, OverlongAndSurrogateUTF8AreNeverUTF8) {
  for (const Bytes& data : {bytes({'a', 0xC0, 0xAF}), bytes({'a', 0xED, 0xA0, 0x80}), bytes({0xF4, 0x90, 0x80, 0x80}),
                            bytes({0xE0, 0x80, 0xAF})}) {
    try {
      TextDocument doc = TextReader().read(data);
      EXPECT_NE(doc.encoding(), TextEncoding::utf8());
      EXPECT_FALSE(doc.hadBOM());
    } catch (const TextReadError& e) {
      EXPECT_EQ(e.kind(), TextReadError::Kind::undecodable);
    }
  }
}

// Only the text is compared exactly; any encoding in the legacy list passes, as long as the round
// trip through encoded() gives the same French back.
TEST(TextReader, DetectsLatin1FrenchLosslessly) {
  const std::string french =
      "Le caf\u00e9 est tr\u00e8s agr\u00e9able \u00e0 Paris, o\u00f9 l'\u00e9t\u00e9 dure longtemps. "
      "Les enfants jouent pr\u00e8s de la fen\u00eatre et les p\u00e8res lisent le journal du matin.";
  TextDocument doc = TextReader().read(encoded(french, "ISO-8859-1"));
  EXPECT_FALSE(doc.hadBOM());
  EXPECT_EQ(doc.content(), french);
  const auto& legacy = TextEncoding::legacyEncodings();
  EXPECT_NE(std::find(legacy.begin(), legacy.end(), doc.encoding()), legacy.end()) << doc.encoding().name();
}

TEST(TextReader, CleanWesternBytesAreNeverUndecodable) {
  // "caf" E9: too short for the detector, read as Latin-1.
  TextDocument doc = TextReader().read(bytes({0x63, 0x61, 0x66, 0xE9}));
  EXPECT_FALSE(doc.hadBOM());
  EXPECT_EQ(doc.encoding(), TextEncoding::isoLatin1());
  EXPECT_EQ(doc.content(), "caf\u00e9");
  // With a control character that is no white space the bytes are no clean Western text.
  EXPECT_FALSE(text_internal::cleanWesternReading(bytes({0x63, 0x1B, 0xE9})).has_value());
  // Two bytes from the same 0x80 to 0x9F range give opposite results: one moves the reading to
  // windows-1252 and the other rules the reading out, so the byte itself decides, not its range.
  EXPECT_EQ(text_internal::cleanWesternReading(bytes({0x63, 0x93, 0xE9}))->encoding, "windows-1252");
  EXPECT_FALSE(text_internal::cleanWesternReading(bytes({0x63, 0x81, 0xE9})).has_value());
}

// Besides the round trip, shortName must give the table form of this encoding.
TEST(TextReader, DetectsWindows1251Russian) {
  const std::string russian =
      "\u0412 \u043d\u0430\u0447\u0430\u043b\u0435 \u0431\u044b\u043b\u043e \u0441\u043b\u043e\u0432\u043e, "
      "\u0438 \u0441\u043b\u043e\u0432\u043e \u0431\u044b\u043b\u043e \u0443 \u0411\u043e\u0433\u0430. "
      "\u041c\u044b \u0447\u0438\u0442\u0430\u0435\u043c \u043a\u043d\u0438\u0433\u0438 \u0438 "
      "\u043f\u0438\u0448\u0435\u043c \u043f\u0438\u0441\u044c\u043c\u0430 \u0434\u0440\u0443\u0437\u044c\u044f\u043c "
      "\u043a\u0430\u0436\u0434\u044b\u0439 \u0434\u0435\u043d\u044c, \u043f\u043e\u0442\u043e\u043c\u0443 \u0447\u0442\u043e "
      "\u044d\u0442\u043e \u043d\u0430\u043c \u043d\u0440\u0430\u0432\u0438\u0442\u0441\u044f.";
  TextDocument doc = TextReader().read(encoded(russian, "windows-1251"));
  EXPECT_EQ(doc.encoding(), TextEncoding::windowsCP1251());
  EXPECT_EQ(shortName(doc.encoding()), "Windows-1251");
  EXPECT_EQ(doc.content(), russian);
}

// Besides the exact encoding and content, the display name rather than the raw encoding name is
// expected from shortName.
TEST(TextReader, DetectsShiftJISJapaneseWithItsDisplayName) {
  const std::string japanese =
      "\u65e5\u672c\u8a9e\u306e\u6587\u7ae0\u3092\u66f8\u304d\u307e\u3059\u3002\u4eca\u65e5\u306f\u3044\u3044"
      "\u5929\u6c17\u3067\u3059\u306d\u3002\u79c1\u305f\u3061\u306f\u516c\u5712\u3067\u6563\u6b69\u3057\u307e\u3057"
      "\u305f\u3002\u305d\u308c\u304b\u3089\u3001\u304a\u3044\u3057\u3044\u304a\u8336\u3092\u98f2\u307f\u307e\u3057"
      "\u305f\u3002";
  TextDocument doc = TextReader().read(encoded(japanese, "Shift_JIS"));
  EXPECT_EQ(doc.encoding(), TextEncoding::named("Shift_JIS"));
  EXPECT_EQ(doc.content(), japanese);
  EXPECT_EQ(shortName(doc.encoding()), "Japanese (Shift JIS)");
}

// A CR directly followed by LF counts as one CRLF, and a lone CR or LF counts by itself; any two
// kinds in one text give mixed. For example, "\r\r\n" is a lone CR then a CRLF, so it is mixed,
// while "a\r\rb" is two lone CRs, so it is cr.
TEST(TextReader, LineEndingClassification) {
  const std::vector<std::pair<std::string, L>> cases{
      {"a\nb", L::lf},        {"a\r\nb\r\n", L::crlf}, {"a\rb\r", L::cr},   {"a\r\nb\n", L::mixed},
      {"\r\r\n", L::mixed},   {"abc", L::none},        {"\r", L::cr},       {"", L::none},
      {"a\rb\nc", L::mixed},  {"a\r\rb", L::cr},       {"\n", L::lf},       {"a\r\nb\rc\n", L::mixed},
      // Other separators are not line breaks.
      {"a\u2028b\u2029c\u0085d\fe\vf", L::none},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(TextDocument::classifyLineEndings(text), expected);
    // The constructor must reach the same classification as the static function.
    EXPECT_EQ(TextDocument(text, TextEncoding::utf8(), false).lineEnding(), expected);
  }
}

// Every break kind splits lines. In "a\r\n\rb" the lone CR after the CRLF makes an empty line, and
// the empty line separates "a" from "b".
TEST(TextReader, MixedLineEndingsStillSplitParagraphsEverywhere) {
  TextDocument doc = TextReader().read(bytesOf("a\r\n\rb"));
  EXPECT_EQ(doc.lineEnding(), L::mixed);
  EXPECT_EQ(strings(doc.paragraphs()), (std::vector<std::string>{"a", "b"}));
  TextDocument lone = TextReader().read(bytesOf("one\rtwo\r\rthree"));
  EXPECT_EQ(strings(lone.paragraphs()), (std::vector<std::string>{"one\ntwo", "three"}));
}

// For unmarked UTF-8, the constructor and read() must give the same content, line ending and
// paragraphs.
TEST(TextReader, DocumentInitMatchesRead) {
  const std::string text = "first line\r\nsecond\r\n\r\n  third \n";
  TextDocument read = TextReader().read(bytesOf(text));
  TextDocument made(text, TextEncoding::utf8(), false);
  EXPECT_EQ(made.content(), read.content());
  EXPECT_EQ(made.lineEnding(), read.lineEnding());
  EXPECT_EQ(strings(made.paragraphs()), strings(read.paragraphs()));
  // Copies share their paragraphs' storage, so views outlive the original.
  std::vector<std::string> kept;
  {
    // made is moved from after the copy, so copy's paragraphs are read while the original is in
    // its moved-from state.
    TextDocument copy = made;
    TextDocument moved = std::move(made);
    kept = strings(copy.paragraphs());
  }
  // Spaces around "third" stay inside its paragraph, the blank CRLF line splits the two
  // paragraphs, and the trailing LF adds no empty paragraph.
  EXPECT_EQ(kept, (std::vector<std::string>{"first line\nsecond", "  third "}));
}

// With an rvalue vector of valid UTF-8, the content points into that same buffer, three bytes past
// its start where the stripped mark ended.
TEST(TextReader, ValidUTF8IsTakenOverWithoutACopy) {
  Bytes data = bytesOf("\xEF\xBB\xBF" "first\n\nsecond\n");
  const auto* before = data.data();
  TextDocument doc = TextReader().read(std::move(data));
  EXPECT_EQ(doc.content(), "first\n\nsecond\n");
  EXPECT_EQ(static_cast<const void*>(doc.content().data()), static_cast<const void*>(before + 3));
  EXPECT_TRUE(doc.hadBOM());
  // Shared paragraphs keep the storage alive after the document is gone.
  std::vector<SharedText> kept;
  {
    TextDocument local = std::move(doc);
    // Two paragraphs result, because the blank line splits the text and the trailing newline adds
    // none.
    kept = local.sharedParagraphs();
  }
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0], "first");
  EXPECT_EQ(kept[1], "second");
}

// Runs of whitespace collapse to one space and the ends are trimmed, with no-break, ideographic
// and line-separator characters counted as whitespace; text of only whitespace gives an empty
// string.
TEST(TextReader, NormalizedContent) {
  EXPECT_EQ(TextDocument(" a \t\n b ", TextEncoding::utf8(), false).normalizedContent(), "a b");
  EXPECT_EQ(TextDocument("", TextEncoding::utf8(), false).normalizedContent(), "");
  EXPECT_EQ(TextDocument(" \r\n\t\u00a0\u3000", TextEncoding::utf8(), false).normalizedContent(), "");
  EXPECT_EQ(TextDocument("\tone\n\n two\u2028three  ", TextEncoding::utf8(), false).normalizedContent(),
            "one two three");
}

// Every case round-trips through its raw value; "crlf" differs from the raw "CRLF" only in case
// and is still rejected.
TEST(TextReader, LineEndingRawValues) {
  for (L value : {L::lf, L::crlf, L::cr, L::mixed, L::none}) {
    EXPECT_EQ(lineEndingFromRawValue(rawValue(value)), value);
  }
  EXPECT_EQ(std::string(rawValue(L::crlf)), "CRLF");
  EXPECT_EQ(lineEndingFromRawValue("crlf"), std::nullopt);
  EXPECT_EQ(lineEndingFromRawValue("Mixed"), std::nullopt);
  EXPECT_EQ(lineEndingFromRawValue(""), std::nullopt);
}

// Encodings in the short-name table get the table form, others get a localized display name, and
// an unknown name comes back as it is.
TEST(TextEncoding, ShortNamesInTableOrderAndDisplayNamesOtherwise) {
  const std::vector<std::pair<TextEncoding, std::string>> cases{
      {TextEncoding::utf8(), "UTF-8"},
      {TextEncoding::utf16BigEndian(), "UTF-16BE"},
      {TextEncoding::utf16LittleEndian(), "UTF-16LE"},
      {TextEncoding::utf32BigEndian(), "UTF-32BE"},
      {TextEncoding::utf32LittleEndian(), "UTF-32LE"},
      {TextEncoding::ascii(), "ASCII"},
      {TextEncoding::isoLatin1(), "ISO-8859-1"},
      {TextEncoding::windowsCP1251(), "Windows-1251"},
      {TextEncoding::windowsCP1252(), "Windows-1252"},
      {TextEncoding::utf16(), "Unicode (UTF-16)"},
      {TextEncoding::utf32(), "Unicode (UTF-32)"},
      {TextEncoding::named("KOI8-R"), "Cyrillic (KOI8-R)"},
      {TextEncoding::named("EUC-KR"), "Korean (EUC)"},
      {TextEncoding::named("x-unknown"), "x-unknown"},
  };
  // The locale is pinned to English so the display names are predictable, then the provider is
  // reset; EXPECT failures do not return early, so the reset always runs.
  setSystemLocaleProviderForTesting([] { return Locale("en"); });
  for (const auto& [encoding, name] : cases) EXPECT_EQ(shortName(encoding), name) << encoding.name();
  setSystemLocaleProviderForTesting(nullptr);
}

// Every legacy encoding name must open in ICU's ucnv_open, and localizedName must give something
// other than the raw name.
TEST(TextEncoding, EveryLegacyEncodingOpensInICUAndHasADisplayName) {
  for (const TextEncoding& encoding : TextEncoding::legacyEncodings()) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(encoding.name().c_str(), &status);
    EXPECT_TRUE(U_SUCCESS(status)) << encoding.name();
    // The converter is closed whenever one was returned, whatever the status said.
    if (converter != nullptr) ucnv_close(converter);
    EXPECT_NE(localizedName(encoding), encoding.name());
  }
}

// paragraphViews must cut exactly as the tokenizer does: CRLF lines, runs of blank lines,
// whitespace-only lines with no-break or ideographic spaces, invalid bytes, and a combining mark
// after a space.
TEST(ParagraphViews, SameCutAsTheTokenizer) {
  const std::vector<std::string> texts{
      "",
      "a\nb\n\n  \n c \n",
      "a\r\n\r\nb",
      "\u00a0\nx\n\u00a0\u3000\t\ny",
      "one\n\ntwo\n\n\n\nthree",
      "\n\n\n",
      "  lead\ntrail  \n\t\n",
      "line\r\nwith crlf\n\nnext",
      "bad \xff byte\n\n\xff",
      " \u0301\nmark after space\n\nz",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    // The views are copied to strings because the tokenizer returns owned strings.
    EXPECT_EQ(strings(text_internal::paragraphViews(text)), Tokenizer::paragraphs(text));
  }
}

}  // namespace
}  // namespace drevalon

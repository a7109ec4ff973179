#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "json/internal/json_parts.h"
#include "json/json_parser.h"
#include "test_support/temp_dir.h"

namespace drevalon {
namespace {

using SV = StructuredValue;
using json_internal::PartsSettings;

ComparisonItem memoryItem(const std::string& text, const std::string& name) {
  return ComparisonItem(UUID::random(),
                        ComparisonItem::Source::inMemory(std::vector<std::uint8_t>(text.begin(), text.end()), name),
                        UTType::json(), name);
}

// Tiny parts, and a parser window of a few bytes, so that documents of a few hundred bytes are cut
// in many places and every token crosses windows.
PartsSettings tinyParts(std::size_t partBytes) {
  PartsSettings settings;
  settings.minimumBytes = 0;
  settings.partBytes = partBytes;
  settings.maximumParts = 64;
  settings.searchBytes = 256;
  settings.pieceBytes = 5;
  return settings;
}

// Items whose nested objects begin with the same key as the top level's, and texts that hold the
// very text looked for at the cuts: most guesses land in the wrong place.
std::string arrayOfRecords(int count, bool pretty) {
  std::string out = "[";
  for (int i = 0; i < count; ++i) {
    if (i > 0) out += pretty ? ",\n  " : ",";
    out += "{\"id\": " + std::to_string(i) + ", \"name\": \"n" + std::to_string(i % 7) + "\"";
    out += ", \"note\": \"}, {\\\"id\\\": " + std::to_string(i) + "\"";
    // Written between items as the top level's items are.
    const std::string between = pretty ? ",\n  " : ",";
    out += ", \"inner\": [{\"id\": " + std::to_string(i * 3) + "}" + between + "{\"id\": 1.50}]";
    out += ", \"tags\": [\"a\", \"b\", " + std::to_string(i % 3) + "]}";
  }
  return out + (pretty ? "\n]" : "]");
}

std::string objectOfRecords(int count) {
  std::string out = "{";
  for (int i = 0; i < count; ++i) {
    if (i > 0) out += ",";
    // Keys repeat across the document, as a top level that holds a key twice may.
    out += "\n  \"k" + std::to_string(i % 11) + "\": {\n    \"v\": [" + std::to_string(i) + ", \"x\"],\n    \"w\": {}\n  }";
  }
  return out + "\n}";
}

std::string objectOfLiterals(int count) {
  std::string out = "{";
  for (int i = 0; i < count; ++i) {
    if (i > 0) out += ",";
    out += "\n  \"key number " + std::to_string(i % 13) + "\": " + (i % 3 == 0 ? "null" : i % 3 == 1 ? "true" : "false");
  }
  return out + "\n}";
}

TEST(JSONPartsTest, DocumentsReadInPartsEqualDocumentsReadWhole) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  std::string changed = arrayOfRecords(40, false);
  changed.replace(changed.find("\"n3\""), 4, "\"zz\"");
  const std::vector<Case> cases = {
      {"array of objects, minified", arrayOfRecords(40, false), changed},
      {"array of objects, one per line", arrayOfRecords(40, true), arrayOfRecords(41, true)},
      {"object, one member per line", objectOfRecords(30), objectOfRecords(31)},
      {"one side too small to cut", "[1]", arrayOfRecords(25, true)},
      // No value of a part refers to the part's storage, which held the keys.
      {"object of plain values", objectOfLiterals(60), objectOfLiterals(61)},
  };
  for (const Case& c : cases) {
    for (std::size_t partBytes : {37, 64, 150, 400}) {
      SCOPED_TRACE(std::string(c.name) + ", parts of " + std::to_string(partBytes) + " bytes");
      const PartsSettings settings = tinyParts(partBytes);
      const ComparisonPair pair(memoryItem(c.before, "before.json"), memoryItem(c.after, "after.json"));
      const json_internal::PartPlan plan = json_internal::planParts(pair.b, settings);
      ASSERT_GT(plan.starts.size(), 2u);
      // The first part ends at one of the later parts' starts: the document is read in parts.
      MemoryByteSource source(std::span(reinterpret_cast<const std::uint8_t*>(c.after.data()), c.after.size()));
      const JSONParser::Part first = JSONParser().parsePart(
          source, 0, plan.topIsObject, std::span<const std::uint64_t>(plan.starts).subspan(1), settings.pieceBytes);
      ASSERT_TRUE(first.endedAt.has_value());
      EXPECT_LT(*first.endedAt, c.after.size());
      const auto sides = json_internal::readBothSidesInParts(pair, JSONParser(), settings);
      ASSERT_TRUE(sides.has_value());
      const SV wholeBefore = JSONParser().parse(c.before);
      const SV wholeAfter = JSONParser().parse(c.after);
      EXPECT_EQ(sides->old, wholeBefore);
      EXPECT_EQ(sides->new_, wholeAfter);
      EXPECT_EQ(sides->old.hashValue(), wholeBefore.hashValue());
      EXPECT_EQ(sides->new_.hashValue(), wholeAfter.hashValue());
      // Equal as values and in the same order, field by field and item by item.
      const auto wholeItems = wholeAfter.items() ? *wholeAfter.items() : std::span<const SV>();
      const auto partItems = sides->new_.items() ? *sides->new_.items() : std::span<const SV>();
      ASSERT_EQ(partItems.size(), wholeItems.size());
      for (std::size_t i = 0; i < wholeItems.size(); ++i) EXPECT_EQ(partItems[i], wholeItems[i]) << i;
      if (wholeAfter.fields()) {
        const auto wholeFields = *wholeAfter.fields();
        const auto partFields = *sides->new_.fields();
        ASSERT_EQ(partFields.size(), wholeFields.size());
        for (std::size_t i = 0; i < wholeFields.size(); ++i) {
          EXPECT_EQ(partFields[i].key(), wholeFields[i].key()) << i;
          EXPECT_EQ(partFields[i].value(), wholeFields[i].value()) << i;
        }
      }
      EXPECT_EQ(sides->items.a.displayName, "before.json");
    }
  }
}

// Whatever keeps the parts from making a whole document (a fault in any of them, a top level of
// another kind) leaves the reading to the caller, which reads the sides whole and reports the
// first fault as it always does.
TEST(JSONPartsTest, FaultsAndUnsuitableDocumentsAreLeftToReadingWhole) {
  const std::string good = arrayOfRecords(30, true);
  std::string lateFault = good;
  lateFault.insert(lateFault.rfind("\"tags\""), "?");
  std::string earlyFault = good;
  earlyFault.insert(earlyFault.find("\"tags\""), "?");
  const std::string noTrailer = good.substr(0, good.size() - 1);
  const std::string trailing = good + " 1";
  for (const std::string& broken : {lateFault, earlyFault, noTrailer, trailing}) {
    ASSERT_THROW(JSONParser().parse(broken), JSONParser::ParseError);
    const ComparisonPair pair(memoryItem(good, "a.json"), memoryItem(broken, "b.json"));
    EXPECT_FALSE(json_internal::readBothSidesInParts(pair, JSONParser(), tinyParts(64)).has_value());
  }
  // Plans of one part: a document that is not a container, one with a byte order mark, a top
  // level whose items are plain values on one line, and one below the size worth cutting.
  for (const std::string& whole : {std::string("\"just a text, and more\""), "\xEF\xBB\xBF" + good,
                                   std::string("[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20]")}) {
    EXPECT_EQ(json_internal::planParts(memoryItem(whole, "w.json"), tinyParts(8)).starts.size(), 1u);
  }
  PartsSettings large = tinyParts(64);
  large.minimumBytes = good.size() + 1;
  EXPECT_EQ(json_internal::planParts(memoryItem(good, "w.json"), large).starts.size(), 1u);
  const ComparisonPair small(memoryItem("[1]", "a.json"), memoryItem("[2]", "b.json"));
  EXPECT_FALSE(json_internal::readBothSidesInParts(small, JSONParser(), tinyParts(64)).has_value());
}

// Files are read in parts from where each part starts.
TEST(JSONPartsTest, FilesAreReadInParts) {
  test_support::TempDir dir;
  const std::string before = arrayOfRecords(60, true);
  const std::string after = arrayOfRecords(61, false);
  std::ofstream(dir.path() / "a.json", std::ios::binary) << before;
  std::ofstream(dir.path() / "b.json", std::ios::binary) << after;
  const ComparisonPair pair(ComparisonItem::fromURL(dir.path() / "a.json"), ComparisonItem::fromURL(dir.path() / "b.json"));
  const PartsSettings settings = tinyParts(300);
  EXPECT_GT(json_internal::planParts(pair.a, settings).starts.size(), 2u);
  const auto sides = json_internal::readBothSidesInParts(pair, JSONParser(), settings);
  ASSERT_TRUE(sides.has_value());
  EXPECT_EQ(sides->old, JSONParser().parse(before));
  EXPECT_EQ(sides->new_, JSONParser().parse(after));
  EXPECT_EQ(sides->items.b.byteSize, static_cast<std::int64_t>(after.size()));
}

}  // namespace
}  // namespace drevalon

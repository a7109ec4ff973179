// The disk-image module: the trailer reader on real files, the comparator and its rule through a
// real CompareService, registration and the bundle.
#include "dmg/dmg_comparator.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/compare_service.h"
#include "core/drevalon_error.h"
#include "core/localization.h"
#include "dmg/dmg_change.h"
#include "dmg/dmg_module.h"
#include "dmg/dmg_reader.h"
#include "dmg/dmg_rules.h"
#include "dmg/internal/dmg_bundle.h"
#include "test_support/temp_dir.h"

namespace drevalon {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the low `width` bytes of `value` most significant first, starting at `offset`; for
// example 0x01020304 with width 4 at offset 360 puts 0x01 at 360 and 0x04 at 363. The caller keeps
// offset + width within the vector.
void putBigEndian(Bytes& bytes, std::size_t offset, std::uint64_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) bytes[offset + width - 1 - i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Trailer fields that `image` writes. The defaults describe a version-4 image with a 512-byte data
// fork, one sector and a 32-bit checksum, so each test sets only the field it is about.
struct Trailer {
  std::uint32_t version = 4;
  std::uint64_t dataForkLength = 512;
  std::uint64_t sectorCount = 1;
  std::uint32_t checksumType = 2;  // CRC-32
  std::uint32_t checksumValue = 0xdeadbeef;
  std::uint32_t checksumSize = 32;
};

// An image of `size` bytes whose last 512 bytes are a trailer with the given fields.
Bytes image(std::size_t size, const Trailer& t = {}) {
  // The body before the trailer holds a non-zero filler byte. The trailer starts zeroed, so every
  // field the helper does not write reads as zero.
  Bytes bytes(size, 0x5a);
  // Needs size >= 512. With size 512 the base is 0 and the whole file is the trailer, which the
  // reader test relies on.
  const std::size_t base = size - 512;
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(base), bytes.end(), 0);
  // Writes the signature at the very start of the trailer. The reader test shows that the same
  // four bytes anywhere else are ignored.
  bytes[base] = 'k', bytes[base + 1] = 'o', bytes[base + 2] = 'l', bytes[base + 3] = 'y';
  // The fields sit at fixed offsets from the trailer's start: version at 4, data fork length at 32
  // (8 bytes), checksum type, size and value at 352, 356 and 360, and sector count at 492 (8
  // bytes).
  putBigEndian(bytes, base + 4, t.version, 4);
  putBigEndian(bytes, base + 32, t.dataForkLength, 8);
  putBigEndian(bytes, base + 352, t.checksumType, 4);
  putBigEndian(bytes, base + 356, t.checksumSize, 4);
  putBigEndian(bytes, base + 360, t.checksumValue, 4);
  putBigEndian(bytes, base + 492, t.sectorCount, 8);
  return bytes;
}

// Sets English as the locale so that localized texts can be compared with English strings, and
// resets it afterwards. Each test gets its own temporary directory.
class DMGTest : public ::testing::Test {
 protected:
  void SetUp() override { DrevalonLocale::setCurrent(Locale("en")); }
  void TearDown() override { DrevalonLocale::resetForTesting(); }

  // The temporary stream is flushed and closed at the end of its statement, so the file is
  // complete before the path is returned. Reusing a name overwrites the file.
  std::filesystem::path write(const std::string& name, const Bytes& content) {
    const auto path = dir.path() / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    return path;
  }

  // Outcome of one comparison: the last verdict seen, the message of an exception if the stream
  // threw, and how many progress events arrived.
  struct Run {
    std::optional<Verdict> verdict;
    std::optional<std::string> error;
    int progressEvents = 0;
  };

  // Builds a fresh registry and the core rule book with only the DMG module added, so runs share
  // no state. It drains the event stream, and an exception from `next()` ends the loop and is kept
  // as the error text.
  static Run run(const std::filesystem::path& a, const std::filesystem::path& b) {
    ComparatorRegistry registry;
    ExplanationRuleBook rules = ExplanationRuleBook::core();
    DMGModule::registerInto(registry, rules);
    const CompareService service(std::move(registry), std::move(rules), std::make_shared<ComparisonCache>(1 << 20));
    Run r;
    auto stream = service.compare(ComparisonItem::fromURL(a), ComparisonItem::fromURL(b), ComparisonOptions{});
    try {
      // `next()` returns an empty value once the stream is finished.
      while (auto event = stream.next()) {
        if (event->progress()) ++r.progressEvents;
        if (event->verdict()) r.verdict = *event->verdict();
      }
    } catch (const std::exception& e) {
      r.error = e.what();
    }
    return r;
  }

  test_support::TempDir dir;
};

TEST_F(DMGTest, ReaderTakesTheBigEndianFieldsOfTheLastFiveHundredTwelveBytes) {
  // Brace order is version 7, data fork, sector count, checksum type 2, checksum value 0x01020304,
  // checksum size 32. The two 64-bit values exceed 32 bits, so all eight bytes of each must be
  // read.
  const DMGModel m = DMGReader().read(write("a.dmg", image(4096, {7, 123456789012ull, 9876543210ull, 2, 0x01020304, 32})));
  EXPECT_EQ(m.version, 7u);
  EXPECT_EQ(m.dataForkLength, 123456789012ull);
  EXPECT_EQ(m.sectorCount, 9876543210ull);
  // The master checksum is the hex of trailer bytes 352..383: type 00000002, size 00000020 (32),
  // value 01020304, then 20 zero bytes as 40 zeros, for 64 hex digits in all.
  EXPECT_EQ(m.masterChecksum, "0000000200000020" "01020304" + std::string(40, '0'));
  // A file of exactly 512 bytes is its own trailer.
  EXPECT_EQ(DMGReader().read(write("b.dmg", image(512))).sectorCount, 1u);
}

TEST_F(DMGTest, ReaderRefusesWhatIsNotAModernImage) {
  // The signature sits at offset 0 of a 10000-byte file. The last 512 bytes, 9488..9999, stay
  // zero, so no signature is where the reader looks.
  Bytes koly(10000, 0);
  koly[0] = 'k', koly[1] = 'o', koly[2] = 'l', koly[3] = 'y';  // the signature elsewhere counts for nothing
  const struct {
    const char* name;
    Bytes bytes;
    const char* message;
  } cases[] = {
      {"empty", {}, "Too small to be a disk image"},
      {"511 bytes", Bytes(511, 0), "Too small to be a disk image"},
      {"10 000 bytes without trailer", koly, "No UDIF trailer \u2014 not a modern .dmg"},
      {"512 bytes without signature", Bytes(512, 'x'), "No UDIF trailer \u2014 not a modern .dmg"},
  };
  // Every case overwrites bad.dmg. A read that returns counts as a failure, and an exception of
  // any other type escapes and fails the test.
  for (const auto& c : cases) {
    try {
      DMGReader().read(write("bad.dmg", c.bytes));
      ADD_FAILURE() << c.name << ": read";
    } catch (const DrevalonError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.name;
    }
  }
  // A FIFO is refused at once instead of blocking the comparison.
  const auto fifo = dir.path() / "pipe.dmg";
  // Mode 0600 gives the owner read and write access. ASSERT stops the test if the pipe cannot be
  // created.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_THROW(DMGReader().read(fifo), DrevalonError);
  // A missing file surfaces as the library's filesystem_error, not as a DrevalonError.
  EXPECT_THROW(DMGReader().read(dir.path() / "missing.dmg"), std::filesystem::filesystem_error);
}

TEST_F(DMGTest, SameChecksumAndDataForkIsIdenticalWhateverTheSectorCount) {
  // Only the sector count and version differ, while checksum and data fork length stay equal.
  Trailer other;
  other.sectorCount = 99;
  other.version = 5;
  const Run r = run(write("a.dmg", image(1024)), write("b.dmg", image(1024, other)));
  ASSERT_TRUE(r.verdict) << r.error.value_or("");
  EXPECT_EQ(r.verdict->result.comparatorID.rawValue(), "dmg");
  EXPECT_TRUE(r.verdict->result.identical);
  EXPECT_FALSE(r.verdict->result.truncated);
  EXPECT_TRUE(r.verdict->result.changes.empty());
  // Exactly one progress event is expected for the whole comparison.
  EXPECT_EQ(r.progressEvents, 1);
  // The bytes differ: the reason says what was equal instead of claiming equal bytes.
  ASSERT_EQ(r.verdict->reasoning.size(), 1u);
  EXPECT_EQ(drevalonLocalized(r.verdict->reasoning[0]),
            "Both disk images record the same checksum and data size; only these records were compared, not the "
            "images' bytes.");

  // Bytes 384..487 (the rest of a long checksum value) are not part of the comparison.
  Bytes tail = image(1024);
  // Offset 512 + 400 in a 1024-byte image is trailer byte 400, inside the range 384..487 that the
  // comparison skips.
  tail[512 + 400] = 0xff;
  EXPECT_TRUE(run(write("c.dmg", image(1024)), write("d.dmg", tail)).verdict->result.identical);
}

TEST_F(DMGTest, ADifferentChecksumOrDataForkIsOneTruncatedChangeWithTheSectorCounts) {
  // Same fields as the first case's Before image except a sector count of 8. Flipping bit 0 of
  // byte 360 changes the checksum value's first byte from 0xde to 0xdf.
  Bytes byte360 = image(1024, {4, 512, 8, 2, 0xdeadbeef, 32});
  byte360[512 + 360] ^= 0x01;
  Trailer longerFork;
  longerFork.dataForkLength = 1024;
  // Without a recorded checksum the trailers cannot vouch for the contents: changed, not identical.
  const Trailer noChecksum{4, 512, 1, 0, 0, 0};
  Bytes noChecksumOther = image(1024, noChecksum);
  // Byte 10 lies in the body, outside the trailer, so both trailers are byte-for-byte equal. The
  // expected change therefore comes from the missing checksum alone.
  noChecksumOther[10] ^= 1;

  const struct {
    const char* name;
    Bytes a, b;
    const char* oldSectors;
    const char* newSectors;
  } cases[] = {
      {"byte 360", image(1024, {4, 512, 3, 2, 0xdeadbeef, 32}), byte360, "3", "8"},
      {"data fork", image(1024), image(1024, longerFork), "1", "1"},
      {"no checksum", image(1024, noChecksum), noChecksumOther, "1", "1"},
  };
  // Each case must give one imageChanged change whose "sectors" detail carries the two sector
  // counts as text, for example "3" to "8" in the first case.
  for (const auto& c : cases) {
    const Run r = run(write("a.dmg", c.a), write("b.dmg", c.b));
    ASSERT_TRUE(r.verdict) << c.name << ": " << r.error.value_or("");
    const CompareResult& result = r.verdict->result;
    EXPECT_FALSE(result.identical) << c.name;
    EXPECT_TRUE(result.truncated) << c.name;
    ASSERT_EQ(result.changes.size(), 1u) << c.name;
    const AnyChange& change = result.changes.front();
    EXPECT_EQ(change.kind(), DMGChangeKind::imageChanged);
    EXPECT_EQ(change.confidence(), Confidence::likely);
    EXPECT_EQ(change.impact(), ChangeImpact::major);
    EXPECT_EQ(drevalonLocalized(change.summary()), "The disk image was re-created with different contents.");
    EXPECT_EQ(change.details(), (std::vector<ChangeDetail>{{"sectors", c.oldSectors, c.newSectors}})) << c.name;
    // A deep comparison reads no more of an image than this, so none is advised.
    EXPECT_EQ(drevalonLocalized(r.verdict->headline), "The disk image was re-created \u2014 its contents differ.");
    EXPECT_EQ(r.verdict->confidence, Confidence::likely);
  }
}

// The error names the file and its side; a failing Before side ends the comparison.
TEST_F(DMGTest, TheBeforeSidesFailureEndsTheComparison) {
  // Both sides are invalid, but only a.dmg's error is reported, because the Before side is read
  // first.
  const Run r = run(write("a.dmg", Bytes(511, 0)), write("b.dmg", Bytes(100, 0)));
  EXPECT_FALSE(r.verdict);
  EXPECT_EQ(r.error, "a.dmg (Before): Too small to be a disk image");
  // The Before image is valid, while the After file is 10000 bytes of 0x01 with no signature in
  // its last 512 bytes.
  const Run after = run(write("c.dmg", image(2048)), write("d.dmg", Bytes(10000, 1)));
  EXPECT_EQ(after.error, "d.dmg (After): No UDIF trailer \u2014 not a modern .dmg");
}

TEST_F(DMGTest, OnlyUDIFImagesReachTheComparatorSoISOImagesAreComparedAsBytes) {
  // Same-sized .iso files with different bytes.
  const Run r = run(write("a.iso", Bytes(2048, 1)), write("b.iso", Bytes(2048, 2)));
  ASSERT_TRUE(r.verdict) << r.error.value_or("");
  // The comparison falls to the comparator with id "generic", not to the DMG one.
  EXPECT_EQ(r.verdict->result.comparatorID.rawValue(), "generic");
}

TEST_F(DMGTest, RuleAppliesOnlyToAChangedImage) {
  DMGRecreatedRule rule;
  CompareResult changed;
  changed.comparatorID = DMGComparator::staticID();
  // The result is attributed to the DMG comparator and holds one disk-image change.
  changed.changes.push_back(DiskImageChanged(1, 2));
  const auto e = rule.evaluate(ChangeFacts(changed));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->ruleID, RuleID("dmg.recreated"));
  // Expected specificity 4 and priority 0, both compared exactly.
  EXPECT_EQ(e->specificity, 4);
  EXPECT_EQ(e->priority, 0);
  EXPECT_EQ(e->confidence, Confidence::likely);
  ASSERT_EQ(e->reasoning.size(), 1u);
  CompareResult identical;
  // A result marked identical with no changes must yield no explanation.
  identical.identical = true;
  EXPECT_FALSE(rule.evaluate(ChangeFacts(identical)));
}

TEST_F(DMGTest, TextsAreTranslatedInEveryLanguage) {
  CompareResult changed;
  changed.changes.push_back(DiskImageChanged(1, 2));
  // Three texts: the change summary, the rule's headline, and the identical-checksum reason
  // fetched straight from the bundle.
  const LocalizedStringResource texts[] = {
      changed.changes.front().summary(),
      DMGRecreatedRule().evaluate(ChangeFacts(changed))->headline,
      dmg_bundle::resource("dmg.identical.checksum", "(default)"),
  };
  // Only the first text's bundle file name is checked.
  EXPECT_EQ(texts[0].bundleURL.filename(), "DrevalonKit_DrevalonDMG.bundle");
  // For each of the 14 languages, every text must resolve to something other than its default
  // value, so a missing translation that falls back to the default fails.
  for (const char* language : {"ar", "bn", "de", "es", "fr", "hi", "id", "ja", "ko", "pt", "ru", "tr", "ur", "zh-Hans"}) {
    for (const auto& text : texts) {
      LocalizedStringResource translated = text;
      translated.locale = Locale(language);
      EXPECT_NE(translated.resolved(), text.defaultValue) << language << " " << text.key;
    }
    // No language advises a command that would read no more.
    LocalizedStringResource headline = texts[1];
    headline.locale = Locale(language);
    EXPECT_EQ(headline.resolved().find("drevalon"), std::string::npos) << language;
  }
}

}  // namespace
}  // namespace drevalon

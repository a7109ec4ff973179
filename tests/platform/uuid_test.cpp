/*
 * Tests the UUID value type: random() must produce the version-4 bits, the expected variant bits
 * and upper-case canonical text; uuidString and fromString must round-trip, with either letter
 * case accepted on input and any malformed shape refused; and equality, ordering over the public
 * 16-byte array and std::hash must agree.
 */
#include "platform/uuid.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace drevalon {
namespace {

TEST(UUIDTest, RandomIsVersion4WithTheStandardVariantAndUpperCaseText) {
  // The version digit is the first of the third group and must be 4; the first digit of the fourth
  // group must be 8, 9, A or B; lower-case letters do not match.
  const std::regex form("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$");
  for (int i = 0; i < 200; ++i) {
    UUID id = UUID::random();
    // The version is the high four bits of byte 6.
    EXPECT_EQ(id.bytes[6] >> 4, 4);
    // The top two bits of byte 8 must be binary 10, so masking with 0xC0 leaves 0x80.
    EXPECT_EQ(id.bytes[8] & 0xC0, 0x80);
    const std::string text = id.uuidString();
    EXPECT_TRUE(std::regex_match(text, form)) << text;
  }
}

TEST(UUIDTest, RandomValuesDiffer) {
  // The hashed set checks std::hash with equality and the ordered set checks operator<; each must
  // tell apart every one of the 2000 values.
  std::unordered_set<UUID> seen;
  std::set<UUID> ordered;
  for (int i = 0; i < 2000; ++i) {
    UUID id = UUID::random();
    seen.insert(id);
    ordered.insert(id);
  }
  EXPECT_EQ(seen.size(), 2000u);
  EXPECT_EQ(ordered.size(), 2000u);
}

TEST(UUIDTest, TextForm) {
  UUID id;
  // i * 17 gives 0x00, 0x11 and so on up to 15 * 17 = 255 = 0xFF, so every byte is visible in the
  // text as a doubled digit.
  for (std::size_t i = 0; i < id.bytes.size(); ++i) id.bytes[i] = static_cast<std::uint8_t>(i * 17);
  EXPECT_EQ(id.uuidString(), "00112233-4455-6677-8899-AABBCCDDEEFF");
  EXPECT_EQ(UUID::fromString("00112233-4455-6677-8899-AABBCCDDEEFF"), id);
  EXPECT_EQ(UUID::fromString("00112233-4455-6677-8899-aabbccddeeff"), id);
  EXPECT_EQ(UUID().uuidString(), "00000000-0000-0000-0000-000000000000");
  UUID random = UUID::random();
  EXPECT_EQ(UUID::fromString(random.uuidString()), random);
}

TEST(UUIDTest, MalformedTextIsRejected) {
  // Each entry breaks one rule: no hyphens, 35 or 37 characters, a misplaced hyphen, a non-hex
  // letter, braces, a plus for a hyphen, and a correct 36-character length that holds a zero byte,
  // kept by the explicit length.
  const std::vector<std::string> bad = {
      "",
      "00112233445566778899AABBCCDDEEFF",
      "00112233-4455-6677-8899-AABBCCDDEEF",
      "00112233-4455-6677-8899-AABBCCDDEEFF0",
      "0011223-34455-6677-8899-AABBCCDDEEFF",
      "00112233-4455-6677-8899-AABBCCDDEEFG",
      "{0112233-4455-6677-8899-AABBCCDDEEF}",
      "00112233-4455-6677-8899+AABBCCDDEEFF",
      std::string("00112233-4455-6677-8899-AABBCCDDEE\0F", 36),
  };
  for (const std::string& text : bad) EXPECT_FALSE(UUID::fromString(text).has_value()) << text;
}

TEST(UUIDTest, EqualityOrderAndHashAgree) {
  UUID a;
  UUID b;
  // b differs from a only in the last byte and c only in the first, so a < b < c shows the order
  // is byte by byte from byte 0.
  b.bytes[15] = 1;
  UUID c;
  c.bytes[0] = 1;
  EXPECT_EQ(a, a);
  EXPECT_NE(a, b);
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);  // the first byte is the most significant
  EXPECT_FALSE(b < a);
  UUID a2;
  EXPECT_EQ(std::hash<UUID>{}(a), std::hash<UUID>{}(a2));
}

}  // namespace
}  // namespace drevalon

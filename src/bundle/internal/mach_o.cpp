/*
 * Reads CPU architecture names from the first bytes of an executable without looking inside any
 * slice. machOArchitectures checks the four-byte magic, then takes CPU types either from each fat
 * record (big-endian) or from the thin header (little-endian). cpuName then turns each type into
 * text. The byte helpers below assume the four bytes they read exist, so callers check offsets
 * first.
 */
#include "bundle/internal/mach_o.h"

#include <algorithm>
#include <cstdio>

namespace drevalon::bundle_internal {

namespace {

// A fat file starts with the magic and then the record count at offset 4.
constexpr std::size_t kFatHeaderSize = 8;
// Each architecture record takes 20 bytes, with its CPU type in the first four.
constexpr std::size_t kFatRecordSize = 20;

std::uint32_t bigEndian32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return (std::uint32_t{bytes[offset]} << 24) | (std::uint32_t{bytes[offset + 1]} << 16) |
         (std::uint32_t{bytes[offset + 2]} << 8) | std::uint32_t{bytes[offset + 3]};
}

std::uint32_t littleEndian32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return std::uint32_t{bytes[offset]} | (std::uint32_t{bytes[offset + 1]} << 8) |
         (std::uint32_t{bytes[offset + 2]} << 16) | (std::uint32_t{bytes[offset + 3]} << 24);
}

bool startsWith(std::span<const std::uint8_t> bytes, std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
  return bytes[0] == b0 && bytes[1] == b1 && bytes[2] == b2 && bytes[3] == b3;
}

}  // namespace

std::string cpuName(std::int32_t cpuType) {
  switch (cpuType) {
    case 7:
      return "i386";
    case 0x01000007:
      return "x86_64";
    case 12:
      return "arm";
    case 0x0100000C:
      return "arm64";
    default: {
      char text[32];
      // The double cast prints a negative type as its 32-bit pattern, so -1 gives
      // "cpu:0xFFFFFFFF".
      std::snprintf(text, sizeof text, "cpu:0x%08X", static_cast<unsigned>(static_cast<std::uint32_t>(cpuType)));
      return text;
    }
  }
}

std::vector<std::string> machOArchitectures(std::span<const std::uint8_t> head) {
  if (head.size() < kFatHeaderSize) return {};

  if (startsWith(head, 0xCA, 0xFE, 0xBA, 0xBE)) {
    const std::uint32_t declared = bigEndian32(head, 4);
    // A declared count of 1000 still yields at most kMaximumFatRecords names.
    const std::uint32_t count = std::min(declared, kMaximumFatRecords);
    std::vector<std::string> names;
    names.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      // At most 8 + 20 × 7 + 4 = 152: no overflow, and checked against the bytes present.
      const std::size_t at = kFatHeaderSize + kFatRecordSize * i;
      // With a 30-byte head and two records, the second record starts at 28, so 32 exceeds 30 and
      // it is named "cpu:0x00000000".
      const std::uint32_t type = at + 4 <= head.size() ? bigEndian32(head, at) : 0;
      names.push_back(cpuName(static_cast<std::int32_t>(type)));
    }
    return names;
  }
  if (startsWith(head, 0xCE, 0xFA, 0xED, 0xFE) || startsWith(head, 0xCF, 0xFA, 0xED, 0xFE)) {
    // A thin header stores its CPU type little-endian, right after the magic.
    return {cpuName(static_cast<std::int32_t>(littleEndian32(head, 4)))};
  }
  return {};
}

}  // namespace drevalon::bundle_internal

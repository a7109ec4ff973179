/*
 * Checks machOArchitectures and cpuName against hand-built header bytes. architecturesOf views a
 * string's bytes as a byte span for the parser. Each MachOCase pairs bytes with the expected
 * names, and its name field becomes the parameterized test's name. Fat headers yield one name per
 * record, at most eight; thin headers yield one name; input that is too short or in another layout
 * yields none.
 */
#include "bundle/internal/mach_o.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "bundle_fixtures.h"

namespace drevalon {
namespace {

using bundle_test::fatHead;
using bundle_test::kArm64;
using bundle_test::kX86_64;
using bundle_test::thinHead;

std::vector<std::string> architecturesOf(const std::string& bytes) {
  return bundle_internal::machOArchitectures(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

struct MachOCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> expected;
};

class MachOArchitectures : public ::testing::TestWithParam<MachOCase> {};

TEST_P(MachOArchitectures, NamesTheCPUsOfTheHeader) { EXPECT_EQ(architecturesOf(GetParam().bytes), GetParam().expected); }

// Four header bytes, then the CPU type little-endian, then twenty zero bytes: a 28-byte header.
std::string thin32(std::uint32_t cpu) {
  std::string out("\xCE\xFA\xED\xFE", 4);
  bundle_test::put32LE(out, cpu);
  return out + std::string(20, '\0');
}

// Fat names keep header order and repeats. A count of 1 with no record bytes, or a record cut
// after ten bytes inside its CPU type, reads as CPU type 0. Seven bytes are too short for any
// name. The big-endian thin, 64-bit fat and plain-text inputs are not read and give an empty list,
// and thin32(12) names arm.
INSTANTIATE_TEST_SUITE_P(
    Heads, MachOArchitectures,
    ::testing::Values(
        MachOCase{"FatX86AndArm", fatHead({kX86_64, kArm64}), {"x86_64", "arm64"}},
        MachOCase{"FatKeepsHeaderOrderAndDuplicates", fatHead({kArm64, 7, kArm64}), {"arm64", "i386", "arm64"}},
        MachOCase{"FatUnknownCPU", fatHead({18}), {"cpu:0x00000012"}},
        MachOCase{"FatCountOneWithoutRecord", fatHead({}, 1u), {"cpu:0x00000000"}},
        MachOCase{"FatCountZero", fatHead({}, 0u), {}},
        // A count far past the end of the bytes: never more than eight records, those beyond the
        // bytes read as CPU type 0.
        MachOCase{"FatCountPastTheEnd", fatHead({kArm64}, 0xFFFFFFFFu),
                  {"arm64", "cpu:0x00000000", "cpu:0x00000000", "cpu:0x00000000", "cpu:0x00000000", "cpu:0x00000000",
                   "cpu:0x00000000", "cpu:0x00000000"}},
        MachOCase{"FatTwelveRecordsGiveEight",
                  fatHead(std::vector<std::uint32_t>(12, kX86_64)),
                  std::vector<std::string>(8, "x86_64")},
        // Slice offsets and sizes are never read: overlapping or out-of-range slices change nothing.
        MachOCase{"FatOverlappingSlices", fatHead({kX86_64, kArm64}, std::nullopt, {{4096, 9000}, {4096, 0xFFFFFFFFu}}),
                  {"x86_64", "arm64"}},
        // A record cut inside its CPU type counts as CPU type 0.
        MachOCase{"FatRecordCutInsideItsCPUType", fatHead({kArm64}).substr(0, 10), {"cpu:0x00000000"}},
        MachOCase{"Thin64", thinHead(kArm64), {"arm64"}},
        MachOCase{"Thin32", thin32(12), {"arm"}},
        MachOCase{"ThinUnknownCPU", thinHead(0xFFFFFFFFu), {"cpu:0xFFFFFFFF"}},
        MachOCase{"SevenBytes", std::string("\xCF\xFA\xED\xFE\x0C\x00\x00", 7), {}},
        MachOCase{"Empty", std::string(), {}},
        MachOCase{"BigEndianThin32", std::string("\xFE\xED\xFA\xCE\x00\x00\x00\x12", 8), {}},
        MachOCase{"BigEndianThin64", std::string("\xFE\xED\xFA\xCF\x01\x00\x00\x0C", 8), {}},
        MachOCase{"Fat64Header", std::string("\xCA\xFE\xBA\xBF\x00\x00\x00\x01", 8) + std::string(32, '\0'), {}},
        MachOCase{"ShellScript", std::string("#!/bin/sh\necho hello\n"), {}}),
    [](const ::testing::TestParamInfo<MachOCase>& info) { return std::string(info.param.name); });

// Only the four listed exact values have names; any other value becomes "cpu:0x" followed by eight
// uppercase hexadecimal digits.
TEST(CPUName, KnownTypesAndTheHexadecimalFallback) {
  EXPECT_EQ(bundle_internal::cpuName(7), "i386");
  EXPECT_EQ(bundle_internal::cpuName(0x01000007), "x86_64");
  EXPECT_EQ(bundle_internal::cpuName(12), "arm");
  EXPECT_EQ(bundle_internal::cpuName(0x0100000C), "arm64");
  EXPECT_EQ(bundle_internal::cpuName(18), "cpu:0x00000012");
  EXPECT_EQ(bundle_internal::cpuName(0), "cpu:0x00000000");
  // -1 becomes the 32-bit pattern 0xFFFFFFFF.
  EXPECT_EQ(bundle_internal::cpuName(-1), "cpu:0xFFFFFFFF");
  // This differs from the arm64 value 0x0100000C only in its top byte, yet it is not matched.
  EXPECT_EQ(bundle_internal::cpuName(0x0200000C), "cpu:0x0200000C");
}

}  // namespace
}  // namespace drevalon

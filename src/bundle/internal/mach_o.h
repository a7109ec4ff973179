// The CPU architectures named by the head of an executable, read by hand from the Mach-O
// headers: a thin 32- or 64-bit little-endian file names one CPU, a universal ("fat") file one per
// architecture record, at most kMaximumFatRecords of them.
//
//   bundle_internal::machOArchitectures(head);   // {"x86_64", "arm64"}
//   bundle_internal::cpuName(18);                // "cpu:0x00000012"
//
// Nothing is read past the bytes given: a record whose CPU type lies beyond them counts as CPU
// type 0, a count larger than the records present never makes the reader look further than
// 8 + 20 × kMaximumFatRecords bytes, and only CPU types are read (never a slice's offset or size),
// so overlapping or out-of-range slices change nothing. Anything that is not one of the three
// accepted headers gives an empty list.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace drevalon::bundle_internal {

inline constexpr std::uint32_t kMaximumFatRecords = 8;

std::vector<std::string> machOArchitectures(std::span<const std::uint8_t> head);

// "i386", "x86_64", "arm", "arm64", or "cpu:0x" and eight upper-case hexadecimal digits.
std::string cpuName(std::int32_t cpuType);

}  // namespace drevalon::bundle_internal

// libFuzzer target for the app bundle reader's two parsers of outside bytes: the Mach-O head
// (thin and universal) and the Info.plist (XML, binary, OpenStep). The architectures are never
// more than eight and each is a known name or "cpu:0x" with eight hexadecimal digits; applying
// an Info.plist never throws, and applying the same bytes twice gives the same bundle.
//
//   build-fuzz/bin/bundle_fuzz -max_total_time=600 -max_len=8192 corpus-bundle/ fuzz/seeds/bundle/
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "bundle/app_bundle_reader.h"
#include "bundle/internal/info_plist.h"
#include "bundle/internal/mach_o.h"

namespace {

bool wellFormedName(const std::string& name) {
  if (name == "i386" || name == "x86_64" || name == "arm" || name == "arm64") return true;
  if (name.size() != 14 || name.compare(0, 6, "cpu:0x") != 0) return false;
  for (std::size_t i = 6; i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);

  const auto names = drevalon::bundle_internal::machOArchitectures(bytes);
  if (names.size() > drevalon::bundle_internal::kMaximumFatRecords) std::abort();
  for (const auto& name : names) {
    if (!wellFormedName(name)) std::abort();
  }

  drevalon::AppBundle first, second;
  drevalon::bundle_internal::parseInfoPlist(bytes, first);
  drevalon::bundle_internal::parseInfoPlist(bytes, second);
  if (!(first == second)) std::abort();
  if (!first.files.empty() || !first.architectures.empty()) std::abort();
  return 0;
}

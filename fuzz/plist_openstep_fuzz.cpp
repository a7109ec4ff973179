// libFuzzer target for OpenStep property lists and strings files: valid UTF-8 goes to the
// OpenStep decoder directly, and every input goes through the reader with its storage-form
// detection (which also takes UTF-16 with a byte order mark).
//
//   build-h9fuzz/bin/plist_openstep_fuzz -dict=fuzz/plist_openstep.dict -max_total_time=600 corpus/ fuzz/seeds/plist_openstep/
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "json/internal/plist_openstep.h"
#include "platform/unicode.h"
#include "plist_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (drevalon::unicode::isValidUTF8(text)) {
    plist_fuzz::checkRead([&] { return drevalon::plist_internal::readOpenStepPlist(text); });
  }
  plist_fuzz::checkRead([&] { return drevalon::PlistReader().read(text).value; });
  return 0;
}

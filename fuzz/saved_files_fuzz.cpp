// Fuzzes the decoders of the two files of our own that reach us from outside: saved reports
// (which the viewer and preview open) and the user rules file. Every input must either decode or
// fail with DecodingError; a decoded report must encode and decode again to the same JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/decoding_error.h"
#include "core/user_rules.h"
#include "engine/report/verdict_report.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    drevalon::VerdictReport report = drevalon::VerdictReport::decode(bytes);
    const std::string encoded = report.encoded();
    if (drevalon::VerdictReport::decode(encoded).encoded() != encoded) std::abort();
  } catch (const drevalon::DecodingError&) {
  }
  try {
    (void)drevalon::decodeUserRuleFile(bytes);
  } catch (const drevalon::DecodingError&) {
  }
  return 0;
}

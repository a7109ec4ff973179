// libFuzzer target for XML property lists: the bytes go to the XML decoder directly, whatever
// they look like, and then through the reader with its storage-form detection.
//
//   build-h9fuzz/bin/plist_xml_fuzz -dict=fuzz/plist_xml.dict -max_total_time=600 corpus/ fuzz/seeds/plist_xml/
#include <cstddef>
#include <cstdint>
#include <span>

#include "json/internal/plist_xml.h"
#include "plist_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  plist_fuzz::checkRead([&] {
    drevalon::plist_internal::UnsupportedValues unsupported;
    drevalon::StructuredValue value = drevalon::plist_internal::readXMLPlist(bytes, unsupported);
    unsupported.throwIfAny();
    return value;
  });
  plist_fuzz::checkRead([&] { return drevalon::PlistReader().read(bytes).value; });
  return 0;
}

// libFuzzer target for binary property lists. Inputs that do not start with the binary header
// get it prepended, so every input exercises the trailer, offset table and object decoding.
//
//   build-h9fuzz/bin/plist_binary_fuzz -max_total_time=600 corpus/ fuzz/seeds/plist_binary/
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "plist_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes;
  if (size < 8 || std::memcmp(data, "bplist00", 8) != 0) bytes.assign({'b', 'p', 'l', 'i', 's', 't', '0', '0'});
  bytes.insert(bytes.end(), data, data + size);
  plist_fuzz::checkRead([&] {
    drevalon::PlistReader::Result result = drevalon::PlistReader().read(bytes);
    if (result.format != drevalon::PlistReader::Format::binary) __builtin_trap();
    return result.value;
  });
  return 0;
}

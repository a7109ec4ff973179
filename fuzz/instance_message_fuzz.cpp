// The single-instance channel's reader: what another local process sends to the running program.
#include <cstddef>
#include <cstdint>

#include <QByteArray>

#include "app/single_instance.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  if (std::optional<QStringList> strings = drevalon::decodeInstanceMessage(body)) {
    drevalon::InstanceReply reply = drevalon::InstanceReply::fromStrings(*strings);
    (void)reply;
    // What decodes must encode again (it came in under the cap, and encoding is compact).
    if (!drevalon::encodeInstanceMessage(*strings)) __builtin_trap();
  }
  return 0;
}

// libFuzzer target for the XML reader with the tree diff behind it. The first input byte splits
// the rest into an old and a new document. Each side either reads into a tree or fails with
// DrevalonError; never a crash, hang or leak. A tree is copied, compared with its copy and
// hashed; when both sides read, the diff runs both ways and against itself (which must report
// nothing), and every record's summary is built.
//
//   build-xmlfuzz/bin/xml_reader_fuzz -dict=fuzz/xml.dict -max_total_time=600 corpus-xml-reader/ fuzz/seeds/xml_reader/
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/drevalon_error.h"
#include "xml/xml_change.h"
#include "xml/xml_diff.h"
#include "xml/xml_node.h"
#include "xml/xml_reader.h"

namespace {

using namespace drevalon;

std::optional<XMLNode> readSide(std::span<const std::uint8_t> bytes) {
  try {
    XMLNode root = XMLReader().read(bytes);
    const XMLNode copy = root;
    if (!(copy == root) || copy.hashValue() != root.hashValue()) __builtin_trap();
    return root;
  } catch (const DrevalonError& error) {
    const std::string reason = error.reason();
    if (reason != "Not well-formed XML" && reason != "Empty XML document") __builtin_trap();
    return std::nullopt;
  }
}

void diff(const XMLNode& a, const XMLNode& b) {
  std::vector<AnyChange> changes;
  diffElements(a, b, "/" + a.name, changes);
  if (a == b && !changes.empty()) __builtin_trap();
  for (const AnyChange& change : changes) (void)change.summary().resolved();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t split = std::min<std::size_t>(data[0], size - 1);
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  const std::optional<XMLNode> old = readSide(rest.subspan(0, split));
  const std::optional<XMLNode> new_ = readSide(rest.subspan(split));
  const std::optional<XMLNode> whole = readSide(rest);
  if (whole) {
    std::vector<AnyChange> none;
    diffElements(*whole, *whole, "/" + whole->name, none);
    if (!none.empty()) __builtin_trap();
  }
  if (old && new_) {
    diff(*old, *new_);
    diff(*new_, *old);
  }
  return 0;
}

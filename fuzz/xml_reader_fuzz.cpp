// libFuzzer target for the XML reader with the tree diff behind it. The first input byte splits
// the rest into an old and a new document. Each side either reads into a flat tree or fails with
// DrevalonError; never a crash, hang or leak. The flat tree must agree with its XMLNode form
// (equal, same hash), which is copied, compared with its copy and hashed; when both sides read,
// the flat diff runs both ways and against itself (which must report nothing), the records of the
// XMLNode diff must be the same, and every record's summary is built.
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
#include "xml/xml_tree.h"

namespace {

using namespace drevalon;

std::optional<XMLTree> readSide(std::span<const std::uint8_t> bytes) {
  try {
    XMLTree tree = XMLReader().readTree(bytes);
    const XMLNode root = tree.node();
    const XMLNode copy = root;
    if (!(copy == root) || copy.hashValue() != root.hashValue()) __builtin_trap();
    if (!(tree == root) || tree.hash(0) != root.hashValue()) __builtin_trap();
    return tree;
  } catch (const DrevalonError& error) {
    const std::string reason = error.reason();
    if (reason != "Not well-formed XML" && reason != "Empty XML document") __builtin_trap();
    return std::nullopt;
  }
}

std::vector<std::string> kinds(const std::vector<AnyChange>& changes) {
  std::vector<std::string> out;
  for (const AnyChange& change : changes) {
    std::string text = change.kind().rawValue();
    if (auto location = change.location()) text += "@" + location->text();
    out.push_back(std::move(text));
  }
  return out;
}

void diff(const XMLTree& a, const XMLTree& b) {
  std::string path = "/";
  path += a.name(0);
  ChangeCollector collector;
  diffElements(a, b, path, collector);
  const std::vector<AnyChange> changes = collector.take();
  if (a == b && !changes.empty()) __builtin_trap();
  std::vector<AnyChange> fromNodes;
  diffElements(a.node(), b.node(), path, fromNodes);
  if (kinds(fromNodes) != kinds(changes)) __builtin_trap();
  for (const AnyChange& change : changes) (void)change.summary().resolved();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t split = std::min<std::size_t>(data[0], size - 1);
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  const std::optional<XMLTree> old = readSide(rest.subspan(0, split));
  const std::optional<XMLTree> new_ = readSide(rest.subspan(split));
  const std::optional<XMLTree> whole = readSide(rest);
  if (whole) {
    ChangeCollector none;
    std::string path = "/";
    path += whole->name(0);
    diffElements(*whole, *whole, path, none);
    if (!none.take().empty()) __builtin_trap();
  }
  if (old && new_) {
    diff(*old, *new_);
    diff(*new_, *old);
  }
  return 0;
}

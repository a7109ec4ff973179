// ItemInspector: what the comparators learn about an item — its summary (name, type, size,
// modification date), its SHA-256 digest, or its whole content — for file and in-memory items alike.
//
//   ItemSummary s = ItemInspector::summary(item);          // s.sha256 is always absent
//   s.sha256 = FileHasher::hex(ItemInspector::sha256(item));
//   std::vector<std::uint8_t> bytes = ItemInspector::data(item);  // check s.byteSize first
//
// File items are reached inside withSecurityScopedAccess. Errors are passed on unchanged:
// std::filesystem::filesystem_error naming the path, DrevalonError for a FIFO or device node,
// the bookmark's resolution error, CancellationError while hashing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/byte_source.h"
#include "core/compare_result.h"
#include "core/comparison_item.h"
#include "core/file_hasher.h"

namespace drevalon {

class ItemInspector {
 public:
  ItemInspector() = delete;

  // In-memory item: its in-memory name, its type, the data length, no date. File item: the item's
  // display name and type, the byte size (absent for a folder or anything that is not a regular
  // file) and the content modification date. Symbolic links are followed. No digest.
  static ItemSummary summary(const ComparisonItem& item);

  // The digest of the item's content; a file is streamed through FileHasher.
  static SHA256Digest sha256(const ComparisonItem& item);

  // The digest both items share when their contents are the same byte for byte, else nothing;
  // the first difference ends the reading (FileHasher::sharedSha256). `a` is reached first.
  static std::optional<SHA256Digest> sharedSha256(const ComparisonItem& a, const ComparisonItem& b);

  // The whole content in memory. Files are read with plain reads (no mapping, so a file that
  // shrinks meanwhile yields the bytes that were there instead of a fault).
  static std::vector<std::uint8_t> data(const ComparisonItem& item);

  // The same content as data(), handed to `use` as a source read a piece at a time, for readers
  // that go through it once: a large file is then never in memory as a whole. The source is
  // valid only during the call. Opening errors are thrown before `use` is called; read errors
  // are thrown by the source's fill.
  static void read(const ComparisonItem& item, const std::function<void(ByteSource&)>& use);
  // The same from byte `offset` on, for readers that take a large item in parts.
  static void readFrom(const ComparisonItem& item, std::uint64_t offset, const std::function<void(ByteSource&)>& use);
};

}  // namespace drevalon

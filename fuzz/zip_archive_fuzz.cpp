// libFuzzer target for the ZIP reader: any bytes are opened as an archive from memory, listed,
// each listed entry is looked up by its path and extracted under a cap. Opening may fail only with
// DrevalonError; the walk never delivers more entries than declared; an extraction either fails
// with DrevalonError or yields exactly the declared size; the listing's entries, taken as an
// archive model, compare with themselves as identical.
//
//   build-fuzz/bin/zip_archive_fuzz -max_total_time=600 -max_len=65536 corpus-zip/ fuzz/seeds/zip_archive/
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "archive/archive_comparator.h"
#include "archive/zip_archive.h"
#include "core/drevalon_error.h"
#include "platform/unicode.h"

namespace {

using namespace drevalon;

constexpr std::uint64_t kCap = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::optional<ZipArchive> zip;
  try {
    zip.emplace(ZipArchive::fromMemoryView(std::span<const std::uint8_t>(data, size), "fuzz.zip"));
  } catch (const DrevalonError&) {
    return 0;
  }

  ArchiveModel model;
  std::size_t extracted = 0;
  const std::uint64_t delivered = zip->forEachEntry([&](const ZipEntry& entry) {
    if (!unicode::isValidUTF8(entry.path)) std::abort();
    if (entry.dataOffset > size || entry.compressedSize > size - entry.dataOffset) std::abort();
    if (!entry.path.empty()) model.entries[entry.path] = ArchiveEntry{entry.path, entry.isDirectory(), 0, entry.crc32};
    if (extracted++ < 8) {
      const std::optional<ZipEntry> found = zip->entry(entry.path);
      if (!found) std::abort();
      std::uint64_t produced = 0;
      try {
        const bool whole = zip->extract(*found, kCap, [&](std::span<const std::uint8_t> chunk) {
          if (chunk.size() > ZipArchive::chunkSize) std::abort();
          produced += chunk.size();
          return true;
        });
        if (!whole || produced != found->uncompressedSize || produced > kCap) std::abort();
      } catch (const DrevalonError&) {
        if (produced > kCap) std::abort();
      }
    }
    return true;
  });
  if (delivered > zip->declaredEntryCount()) std::abort();

  const auto same = ArchiveComparator::differences(model, model);
  if (!same.changes.empty()) std::abort();
  return 0;
}

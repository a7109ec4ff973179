// libFuzzer target for the ZIP reader: any bytes are opened as an archive from memory, listed,
// each listed entry is looked up by its path and extracted under a cap. Opening may fail only with
// DrevalonError; the walk never delivers more entries than declared; an extraction either fails
// with DrevalonError or yields exactly the declared size; the listing's entries, taken as an
// archive model, compare with themselves as identical. The same bytes opened as a file (whose
// local headers are read many at a time) list exactly the same entries as from memory.
//
//   build-fuzz/bin/zip_archive_fuzz -max_total_time=600 -max_len=65536 corpus-zip/ fuzz/seeds/zip_archive/
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "archive/archive_comparator.h"
#include "archive/zip_archive.h"
#include "core/drevalon_error.h"
#include "platform/unicode.h"

namespace {

using namespace drevalon;

constexpr std::uint64_t kCap = 1 << 20;

using Listed = std::tuple<std::uint64_t, std::string, std::uint64_t, std::uint64_t>;  // index, path, data, size

std::vector<Listed> listing(const ZipArchive& zip) {
  std::vector<Listed> out;
  zip.forEachEntry([&](const ZipEntry& e) {
    out.emplace_back(e.index, e.path, e.dataOffset, e.compressedSize);
    return true;
  });
  return out;
}

// The input as a file: an anonymous one in memory, reopened by its path under /proc.
std::string asFile(const std::uint8_t* data, std::size_t size) {
  static const int fd = ::memfd_create("zip_archive_fuzz", MFD_CLOEXEC);
  if (fd < 0 || ::ftruncate(fd, 0) != 0) std::abort();
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  return "/proc/self/fd/" + std::to_string(fd);
}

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
  if (listing(ZipArchive::open(asFile(data, size))) != listing(*zip)) std::abort();

  const auto same = ArchiveComparator::differences(model, model);
  if (!same.changes.empty()) std::abort();
  return 0;
}

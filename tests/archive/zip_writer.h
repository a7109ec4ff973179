// A small ZIP writer for tests: every field the reader looks at can be chosen, so damaged and
// unusual archives are made in code.
//
//   test_zip::Writer w;
//   w.add("a.txt", "0123456789");                       // stored, Unix host, regular file
//   w.add("d/", "", {.mode = 0040755});                  // a directory by mode
//   std::vector<std::uint8_t> bytes = w.finish();
#pragma once

#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace drevalon::test_zip {

struct Options {
  bool deflate = false;
  int level = Z_DEFAULT_COMPRESSION;
  std::uint16_t host = 3;                     // upper byte of "version made by"
  std::optional<std::uint32_t> mode = std::nullopt;          // Unix mode (upper half of the external attributes)
  std::optional<std::uint32_t> dosAttributes = std::nullopt; // lower half of the external attributes
  bool utf8Flag = false;                      // general-purpose bit 11
  std::uint16_t time = 0;                     // MS-DOS time of the local and central records
  std::optional<std::uint32_t> crc = std::nullopt;           // overrides the computed CRC-32
  std::optional<std::uint64_t> declaredSize = std::nullopt;  // overrides the uncompressed size
  bool zip64 = false;                         // sizes and offset in a ZIP64 extra field
  bool breakLocalHeader = false;              // a wrong local signature
  bool encrypted = false;                     // general-purpose bit 0 (the data itself is left plain)
  std::optional<std::uint16_t> method = std::nullopt;        // overrides the compression method recorded
  std::optional<std::string> localName = std::nullopt;       // another name in the local header
};

class Writer {
 public:
  void add(const std::string& name, const std::string& data, Options options = {}) {
    Entry e{name, data, options, {}, 0, 0};
    e.crc = options.crc.value_or(::crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    if (options.deflate) {
      uLongf bound = compressBound(static_cast<uLong>(data.size())) + 64;
      std::vector<std::uint8_t> out(bound);
      z_stream s{};
      deflateInit2(&s, options.level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
      s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
      s.avail_in = static_cast<uInt>(data.size());
      s.next_out = out.data();
      s.avail_out = static_cast<uInt>(out.size());
      deflate(&s, Z_FINISH);
      out.resize(s.total_out);
      deflateEnd(&s);
      e.payload = std::move(out);
    } else {
      e.payload.assign(data.begin(), data.end());
    }
    entries_.push_back(std::move(e));
  }

  // Bytes placed before the archive (a self-extracting stub).
  std::string prefix;
  // Overrides the entry count of the end record.
  std::optional<std::uint16_t> declaredCount;
  std::optional<std::uint32_t> declaredDirectoryOffset = std::nullopt;
  std::string comment;
  // Bytes after the end record and its comment.
  std::string trailer;

  std::vector<std::uint8_t> finish() {
    std::vector<std::uint8_t> out(prefix.begin(), prefix.end());
    const std::size_t base = out.size();
    for (Entry& e : entries_) {
      e.offset = out.size() - base;
      put32(out, e.options.breakLocalHeader ? 0x04034b51 : 0x04034b50);
      put16(out, 20);
      put16(out, flags(e));
      put16(out, method(e));
      put16(out, e.options.time);
      put16(out, 0x5021);
      put32(out, e.crc);
      const std::uint64_t declared = e.options.declaredSize.value_or(e.data.size());
      put32(out, e.options.zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(e.payload.size()));
      put32(out, e.options.zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(declared));
      const std::string& localName = e.options.localName.value_or(e.name);
      put16(out, static_cast<std::uint16_t>(localName.size()));
      put16(out, 0);
      out.insert(out.end(), localName.begin(), localName.end());
      out.insert(out.end(), e.payload.begin(), e.payload.end());
    }
    const std::size_t directory = out.size() - base;
    for (const Entry& e : entries_) {
      const std::uint64_t declared = e.options.declaredSize.value_or(e.data.size());
      put32(out, 0x02014b50);
      put16(out, static_cast<std::uint16_t>((e.options.host << 8) | 20));
      put16(out, 20);
      put16(out, flags(e));
      put16(out, method(e));
      put16(out, e.options.time);
      put16(out, 0x5021);
      put32(out, e.crc);
      put32(out, e.options.zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(e.payload.size()));
      put32(out, e.options.zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(declared));
      put16(out, static_cast<std::uint16_t>(e.name.size()));
      put16(out, e.options.zip64 ? 28 : 0);
      put16(out, 0);
      put16(out, 0);
      put16(out, 0);
      std::uint32_t external = e.options.dosAttributes.value_or(0);
      if (e.options.mode) external |= *e.options.mode << 16;
      else if (e.options.host == 3) external |= (e.name.ends_with("/") ? 0040755u : 0100644u) << 16;
      put32(out, external);
      put32(out, e.options.zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(e.offset));
      out.insert(out.end(), e.name.begin(), e.name.end());
      if (e.options.zip64) {
        put16(out, 0x0001);
        put16(out, 24);
        put64(out, declared);
        put64(out, e.payload.size());
        put64(out, e.offset);
      }
    }
    const std::size_t directorySize = out.size() - base - directory;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    const std::uint16_t count = declaredCount.value_or(static_cast<std::uint16_t>(entries_.size()));
    put16(out, count);
    put16(out, count);
    put32(out, static_cast<std::uint32_t>(directorySize));
    put32(out, declaredDirectoryOffset.value_or(static_cast<std::uint32_t>(directory)));
    put16(out, static_cast<std::uint16_t>(comment.size()));
    out.insert(out.end(), comment.begin(), comment.end());
    out.insert(out.end(), trailer.begin(), trailer.end());
    return out;
  }

  std::filesystem::path writeTo(const std::filesystem::path& path) {
    const std::vector<std::uint8_t> bytes = finish();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }

 private:
  struct Entry {
    std::string name;
    std::string data;
    Options options;
    std::vector<std::uint8_t> payload;
    std::uint32_t crc;
    std::size_t offset;
  };
  static std::uint16_t flags(const Entry& e) {
    return static_cast<std::uint16_t>((e.options.utf8Flag ? (1u << 11) : 0) | (e.options.encrypted ? 1u : 0));
  }
  static std::uint16_t method(const Entry& e) { return e.options.method.value_or(e.options.deflate ? 8 : 0); }
  static void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  static void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v));
    put16(out, static_cast<std::uint16_t>(v >> 16));
  }
  static void put64(std::vector<std::uint8_t>& out, std::uint64_t v) {
    put32(out, static_cast<std::uint32_t>(v));
    put32(out, static_cast<std::uint32_t>(v >> 32));
  }
  std::vector<Entry> entries_;
};

}  // namespace drevalon::test_zip

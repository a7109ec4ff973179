// ZipArchive: our own reader of ZIP archives (central directory over zlib), shared by every module
// that looks inside ZIP files: the archive comparison, documents and app packages.
//
//   ZipArchive zip = ZipArchive::open("/home/me/book.docx");         // or ZipArchive::fromMemory(bytes, "a.docx")
//   zip.forEachEntry([](const ZipEntry& e) { std::cout << e.path << "\n"; return true; });
//   if (std::optional<ZipEntry> doc = zip.entry("word/document.xml")) {
//     std::vector<std::uint8_t> xml = zip.extract(*doc, /*maxBytes=*/64 << 20);
//     zip.extract(*doc, 64 << 20, [](std::span<const std::uint8_t> chunk) { consume(chunk); return true; });
//   }
//
// What it promises:
// - Opening finds the end-of-central-directory record (and the ZIP64 one where present) and
//   nothing else; it fails with a DrevalonError naming the archive when there is none. Nothing is
//   ever written.
// - The walk delivers the central directory's entries in order, up to the count the archive
//   declares and on while more records follow before the end record. For each it reads the
//   central record and the entry's local header; it stops quietly at the first entry whose
//   record or local header is damaged (out of bounds, wrong signature, missing ZIP64 values),
//   after delivering the entries before it; a caller that must not take the damage for the
//   directory's end asks where the walk ended (WalkEnd). It never allocates in proportion to a
//   declared count: it holds at most one batch of entries (kBatchSize) read ahead of the
//   callback. When the archive is a file, the local headers of a batch are read many to a
//   system call where the kernel offers a submission queue (io_uring), one positioned read each
//   otherwise, and a large batch is checked on a few threads.
// - Names are UTF-8 when the entry's flag bit 11 says so (invalid UTF-8 gives the empty path),
//   code page 437 otherwise. Names are data: "../x" or "/etc/passwd" are just paths to look up.
// - Types come from the host that made the entry: Unix and OS X modes, MS-DOS attributes, or the
//   trailing "/" of the name.
// - Extraction (stored and deflated entries) streams fixed-size chunks to a consumer that may stop
//   it, checks the caller's size cap against the declared size before inflating and again while
//   inflating, and checks the produced size and the CRC-32 at the end. Overlapping or lying
//   entries, zip bombs and truncated data end with a DrevalonError naming the entry.
// - It checks cancellation (drevalon::checkCancellation) once per extracted chunk; the walk leaves
//   that to its caller's callback.
//
// An archive object may be used from several threads at once: reads are positioned (pread) and
// the object holds no cursor.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace drevalon {

struct ZipEntry {
  enum class Type { file, directory, symbolicLink };

  std::uint64_t index = 0;   // position in the central directory
  std::string path;          // decoded name, untrimmed; empty when it could not be decoded
  std::string rawName;       // the name's bytes as stored
  Type type = Type::file;
  std::uint64_t uncompressedSize = 0;
  std::uint64_t compressedSize = 0;
  std::uint32_t crc32 = 0;
  std::uint16_t method = 0;  // 0 stored, 8 deflated
  std::uint16_t flags = 0;
  std::uint16_t versionMadeBy = 0;
  std::uint32_t externalAttributes = 0;
  std::uint64_t localHeaderOffset = 0;
  std::uint64_t dataOffset = 0;  // where the entry's (compressed) data starts

  bool isDirectory() const { return type == Type::directory; }
  bool isEncrypted() const { return (flags & 1u) != 0; }
};

class ZipArchive {
 public:
  // Where the bytes come from: a file (positioned reads) or memory.
  class Source {
   public:
    virtual ~Source() = default;
    virtual std::uint64_t size() const = 0;
    // Reads exactly `out.size()` bytes at `offset`; false when they are not all there.
    virtual bool read(std::uint64_t offset, std::span<std::uint8_t> out) const = 0;
  };

  // Throws std::filesystem::filesystem_error when the file cannot be opened, DrevalonError
  // ("<name> is not a ZIP archive") when no end-of-central-directory record is found.
  static ZipArchive open(const std::filesystem::path& path);
  // The archive in `bytes`; `name` is used in error messages.
  static ZipArchive fromMemory(std::vector<std::uint8_t> bytes, std::string name);
  // The same over bytes the caller keeps alive for the archive's lifetime.
  static ZipArchive fromMemoryView(std::span<const std::uint8_t> bytes, std::string name);

  // The number of entries the archive declares (the walk may deliver fewer).
  std::uint64_t declaredEntryCount() const { return declaredCount_; }
  const std::string& name() const { return name_; }

  // How a walk ended: at the directory's end (Damage::none), or at the entry numbered `index` in
  // directory order, the first that could not be read: its central record (out of bounds, wrong
  // signature, missing ZIP64 values, or fewer records than the archive declares) or its local
  // header. A visitor that stops the walk is no damage.
  struct WalkEnd {
    enum class Damage { none, directoryRecord, localHeader };
    Damage damage = Damage::none;
    std::uint64_t index = 0;
  };

  // Calls `visit` for each entry in central-directory order until it returns false or the walk
  // ends (at the directory's end or the first damaged entry). The directory's end is the declared
  // count, or later when more records follow before the end record. Returns the number delivered.
  std::uint64_t forEachEntry(const std::function<bool(const ZipEntry&)>& visit) const;
  // The same, saying in `end` where and why the walk ended.
  std::uint64_t forEachEntry(const std::function<bool(const ZipEntry&)>& visit, WalkEnd& end) const;
  // The same walk over the central directory alone: local headers are neither read nor checked,
  // so what it delivers starts with everything forEachEntry delivers and may go on past a damaged
  // local header. An entry's dataOffset is not set. For questions about names, where reading a
  // header per entry would cost far more than the answer.
  std::uint64_t forEachListedEntry(const std::function<bool(const ZipEntry&)>& visit) const;
  // All entries the walk delivers, in order.
  std::vector<ZipEntry> entries() const;
  // The last entry in central-directory order whose decoded name is exactly `path`.
  std::optional<ZipEntry> entry(std::string_view path) const;

  // Streams the entry's content in chunks of at most `chunkSize` bytes. `consume` returns false to
  // stop early, which is no error (the CRC-32 is then not checked). Throws DrevalonError naming
  // the entry when its declared size is over `maxBytes`, when inflating passes the declared size
  // or `maxBytes`, for an unsupported method, encryption, damaged data, a short result or a
  // CRC-32 mismatch; CancellationError between chunks. Returns true when the whole entry went out.
  bool extract(const ZipEntry& entry, std::uint64_t maxBytes,
               const std::function<bool(std::span<const std::uint8_t>)>& consume) const;
  // The whole content, checked as above.
  std::vector<std::uint8_t> extract(const ZipEntry& entry, std::uint64_t maxBytes) const;

  // The entry's name as its local header gives it (decoded by the local header's own flag, as a
  // reader that follows the local headers decodes it); nullopt when the header cannot be read.
  std::optional<std::string> localName(const ZipEntry& entry) const;

  // Where the archive lies in its file: bytes before `leadingEnd` (a self-extracting program, or
  // any other data in front) and from `trailingStart` on (after the end record and its comment)
  // are no part of it. `leadingEnd` is the first of the entries' local headers (those in
  // `entries`, by their recorded offsets) and the central directory.
  std::uint64_t leadingEnd(std::uint64_t firstLocalHeaderOffset) const;
  std::uint64_t trailingStart() const { return archiveEnd_; }
  std::uint64_t fileSize() const { return source_->size(); }
  // Whether `length` bytes at `offsetA` of `a` and at `offsetB` of `b` are the same; false when
  // either cannot be read. Reads in chunks, checking cancellation between them.
  static bool sameBytes(const ZipArchive& a, std::uint64_t offsetA, const ZipArchive& b, std::uint64_t offsetB,
                        std::uint64_t length);

  // Whether the two entries are stored alike: the same method, flags, sizes and CRC-32, and the
  // same stored (compressed) bytes. Reads both entries' stored data in chunks, checking
  // cancellation between them; false when either cannot be read.
  static bool sameStoredData(const ZipArchive& a, const ZipEntry& entryA, const ZipArchive& b, const ZipEntry& entryB);

  static constexpr std::size_t chunkSize = 65536;

 private:
  ZipArchive(std::shared_ptr<const Source> source, std::string name);
  void locateCentralDirectory();
  // Room for reading a batch's local headers, kept from one batch to the next.
  struct HeaderReads;
  // Checks the local headers of a batch of central records and sets their data offsets; returns
  // the number of entries before the first damaged one.
  std::uint64_t walk(const std::function<bool(const ZipEntry&)>& visit, bool checkHeaders, WalkEnd* end) const;
  std::size_t checkLocalHeaders(std::vector<ZipEntry>& batch, HeaderReads& reads) const;

  static constexpr std::size_t kBatchSize = 8192;
  static constexpr std::size_t kEntriesPerThread = 1024;
  static constexpr std::size_t kHeaderWindow = 4096;

  std::shared_ptr<const Source> source_;
  std::string name_;
  std::uint64_t declaredCount_ = 0;
  std::uint64_t directoryOffset_ = 0;
  std::uint64_t directoryEnd_ = 0;
  // Just past the end record and its comment.
  std::uint64_t archiveEnd_ = 0;
  // Bytes in front of the archive (a self-extracting stub): added to every recorded offset.
  std::uint64_t prefix_ = 0;
  // Reads are system calls (not copies from memory), worth spreading over threads.
  bool fileBacked_ = false;
};

// The UTF-8 text of a name stored in code page 437.
std::string decodeCP437(std::span<const std::uint8_t> bytes);

}  // namespace drevalon

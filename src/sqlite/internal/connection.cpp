#include "sqlite/internal/connection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "core/drevalon_error.h"
#include "core/system_reason.h"
#include "platform/cancellation.h"
#include "platform/formatters.h"
#include "platform/unicode.h"
#include "sqlite/internal/sqlite_bundle.h"

namespace drevalon::sqlite_internal {

// A file the reader opened, handed to the library whenever it asks for `name`. `removed` once the
// library removed it (a rolled-back journal): the name is then the folder's again.
struct HeldName {
  std::string name;
  int fd;
  bool removed = false;
};

// What a connection's own file system knows (see `confined` below): the files it holds open, and
// the folder whose other files it may reach, if any.
struct ConfinedFolder {
  std::string folder;  // a real path, without a trailing slash; empty for no folder at all
  std::string name;    // the file system's registered name
  std::atomic<std::uint64_t> temporaryFiles{0};
  std::vector<HeldName> held;
};

namespace {

const char* const kNotReadable = "Not a readable SQLite database";

bool isPathCharacter(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-': case '.': case '_': case '~':                                      // unreserved
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*':       // sub-delimiters
    case '+': case ',': case ';': case '=':
    case ':': case '@': case '/':
      return true;
    default:
      return false;
  }
}

void appendEncoded(std::string& out, unsigned char c) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(kDigits[c >> 4]);
  out.push_back(kDigits[c & 0x0F]);
}

// Asked by the library every few hundred virtual-machine steps; non-zero interrupts the statement.
int interruptWhenStopped(void* stop) { return static_cast<std::stop_token*>(stop)->stop_requested() ? 1 : 0; }

// The reason for an error number in the comparison's language, as the sentence around it is.
std::string reasonText(int error) { return drevalonLocalized(systemReason(error)); }

[[noreturn]] void failCopy(const std::filesystem::path& path, int error) {
  throw DrevalonError::unreadableItem(drevalonLocalized(
      sqlite_bundle::resource("sqlite.failure.copyFailed", "Cannot make a private copy of “%@” to read it: %@",
                              {unicode::sanitizeUTF8(path.string()), reasonText(error)})));
}

// A regular file opened for copying, with what a copy of it would take on disk: the bytes its
// blocks hold, never more than its length (a file with holes holds fewer).
struct CopySource {
  std::filesystem::path path;
  int fd = -1;
  std::uint64_t stored = 0;
};

// `file` is the descriptor of `path`, opened by the caller, who keeps it.
CopySource measureCopySource(const std::filesystem::path& path, const OpenFile& file) {
  const int fd = file.get();
  if (fd < 0) failCopy(path, file.error());
  struct stat info {};
  if (::fstat(fd, &info) != 0) failCopy(path, errno);
  if (!S_ISREG(info.st_mode)) throw DrevalonError::unreadableItem(kNotReadable);
  const auto length = static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0));
  const auto blocks = static_cast<std::uint64_t>(std::max<blkcnt_t>(info.st_blocks, 0));
  // 512-byte units whatever the file system's block size; a count past 2^55 is no real file.
  const std::uint64_t stored = blocks > (std::uint64_t{1} << 54) ? length : std::min(length, blocks * 512);
  return CopySource{path, fd, stored};
}

// Copies `length` bytes at `offset` of `source` to the same place in `target`; adds them to
// `written` and stops at `limit`.
void copyRange(const CopySource& source, int target, const std::filesystem::path& targetPath, std::uint64_t offset,
               std::uint64_t length, std::uint64_t& written, std::uint64_t limit,
               const std::function<void()>& overLimit) {
  constexpr std::size_t kChunk = std::size_t{16} << 20;
  bool kernelCopy = true;
  std::vector<char> buffer;
  std::uint64_t done = 0;
  while (done < length) {
    checkCancellation();
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, length - done));
    if (written + want > limit) overLimit();
    ssize_t n = 0;
    if (kernelCopy) {
      auto in = static_cast<off_t>(offset + done);
      auto out = in;
      n = ::copy_file_range(source.fd, &in, target, &out, want, 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) failCopy(source.path, errno);
        kernelCopy = false;  // this pair of file systems needs plain reads and writes
        buffer.resize(std::size_t{1} << 20);
        continue;
      }
    } else {
      const std::size_t piece = std::min(want, buffer.size());
      n = ::pread(source.fd, buffer.data(), piece, static_cast<off_t>(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        failCopy(source.path, errno);
      }
      for (ssize_t put = 0; put < n;) {
        const ssize_t m = ::pwrite(target, buffer.data() + put, static_cast<std::size_t>(n - put),
                                   static_cast<off_t>(offset + done + static_cast<std::uint64_t>(put)));
        if (m < 0) {
          if (errno == EINTR) continue;
          failCopy(targetPath, errno);
        }
        put += m;
      }
    }
    if (n == 0) return;  // the file shrank under us: the copy is as long as what was there
    done += static_cast<std::uint64_t>(n);
    written += static_cast<std::uint64_t>(n);
  }
}

// Copies the regular file open in `source` to the new file `to` (created, never replaced), and
// returns the copy, open for reading and writing. Only the file's data is copied: its holes
// (SEEK_HOLE) stay holes in the copy, so a sparse file of any length costs the temporary folder no
// more than the data it holds. Past `limit` bytes written in all, `overLimit` is called (it throws).
OpenFile copyRegularFile(const CopySource& source, const std::filesystem::path& to, std::uint64_t& written,
                         std::uint64_t limit, const std::function<void()>& overLimit) {
  OpenFile target(::open(to.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600), errno);
  if (!target.valid()) failCopy(to, target.error());
  // Its length now: a checkpoint between the two copies may have grown the database.
  struct stat info {};
  if (::fstat(source.fd, &info) != 0) failCopy(source.path, errno);
  const auto length = static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0));
  std::uint64_t at = 0;
  while (at < length) {
    checkCancellation();
    off_t data = ::lseek(source.fd, static_cast<off_t>(at), SEEK_DATA);
    if (data < 0) {
      if (errno == ENXIO) break;                      // nothing but a hole from here on
      if (errno != EINVAL && errno != EOPNOTSUPP) failCopy(source.path, errno);
      data = static_cast<off_t>(at);                  // a file system that cannot tell: all data
    }
    off_t hole = ::lseek(source.fd, data, SEEK_HOLE);
    if (hole < 0 || static_cast<std::uint64_t>(hole) > length) hole = static_cast<off_t>(length);
    if (hole <= data) break;
    copyRange(source, target.get(), to, static_cast<std::uint64_t>(data), static_cast<std::uint64_t>(hole - data),
              written, limit, overLimit);
    at = static_cast<std::uint64_t>(hole);
  }
  // The copy is as long as the file, its tail a hole when the file's is.
  if (::ftruncate(target.get(), static_cast<off_t>(length)) != 0) failCopy(to, errno);
  return target;
}

[[noreturn]] void failLogUnreadable(const std::filesystem::path& path, int error) {
  throw DrevalonError::unreadableItem(drevalonLocalized(
      sqlite_bundle::resource("sqlite.failure.logUnreadable", "its journal “%@” cannot be read: %@.",
                              {unicode::sanitizeUTF8(path.string()), reasonText(error)})));
}

constexpr unsigned char kJournalMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};

// Whether the file open in `fd` begins as a `companion` does: a write-ahead log with the magic
// number 0x377f0682 or 0x377f0683 (big-endian), a rollback journal with its 8 magic bytes. The
// library reads a file that begins otherwise as no log at all (a write-ahead log with nothing in
// it, a journal with nothing to roll back). Nullopt, with errno set, when it cannot be read.
std::optional<bool> beginsAsLog(int fd, PrivateCopy::Companion companion) {
  unsigned char header[sizeof kJournalMagic] = {};
  const std::size_t wanted = companion == PrivateCopy::Companion::writeAheadLog ? 4 : sizeof kJournalMagic;
  std::size_t got = 0;
  while (got < wanted) {
    const ssize_t n = ::pread(fd, header + got, wanted - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return false;  // shorter than the magic number
    got += static_cast<std::size_t>(n);
  }
  if (companion == PrivateCopy::Companion::writeAheadLog) {
    return header[0] == 0x37 && header[1] == 0x7f && header[2] == 0x06 && (header[3] & 0xFE) == 0x82;
  }
  return std::memcmp(header, kJournalMagic, sizeof kJournalMagic) == 0;
}


// The temporary folder, found as the standard library finds it: the first of $TMPDIR, $TMP, $TEMP
// and $TEMPDIR that is set, else /tmp. Whether it can be used is for the caller to see, so that a
// failure can name it.
std::filesystem::path temporaryFolder() {
  for (const char* name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
    if (const char* value = ::secure_getenv(name)) return value;
  }
  return "/tmp";
}

// Bytes the folder's file system still lets an unprivileged user write; nullopt when it cannot say.
std::optional<std::uint64_t> freeBytes(const std::filesystem::path& folder) {
  struct statvfs info {};
  if (::statvfs(folder.c_str(), &info) != 0) return std::nullopt;
  const std::uint64_t blocks = info.f_bavail;
  const std::uint64_t size = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
  if (size != 0 && blocks > std::numeric_limits<std::uint64_t>::max() / size) return std::numeric_limits<std::uint64_t>::max();
  return blocks * size;
}

std::string bytesText(std::uint64_t bytes) {
  const auto clamped = static_cast<std::int64_t>(std::min<std::uint64_t>(bytes, std::numeric_limits<std::int64_t>::max()));
  return formatByteCount(clamped, DrevalonLocale::current().identifier());
}

// A file of the library's that is a descriptor the reader opened: the library reads (and, in a
// private copy, writes) that very file, never opening its name. Locks are only counted as taken:
// no other connection, in this process or another, shares the file with this one (the reader's own
// descriptor of an input is read-only, and an input is read immutable). For the same reason the
// shared memory of a write-ahead log's index is ordinary memory of this file's, never a file
// beside it. Nothing is synced: an input is never written, and a private copy is thrown away.
namespace held {

struct File {
  sqlite3_file base;  // must come first: the library sees this
  int fd;
  bool writable;
  void** regions;  // the index's shared-memory regions, `regionCount` of them, each zeroed when made
  int regionCount;
};

File* self(sqlite3_file* file) { return reinterpret_cast<File*>(file); }

int unmapShared(sqlite3_file* file, int deleteFlag) {
  (void)deleteFlag;
  File* f = self(file);
  for (int i = 0; i < f->regionCount; ++i) sqlite3_free(f->regions[i]);
  sqlite3_free(f->regions);
  f->regions = nullptr;
  f->regionCount = 0;
  return SQLITE_OK;
}

int close(sqlite3_file* file) {
  unmapShared(file, 0);
  ::close(self(file)->fd);
  self(file)->fd = -1;
  return SQLITE_OK;
}

int read(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset) {
  auto* bytes = static_cast<unsigned char*>(out);
  int got = 0;
  while (got < amount) {
    const ssize_t n = ::pread(self(file)->fd, bytes + got, static_cast<std::size_t>(amount - got), offset + got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return SQLITE_IOERR_READ;
    if (n == 0) break;
    got += static_cast<int>(n);
  }
  if (got == amount) return SQLITE_OK;
  // The library wants what lies past the end read as zeros, and told so.
  std::memset(bytes + got, 0, static_cast<std::size_t>(amount - got));
  return SQLITE_IOERR_SHORT_READ;
}

int write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  if (!self(file)->writable) return SQLITE_IOERR_WRITE;
  const auto* bytes = static_cast<const unsigned char*>(data);
  int put = 0;
  while (put < amount) {
    const ssize_t n = ::pwrite(self(file)->fd, bytes + put, static_cast<std::size_t>(amount - put), offset + put);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return SQLITE_IOERR_WRITE;
    put += static_cast<int>(n);
  }
  return SQLITE_OK;
}

int truncate(sqlite3_file* file, sqlite3_int64 size) {
  if (!self(file)->writable || ::ftruncate(self(file)->fd, static_cast<off_t>(size)) != 0) return SQLITE_IOERR_TRUNCATE;
  return SQLITE_OK;
}

int sync(sqlite3_file*, int) { return SQLITE_OK; }

int fileSize(sqlite3_file* file, sqlite3_int64* size) {
  struct stat info {};
  if (::fstat(self(file)->fd, &info) != 0) return SQLITE_IOERR_FSTAT;
  *size = info.st_size;
  return SQLITE_OK;
}

int lock(sqlite3_file*, int) { return SQLITE_OK; }
int checkReservedLock(sqlite3_file*, int* out) {
  *out = 0;
  return SQLITE_OK;
}
int fileControl(sqlite3_file*, int, void*) { return SQLITE_NOTFOUND; }
// As the default file system answers for a file on a local disk.
int sectorSize(sqlite3_file*) { return 4096; }
int deviceCharacteristics(sqlite3_file*) { return SQLITE_IOCAP_POWERSAFE_OVERWRITE; }

int mapShared(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
  File* f = self(file);
  *out = nullptr;
  if (region < 0 || size <= 0) return SQLITE_IOERR_SHMMAP;
  if (region >= f->regionCount) {
    if (!extend) return SQLITE_OK;
    void* grown = sqlite3_realloc64(f->regions, sizeof(void*) * static_cast<std::uint64_t>(region + 1));
    if (grown == nullptr) return SQLITE_NOMEM;
    f->regions = static_cast<void**>(grown);
    for (int i = f->regionCount; i <= region; ++i) f->regions[i] = nullptr;
    f->regionCount = region + 1;
  }
  if (f->regions[region] == nullptr) {
    if (!extend) return SQLITE_OK;
    f->regions[region] = sqlite3_malloc64(static_cast<std::uint64_t>(size));
    if (f->regions[region] == nullptr) return SQLITE_NOMEM;
    std::memset(f->regions[region], 0, static_cast<std::size_t>(size));
  }
  *out = f->regions[region];
  return SQLITE_OK;
}
int lockShared(sqlite3_file*, int, int, int) { return SQLITE_OK; }
void sharedBarrier(sqlite3_file*) { std::atomic_thread_fence(std::memory_order_seq_cst); }
int fetch(sqlite3_file*, sqlite3_int64, int, void** out) {
  *out = nullptr;  // no memory-mapped pages: the library then reads them
  return SQLITE_OK;
}
int unfetch(sqlite3_file*, sqlite3_int64, void*) { return SQLITE_OK; }

const sqlite3_io_methods kMethods = {
    3,    close,     read,        write,      truncate,   sync,          fileSize,
    lock, lock,      checkReservedLock, fileControl, sectorSize, deviceCharacteristics,
    mapShared, lockShared, sharedBarrier, unmapShared, fetch, unfetch,
};

// Makes `file` a file over a duplicate of `fd` (the library closes its own); SQLITE_CANTOPEN when
// it cannot be duplicated.
int open(int fd, bool writable, sqlite3_file* file) {
  File* f = self(file);
  f->base.pMethods = nullptr;
  f->fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (f->fd < 0) return SQLITE_CANTOPEN;
  f->writable = writable;
  f->regions = nullptr;
  f->regionCount = 0;
  f->base.pMethods = &kMethods;
  return SQLITE_OK;
}

}  // namespace held

// Reads of the database file in chunks. The row scan asks for the file one page at a time, and on
// this kind of read each request is a system call that costs more than the copy it makes; here one
// call fetches kChunk bytes and the pages after it come from memory. Only files opened read-only
// as a main database are served so (the reader's: immutable, or our private copy, which nothing
// writes), and a request the chunk cannot answer whole (past the end of the file, or larger than a
// page) goes to the file itself, so the library sees exactly what it would see without the layer.
// Everything else is passed through to the default file system unchanged.
namespace readahead {

constexpr sqlite3_int64 kChunk = 128 * 1024;

struct File {
  sqlite3_file base;  // must come first: the library sees this
  sqlite3_file* real;
  bool buffered;
  unsigned char* chunk;
  sqlite3_int64 chunkOffset;
  sqlite3_int64 chunkBytes;  // valid bytes in `chunk`
  char* name;  // a name made for the file (a temporary file's), kept while it is open; else null
};

sqlite3_file* real(sqlite3_file* file) { return reinterpret_cast<File*>(file)->real; }

int close(sqlite3_file* file) {
  File* f = reinterpret_cast<File*>(file);
  const int rc = f->real->pMethods != nullptr ? f->real->pMethods->xClose(f->real) : SQLITE_OK;
  sqlite3_free(f->chunk);
  f->chunk = nullptr;
  sqlite3_free(f->name);
  f->name = nullptr;
  return rc;
}

int read(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset) {
  File* f = reinterpret_cast<File*>(file);
  sqlite3_file* r = f->real;
  if (!f->buffered || amount <= 0 || amount > kChunk / 4 || offset < 0) return r->pMethods->xRead(r, out, amount, offset);
  const auto within = [&] { return offset >= f->chunkOffset && offset + amount <= f->chunkOffset + f->chunkBytes; };
  if (!within()) {
    sqlite3_int64 size = 0;
    if (r->pMethods->xFileSize(r, &size) != SQLITE_OK) return r->pMethods->xRead(r, out, amount, offset);
    const sqlite3_int64 start = offset - offset % kChunk;
    const sqlite3_int64 bytes = std::min<sqlite3_int64>(kChunk, std::max<sqlite3_int64>(size - start, 0));
    f->chunkBytes = 0;
    if (bytes <= 0 || offset + amount > start + bytes) return r->pMethods->xRead(r, out, amount, offset);
    if (f->chunk == nullptr) f->chunk = static_cast<unsigned char*>(sqlite3_malloc64(kChunk));
    if (f->chunk == nullptr) return r->pMethods->xRead(r, out, amount, offset);
    if (r->pMethods->xRead(r, f->chunk, static_cast<int>(bytes), start) != SQLITE_OK) {
      return r->pMethods->xRead(r, out, amount, offset);
    }
    f->chunkOffset = start;
    f->chunkBytes = bytes;
  }
  std::memcpy(out, f->chunk + (offset - f->chunkOffset), static_cast<std::size_t>(amount));
  return SQLITE_OK;
}

int write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  reinterpret_cast<File*>(file)->chunkBytes = 0;
  return real(file)->pMethods->xWrite(real(file), data, amount, offset);
}
int truncate(sqlite3_file* file, sqlite3_int64 size) {
  reinterpret_cast<File*>(file)->chunkBytes = 0;
  return real(file)->pMethods->xTruncate(real(file), size);
}
int sync(sqlite3_file* file, int flags) { return real(file)->pMethods->xSync(real(file), flags); }
int fileSize(sqlite3_file* file, sqlite3_int64* size) { return real(file)->pMethods->xFileSize(real(file), size); }
int lock(sqlite3_file* file, int level) {
  // A new read transaction starts from the file, not from what an earlier one read.
  reinterpret_cast<File*>(file)->chunkBytes = 0;
  return real(file)->pMethods->xLock(real(file), level);
}
int unlock(sqlite3_file* file, int level) { return real(file)->pMethods->xUnlock(real(file), level); }
int checkReservedLock(sqlite3_file* file, int* out) {
  return real(file)->pMethods->xCheckReservedLock(real(file), out);
}
int fileControl(sqlite3_file* file, int op, void* arg) { return real(file)->pMethods->xFileControl(real(file), op, arg); }
int sectorSize(sqlite3_file* file) { return real(file)->pMethods->xSectorSize(real(file)); }
int deviceCharacteristics(sqlite3_file* file) { return real(file)->pMethods->xDeviceCharacteristics(real(file)); }
// The shared-memory calls exist from version 2 of a file's methods on.
bool hasSharedMemory(sqlite3_file* file) { return real(file)->pMethods->iVersion >= 2; }
int shmMap(sqlite3_file* file, int page, int size, int extend, void volatile** out) {
  if (!hasSharedMemory(file)) return SQLITE_IOERR_SHMMAP;
  return real(file)->pMethods->xShmMap(real(file), page, size, extend, out);
}
int shmLock(sqlite3_file* file, int offset, int n, int flags) {
  if (!hasSharedMemory(file)) return SQLITE_IOERR_SHMLOCK;
  return real(file)->pMethods->xShmLock(real(file), offset, n, flags);
}
void shmBarrier(sqlite3_file* file) {
  if (hasSharedMemory(file)) real(file)->pMethods->xShmBarrier(real(file));
}
int shmUnmap(sqlite3_file* file, int deleteFlag) {
  if (!hasSharedMemory(file)) return SQLITE_OK;
  return real(file)->pMethods->xShmUnmap(real(file), deleteFlag);
}
int fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
  *out = nullptr;  // no memory-mapped pages: the library then reads them
  (void)file;
  (void)offset;
  (void)amount;
  return SQLITE_OK;
}
int unfetch(sqlite3_file* file, sqlite3_int64 offset, void* page) {
  (void)file;
  (void)offset;
  (void)page;
  return SQLITE_OK;
}

const sqlite3_io_methods kMethods = {
    3,        close,          read,        write,  truncate,   sync,       fileSize,
    lock,     unlock,         checkReservedLock, fileControl, sectorSize, deviceCharacteristics,
    shmMap,   shmLock,        shmBarrier,  shmUnmap, fetch,    unfetch,
};

sqlite3_vfs* underlying = nullptr;

// Makes `file` the layer over the file that `openReal` opens into the space after it.
template <class OpenReal>
int openOver(sqlite3_file* file, int flags, OpenReal&& openReal) {
  File* f = reinterpret_cast<File*>(file);
  f->base.pMethods = nullptr;
  f->real = reinterpret_cast<sqlite3_file*>(f + 1);
  f->real->pMethods = nullptr;
  f->chunk = nullptr;
  f->chunkOffset = 0;
  f->chunkBytes = 0;
  f->name = nullptr;
  f->buffered = (flags & SQLITE_OPEN_MAIN_DB) != 0 && (flags & SQLITE_OPEN_READONLY) != 0 &&
                (flags & (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) == 0;
  const int rc = openReal(f->real);
  // The layer's methods stand only where the file's own do, so a failed open closes nothing.
  if (f->real->pMethods != nullptr) f->base.pMethods = &kMethods;
  return rc;
}

int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  (void)vfs;
  return openOver(file, flags, [&](sqlite3_file* real) { return underlying->xOpen(underlying, name, real, flags, outFlags); });
}

// The layer over a duplicate of `fd`, which the reader opened; written only when the library asks
// to write and `writable` allows it.
int openHeld(int fd, bool writable, sqlite3_file* file, int flags, int* outFlags) {
  if (outFlags != nullptr) *outFlags = flags;
  return openOver(file, flags, [&](sqlite3_file* real) {
    return held::open(fd, writable && (flags & SQLITE_OPEN_READWRITE) != 0, real);
  });
}

// The default file system with its open replaced; registered once, never as the default.
sqlite3_vfs* fileSystem() {
  static sqlite3_vfs* registered = [] () -> sqlite3_vfs* {
    underlying = sqlite3_vfs_find(nullptr);
    if (underlying == nullptr || underlying->szOsFile <= 0) return nullptr;
    static sqlite3_vfs vfs;
    vfs = *underlying;
    vfs.szOsFile = static_cast<int>(sizeof(File)) + std::max(underlying->szOsFile, static_cast<int>(sizeof(held::File)));
    vfs.zName = "drevalon-readahead";
    vfs.pNext = nullptr;
    vfs.xOpen = &open;
    if (sqlite3_vfs_register(&vfs, 0) != SQLITE_OK) return nullptr;
    return &vfs;
  }();
  return registered;
}

}  // namespace readahead

// The file system of a connection: the read-ahead layer above, answering only for the names of the
// files the reader holds open for it and, for a private copy, of files directly inside the copy's
// folder. A held name is served by its open file, so the library never opens it itself. Any other
// name is absent: an open fails as a file that cannot be opened, a test finds nothing, a removal is
// refused, and a full path is not made of it. The names the library takes from the files it reads
// (a rollback journal's super-journal, and the child journals that file would list) thus reach
// nothing; to the library a super-journal that is absent means its multi-database transaction
// committed, so the journal is not rolled back and nothing else is looked for. A private copy's
// temporary files, for which the library gives no name, are made in its folder; an input's, where
// the default file system makes them. Each connection registers an instance of its own under a
// name of its own, so that two databases read at once on two threads each reach only their own.
namespace confined {

const ConfinedFolder& stateOf(const sqlite3_vfs* vfs) { return *static_cast<const ConfinedFolder*>(vfs->pAppData); }

// The held file the library knows by `name`, unless it removed it; null for any other name.
HeldName* heldAs(sqlite3_vfs* vfs, const char* name) {
  if (name == nullptr) return nullptr;
  for (HeldName& held : static_cast<ConfinedFolder*>(vfs->pAppData)->held) {
    if (!held.removed && held.name == name) return &held;
  }
  return nullptr;
}

// Whether `name` names a file directly inside the folder: the folder, a slash, then one name that
// is neither "." nor "..". Names are compared as the library passes them, byte for byte; a name
// that reaches the folder any other way (a relative name, a "..", a symbolic link on its path) is
// refused with the rest.
bool inside(const sqlite3_vfs* vfs, const char* name) {
  if (name == nullptr) return false;
  const std::string_view path(name);
  const std::string& folder = stateOf(vfs).folder;
  if (folder.empty()) return false;
  if (path.size() <= folder.size() + 1 || !path.starts_with(folder) || path[folder.size()] != '/') return false;
  const std::string_view leaf = path.substr(folder.size() + 1);
  return leaf.find('/') == std::string_view::npos && leaf != "." && leaf != "..";
}

int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  if (const HeldName* held = heldAs(vfs, name)) {
    // Only an input is held read-only; a private copy's files are the reader's own to write.
    return readahead::openHeld(held->fd, !stateOf(vfs).folder.empty(), file, flags, outFlags);
  }
  if (name != nullptr) {
    if (!inside(vfs, name)) {
      file->pMethods = nullptr;
      return SQLITE_CANTOPEN;
    }
    return readahead::open(vfs, name, file, flags, outFlags);
  }
  // A temporary file: a fresh name in the folder, followed by a second NUL as the library's own
  // temporary names are. The file is removed as soon as it is open (the library asks so for every
  // file it gives no name).
  ConfinedFolder& state = *static_cast<ConfinedFolder*>(vfs->pAppData);
  if (state.folder.empty()) return readahead::open(vfs, nullptr, file, flags, outFlags);
  const std::string made = state.folder + "/temporary-" + std::to_string(++state.temporaryFiles);
  char* owned = static_cast<char*>(sqlite3_malloc64(made.size() + 2));
  if (owned == nullptr) {
    file->pMethods = nullptr;
    return SQLITE_NOMEM;
  }
  std::memcpy(owned, made.c_str(), made.size() + 1);
  owned[made.size() + 1] = '\0';
  const int rc = readahead::open(vfs, owned, file, flags, outFlags);
  if (file->pMethods != nullptr) {
    reinterpret_cast<readahead::File*>(file)->name = owned;
  } else {
    sqlite3_free(owned);
  }
  return rc;
}

int remove(sqlite3_vfs* vfs, const char* name, int syncFolder) {
  if (!inside(vfs, name)) return SQLITE_IOERR_DELETE;
  // A held file the library removes (a journal it rolled back) is gone for it; a file it later
  // makes under that name is one of the folder's.
  if (HeldName* held = heldAs(vfs, name)) held->removed = true;
  return readahead::underlying->xDelete(readahead::underlying, name, syncFolder);
}

int access(sqlite3_vfs* vfs, const char* name, int flags, int* result) {
  if (heldAs(vfs, name) != nullptr) {
    *result = 1;
    return SQLITE_OK;
  }
  if (!inside(vfs, name)) {
    *result = 0;
    return SQLITE_OK;
  }
  return readahead::underlying->xAccess(readahead::underlying, name, flags, result);
}

// The folder is a real path, so a name inside it is already the file's full path; the default
// file system would look at every folder above it for symbolic links.
int fullPath(sqlite3_vfs* vfs, const char* name, int size, char* out) {
  if (heldAs(vfs, name) == nullptr && !inside(vfs, name)) return SQLITE_CANTOPEN;
  const std::size_t length = std::strlen(name);
  if (size <= 0 || length >= static_cast<std::size_t>(size)) return SQLITE_CANTOPEN;
  std::memcpy(out, name, length + 1);
  return SQLITE_OK;
}

// Extensions are never loaded (their loading is switched off on every connection); a name given
// here is refused too.
void* openLibrary(sqlite3_vfs*, const char*) { return nullptr; }

}  // namespace confined

}  // namespace

class ConfinedFileSystem {
 public:
  // Registers a file system confined to `held` and `folder` (a real path, or empty for none); null
  // when it cannot be.
  static std::unique_ptr<ConfinedFileSystem> make(const std::filesystem::path& folder, std::vector<HeldName> held) {
    const sqlite3_vfs* base = readahead::fileSystem();
    if (base == nullptr) return nullptr;
    static std::atomic<std::uint64_t> instances{0};
    std::unique_ptr<ConfinedFileSystem> made(new ConfinedFileSystem);
    made->state_.folder = folder.native();
    while (made->state_.folder.size() > 1 && made->state_.folder.back() == '/') made->state_.folder.pop_back();
    made->state_.held = std::move(held);
    made->state_.name = "drevalon-private-" + std::to_string(++instances);
    made->vfs_ = *base;
    made->vfs_.pNext = nullptr;
    made->vfs_.zName = made->state_.name.c_str();
    made->vfs_.pAppData = &made->state_;
    made->vfs_.xOpen = &confined::open;
    made->vfs_.xDelete = &confined::remove;
    made->vfs_.xAccess = &confined::access;
    made->vfs_.xFullPathname = &confined::fullPath;
    made->vfs_.xDlOpen = &confined::openLibrary;
    if (sqlite3_vfs_register(&made->vfs_, 0) != SQLITE_OK) return nullptr;
    made->registered_ = true;
    return made;
  }
  ~ConfinedFileSystem() {
    if (registered_) sqlite3_vfs_unregister(&vfs_);
  }
  ConfinedFileSystem(const ConfinedFileSystem&) = delete;
  ConfinedFileSystem& operator=(const ConfinedFileSystem&) = delete;

  const char* name() const { return vfs_.zName; }

 private:
  ConfinedFileSystem() = default;
  ConfinedFolder state_;
  sqlite3_vfs vfs_{};
  bool registered_ = false;
};

std::string percentEncodedPath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if (isPathCharacter(c)) {
      out.push_back(ch);
    } else {
      appendEncoded(out, c);
    }
  }
  return out;
}

std::string databaseURI(const std::filesystem::path& absolutePath, bool immutable) {
  std::string encoded = percentEncodedPath(absolutePath.native());
  // "file://x" would name the authority x; an encoded second slash is decoded back into the path.
  if (encoded.size() >= 2 && encoded[0] == '/' && encoded[1] == '/') encoded.replace(1, 1, "%2F");
  std::string uri = "file:" + encoded;
  if (immutable) uri += "?immutable=1";
  return uri;
}

bool Statement::bindText(int index, std::string_view text) {
  return sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) == SQLITE_OK;
}

Connection Connection::open(const OpenFile& database, const std::filesystem::path& path) {
  std::unique_ptr<ConfinedFileSystem> confined =
      ConfinedFileSystem::make({}, {HeldName{path.native(), database.get()}});
  // The library is never left to open the input by its name.
  if (!database.valid() || confined == nullptr) throw DrevalonError::unreadableItem(kNotReadable);
  return openWith(databaseURI(path, true), false, std::move(confined));
}

Connection Connection::openPrivateCopy(const PrivateCopy& copy, bool writable) {
  std::vector<HeldName> held{{copy.database().native(), copy.databaseFile().get()}};
  if (!copy.log().empty()) held.push_back(HeldName{copy.log().native(), copy.logFile().get()});
  std::unique_ptr<ConfinedFileSystem> confined = ConfinedFileSystem::make(copy.folder(), std::move(held));
  // A copy is never read without its confinement.
  if (confined == nullptr) throw DrevalonError::unreadableItem(kNotReadable);
  Connection connection = openWith(databaseURI(copy.database(), false), writable, std::move(confined));
  connection.noCheckpointOnClose();
  return connection;
}

// The copy is thrown away: moving its log into its database as the connection closes is work for
// nothing (and a read-only connection could not write it).
void Connection::noCheckpointOnClose() const {
  sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

Connection Connection::openWith(const std::string& uri, bool writable, std::unique_ptr<ConfinedFileSystem> confined) {
  // The library's allocation statistics take one process-wide lock around every allocation, which
  // makes the two sides of a comparison wait on each other; nothing here reads those statistics.
  // The switch only takes effect before the library's first use, and is harmless after it.
  static std::once_flag statisticsOff;
  std::call_once(statisticsOff, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
  sqlite3* db = nullptr;
  // One connection serves one thread at a time, so the library's per-call locking is not needed.
  const char* fileSystem = confined->name();
  const int access = writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
  const int rc = sqlite3_open_v2(uri.c_str(), &db, access | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, fileSystem);
  if (rc != SQLITE_OK || db == nullptr) {
    sqlite3_close(db);
    throw DrevalonError::unreadableItem(kNotReadable);
  }
  Connection connection(db);
  connection.confined_ = std::move(confined);
  int applied = 0;
  bool ok = sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, &applied) == SQLITE_OK && applied == 1;
  ok = ok && sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &applied) == SQLITE_OK && applied == 0;
  ok = ok && sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, &applied) == SQLITE_OK && applied == 0;
  // A library that cannot be made defensive is not used on a file from elsewhere.
  if (!ok) throw DrevalonError::unreadableItem(kNotReadable);
  // The reads here walk each table once in key order, so a page is seldom wanted twice: a small
  // page cache serves as well as a large one and is not allocated page by page as it fills.
  sqlite3_exec(db, "PRAGMA cache_size = -256", nullptr, nullptr, nullptr);
  return connection;
}

Connection::Connection(sqlite3* db) : db_(db), stop_(new std::stop_token(currentStopToken())) {
  sqlite3_progress_handler(db_, 1000, &interruptWhenStopped, stop_);
}

Connection::Connection(Connection&& other) noexcept
    : db_(other.db_), stop_(other.stop_), confined_(std::move(other.confined_)) {
  other.db_ = nullptr;
  other.stop_ = nullptr;
}

Connection::~Connection() {
  // Every statement is finalized before its connection goes, so the close always succeeds; should
  // it not, the connection stays open and its file system must stay registered.
  if (db_ != nullptr && sqlite3_close(db_) != SQLITE_OK) (void)confined_.release();
  delete stop_;
}

Statement Connection::prepare(std::string_view sql) const {
  sqlite3_stmt* statement = nullptr;
  const std::string text(sql);  // NUL-terminated, whatever the view points at
  if (sqlite3_prepare_v2(db_, text.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    sqlite3_finalize(statement);
    return Statement();
  }
  return Statement(statement);
}

PrivateCopy::PrivateCopy(const std::filesystem::path& databasePath, const std::filesystem::path& logPath,
                         Companion companion, Limits limits)
    : PrivateCopy(databasePath, openForReading(databasePath), logPath, openForReading(logPath), companion,
                  std::move(limits)) {}

PrivateCopy::PrivateCopy(const std::filesystem::path& databasePath, const OpenFile& databaseFile,
                         const std::filesystem::path& logPath, const OpenFile& logFile, Companion companion,
                         Limits limits) {
  // Both files are measured before anything is written: the copy must fit under the limit and in
  // the temporary folder's free space (less a reserve, so that it never fills it).
  if (!logFile.valid()) failLogUnreadable(logPath, logFile.error());
  CopySource log = measureCopySource(logPath, logFile);
  // A file that is no log (its header says so) is left out: the library would read the database
  // without it, and its bytes, however many, are not worth a copy.
  const std::optional<bool> isLog = beginsAsLog(log.fd, companion);
  if (!isLog) failLogUnreadable(logPath, errno);
  if (!*isLog) log.stored = 0;
  const CopySource database = measureCopySource(databasePath, databaseFile);
  const std::uint64_t needed = log.stored + database.stored;  // each at most 2^63: no overflow
  const std::filesystem::path temp = limits.folder.empty() ? temporaryFolder() : limits.folder;
  const auto tooLarge = [&](std::uint64_t bytes) {
    throw DrevalonError::unreadableItem(drevalonLocalized(sqlite_bundle::resource(
        "sqlite.failure.copyTooLarge",
        "its latest changes can only be read from a private copy, and that copy would take %@, more than the %@ "
        "allowed.",
        {bytesText(bytes), bytesText(limits.maximumBytes)})));
  };
  if (needed > limits.maximumBytes) tooLarge(needed);
  const auto noFolder = [&](int error) {
    throw DrevalonError::unreadableItem(drevalonLocalized(sqlite_bundle::resource(
        "sqlite.failure.copyNoFolder",
        "its latest changes can only be read from a private copy, which cannot be made in the temporary folder "
        "“%@”: %@.",
        {unicode::sanitizeUTF8(temp.string()), reasonText(error)})));
  };
  struct stat folderInfo {};
  if (::stat(temp.c_str(), &folderInfo) != 0) noFolder(errno);
  if (!S_ISDIR(folderInfo.st_mode)) noFolder(ENOTDIR);
  if (const std::optional<std::uint64_t> free = freeBytes(temp);
      free && (*free < limits.reserveBytes || *free - limits.reserveBytes < needed)) {
    throw DrevalonError::unreadableItem(drevalonLocalized(sqlite_bundle::resource(
        "sqlite.failure.copyNoSpace",
        "its latest changes can only be read from a private copy of %@, which would leave the temporary folder “%@” "
        "with less than %@ free (%@ free now).",
        {bytesText(needed), unicode::sanitizeUTF8(temp.string()), bytesText(limits.reserveBytes), bytesText(*free)})));
  }

  std::string pattern = (temp / "drevalon-sqlite-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) noFolder(errno);  // mkdtemp makes it 0700
  // Its real path: the library is given the copy's files by names within it, and only those.
  std::error_code resolved;
  folder_ = std::filesystem::canonical(pattern, resolved);
  if (resolved) {
    ::rmdir(pattern.c_str());
    noFolder(resolved.value());
  }
  database_ = folder_ / "database.db";
  try {
    // A file that grows while it is copied cannot take more than the limit either.
    std::uint64_t written = 0;
    const auto overLimit = [&] { tooLarge(std::max(written, needed) + 1); };
    if (*isLog) {
      log_ = folder_ / (companion == Companion::writeAheadLog ? "database.db-wal" : "database.db-journal");
      logFile_ = copyRegularFile(log, log_, written, limits.maximumBytes, overLimit);
    }
    databaseFile_ = copyRegularFile(database, database_, written, limits.maximumBytes, overLimit);
  } catch (...) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    throw;
  }
}

PrivateCopy::~PrivateCopy() {
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

OpenFile::~OpenFile() {
  if (fd_ >= 0) ::close(fd_);
}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    error_ = other.error_;
    other.fd_ = -1;
  }
  return *this;
}

OpenFile openForReading(const std::filesystem::path& path) {
  // Non-blocking, so that a FIFO put in a file's place cannot hold the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  return OpenFile(fd, errno);
}

bool isRegularFile(const OpenFile& file) {
  struct stat info {};
  return file.valid() && ::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode);
}

// A regular file with at least one byte that begins as a `companion` is one to read with the
// database. One that exists but cannot be opened or read counts as one, so that the reader, which
// then fails naming it, decides; a log that cannot be read is not a log that is absent. Anything
// else at the name is looked at, never opened: a FIFO could hold the open or a read, and a device
// could answer with anything, or never stop.
LogBeside findLogBeside(const std::filesystem::path& databasePath, PrivateCopy::Companion companion) {
  const std::string path =
      databasePath.native() + (companion == PrivateCopy::Companion::writeAheadLog ? "-wal" : "-journal");
  LogBeside log;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return log;  // nothing there, or a link to nothing
  if (!S_ISREG(info.st_mode)) {
    log.notRegularFile = true;
    return log;
  }
  log.file = openForReading(path);
  if (!log.file.valid()) {
    // Gone since it was looked at, or not to be opened; looked at again to tell which.
    if (::stat(path.c_str(), &info) != 0) return log;
    log.notRegularFile = !S_ISREG(info.st_mode);
    log.present = !log.notRegularFile && info.st_size > 0;
  } else if (::fstat(log.file.get(), &info) == 0) {
    // What was opened is what counts: another item may have been put at the name since.
    if (!S_ISREG(info.st_mode)) {
      log.notRegularFile = true;
      log.file = OpenFile();
    } else if (info.st_size > 0) {
      log.present = beginsAsLog(log.file.get(), companion).value_or(true);
    }
  }
  return log;
}

void refuseLogNotRegularFile(const std::filesystem::path& logPath) {
  throw DrevalonError::unreadableItem(drevalonLocalized(
      sqlite_bundle::resource("sqlite.failure.logNotRegularFile", "its journal “%@” is not a regular file.",
                              {unicode::sanitizeUTF8(logPath.string())})));
}

bool hasPendingWriteAheadLog(const std::filesystem::path& databasePath) {
  const LogBeside log = findLogBeside(databasePath, PrivateCopy::Companion::writeAheadLog);
  return log.present || log.notRegularFile;
}

bool hasRollbackJournal(const std::filesystem::path& databasePath) {
  const LogBeside log = findLogBeside(databasePath, PrivateCopy::Companion::rollbackJournal);
  return log.present || log.notRegularFile;
}

}  // namespace drevalon::sqlite_internal

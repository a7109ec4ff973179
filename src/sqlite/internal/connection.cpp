#include "sqlite/internal/connection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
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
#include "platform/cancellation.h"
#include "platform/formatters.h"
#include "platform/unicode.h"
#include "sqlite/internal/sqlite_bundle.h"

namespace drevalon::sqlite_internal {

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

// A file descriptor closed when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

[[noreturn]] void failCopy(const std::filesystem::path& path, int error) {
  throw DrevalonError::unreadableItem("Cannot make a private copy of “" + path.string() + "” to read it: " +
                                      std::generic_category().message(error));
}

// A regular file opened for copying, with what a copy of it would take on disk: the bytes its
// blocks hold, never more than its length (a file with holes holds fewer).
struct CopySource {
  std::filesystem::path path;
  int fd = -1;
  std::uint64_t stored = 0;
};

// `file` is the descriptor of `path`, opened by the caller, who keeps it.
CopySource measureCopySource(const std::filesystem::path& path, const FileDescriptor& file) {
  const int fd = file.get();
  if (fd < 0) failCopy(path, errno);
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

// Copies the regular file open in `source` to the new file `to` (created, never replaced). Only
// the file's data is copied: its holes (SEEK_HOLE) stay holes in the copy, so a sparse file of any
// length costs the temporary folder no more than the data it holds. Past `limit` bytes written in
// all, `overLimit` is called (it throws).
void copyRegularFile(const CopySource& source, const std::filesystem::path& to, std::uint64_t& written,
                     std::uint64_t limit, const std::function<void()>& overLimit) {
  FileDescriptor target(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (target.get() < 0) failCopy(to, errno);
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
};

sqlite3_file* real(sqlite3_file* file) { return reinterpret_cast<File*>(file)->real; }

int close(sqlite3_file* file) {
  File* f = reinterpret_cast<File*>(file);
  const int rc = f->real->pMethods != nullptr ? f->real->pMethods->xClose(f->real) : SQLITE_OK;
  sqlite3_free(f->chunk);
  f->chunk = nullptr;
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

int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  (void)vfs;
  File* f = reinterpret_cast<File*>(file);
  f->base.pMethods = nullptr;
  f->real = reinterpret_cast<sqlite3_file*>(f + 1);
  f->real->pMethods = nullptr;
  f->chunk = nullptr;
  f->chunkOffset = 0;
  f->chunkBytes = 0;
  f->buffered = (flags & SQLITE_OPEN_MAIN_DB) != 0 && (flags & SQLITE_OPEN_READONLY) != 0 &&
                (flags & (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) == 0;
  const int rc = underlying->xOpen(underlying, name, f->real, flags, outFlags);
  // The layer's methods stand only where the file's own do, so a failed open closes nothing.
  if (f->real->pMethods != nullptr) f->base.pMethods = &kMethods;
  return rc;
}

// The default file system with its open replaced; registered once, never as the default.
sqlite3_vfs* fileSystem() {
  static sqlite3_vfs* registered = [] () -> sqlite3_vfs* {
    underlying = sqlite3_vfs_find(nullptr);
    if (underlying == nullptr || underlying->szOsFile <= 0) return nullptr;
    static sqlite3_vfs vfs;
    vfs = *underlying;
    vfs.szOsFile = static_cast<int>(sizeof(File)) + underlying->szOsFile;
    vfs.zName = "drevalon-readahead";
    vfs.pNext = nullptr;
    vfs.xOpen = &open;
    if (sqlite3_vfs_register(&vfs, 0) != SQLITE_OK) return nullptr;
    return &vfs;
  }();
  return registered;
}

}  // namespace readahead

}  // namespace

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

Connection Connection::open(const std::string& uri, bool writable) {
  // The library's allocation statistics take one process-wide lock around every allocation, which
  // makes the two sides of a comparison wait on each other; nothing here reads those statistics.
  // The switch only takes effect before the library's first use, and is harmless after it.
  static std::once_flag statisticsOff;
  std::call_once(statisticsOff, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
  sqlite3* db = nullptr;
  // One connection serves one thread at a time, so the library's per-call locking is not needed.
  const sqlite3_vfs* chunked = readahead::fileSystem();
  const int access = writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
  const int rc = sqlite3_open_v2(uri.c_str(), &db, access | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                                 chunked != nullptr ? chunked->zName : nullptr);
  if (rc != SQLITE_OK || db == nullptr) {
    sqlite3_close(db);
    throw DrevalonError::unreadableItem(kNotReadable);
  }
  Connection connection(db);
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

Connection::Connection(Connection&& other) noexcept : db_(other.db_), stop_(other.stop_) {
  other.db_ = nullptr;
  other.stop_ = nullptr;
}

Connection::~Connection() {
  // Every statement is finalized before its connection goes, so the close always succeeds.
  if (db_ != nullptr) sqlite3_close(db_);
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
                         Companion companion, Limits limits) {
  // Both files are opened and measured before anything is written: the copy must fit under the
  // limit and in the temporary folder's free space (less a reserve, so that it never fills it).
  // Non-blocking, so that a FIFO put in a file's place cannot hold the open.
  const FileDescriptor logFile(::open(logPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  const CopySource log = measureCopySource(logPath, logFile);
  const FileDescriptor databaseFile(::open(databasePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  const CopySource database = measureCopySource(databasePath, databaseFile);
  const std::uint64_t needed = log.stored + database.stored;  // each at most 2^63: no overflow
  const std::filesystem::path temp = limits.folder.empty() ? std::filesystem::temp_directory_path() : limits.folder;
  const auto tooLarge = [&](std::uint64_t bytes) {
    throw DrevalonError::unreadableItem(drevalonLocalized(sqlite_bundle::resource(
        "sqlite.failure.copyTooLarge",
        "its latest changes can only be read from a private copy, and that copy would take %@, more than the %@ "
        "allowed.",
        {bytesText(bytes), bytesText(limits.maximumBytes)})));
  };
  if (needed > limits.maximumBytes) tooLarge(needed);
  if (const std::optional<std::uint64_t> free = freeBytes(temp);
      free && (*free < limits.reserveBytes || *free - limits.reserveBytes < needed)) {
    throw DrevalonError::unreadableItem(drevalonLocalized(sqlite_bundle::resource(
        "sqlite.failure.copyNoSpace",
        "its latest changes can only be read from a private copy of %@, which would leave the temporary folder “%@” "
        "with less than %@ free (%@ free now).",
        {bytesText(needed), unicode::sanitizeUTF8(temp.string()), bytesText(limits.reserveBytes), bytesText(*free)})));
  }

  std::string pattern = (temp / "drevalon-sqlite-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) failCopy(databasePath, errno);  // mkdtemp makes it 0700
  folder_ = pattern;
  database_ = folder_ / "database.db";
  try {
    // A file that grows while it is copied cannot take more than the limit either.
    std::uint64_t written = 0;
    const auto overLimit = [&] { tooLarge(std::max(written, needed) + 1); };
    copyRegularFile(log, folder_ / (companion == Companion::writeAheadLog ? "database.db-wal" : "database.db-journal"),
                    written, limits.maximumBytes, overLimit);
    copyRegularFile(database, database_, written, limits.maximumBytes, overLimit);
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

bool hasPendingWriteAheadLog(const std::filesystem::path& databasePath) {
  struct stat info {};
  const std::string log = databasePath.native() + "-wal";
  return ::stat(log.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}

bool hasRollbackJournal(const std::filesystem::path& databasePath) {
  const std::string journal = databasePath.native() + "-journal";
  // Non-blocking, so that a FIFO in the journal's place cannot hold the open.
  FileDescriptor fd(::open(journal.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return false;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0) return false;
  unsigned char header[8] = {};
  const ssize_t got = ::pread(fd.get(), header, sizeof header, 0);
  if (got <= 0) return false;
  return std::any_of(header, header + got, [](unsigned char b) { return b != 0; });
}

}  // namespace drevalon::sqlite_internal

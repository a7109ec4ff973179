#include "sqlite/internal/connection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <vector>

#include "core/drevalon_error.h"
#include "platform/cancellation.h"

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
  throw DrevalonError::unreadableItem("Cannot copy “" + path.string() + "” to read its write-ahead log: " +
                                      std::generic_category().message(error));
}

// Copies the regular file `from` to the new file `to` (created, never replaced).
void copyRegularFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Non-blocking, so that a FIFO put in the file's place cannot hold the open.
  FileDescriptor source(::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (source.get() < 0) failCopy(from, errno);
  struct stat info {};
  if (::fstat(source.get(), &info) != 0) failCopy(from, errno);
  if (!S_ISREG(info.st_mode)) throw DrevalonError::unreadableItem(kNotReadable);
  FileDescriptor target(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (target.get() < 0) failCopy(to, errno);

  constexpr std::size_t kChunk = std::size_t{16} << 20;
  bool kernelCopy = true;
  std::vector<char> buffer;
  for (;;) {
    checkCancellation();
    if (kernelCopy) {
      const ssize_t copied = ::copy_file_range(source.get(), nullptr, target.get(), nullptr, kChunk, 0);
      if (copied == 0) return;
      if (copied > 0) continue;
      if (errno == EINTR) continue;
      if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) failCopy(from, errno);
      kernelCopy = false;  // this pair of file systems needs plain reads and writes
      buffer.resize(std::size_t{1} << 20);
    }
    const ssize_t got = ::read(source.get(), buffer.data(), buffer.size());
    if (got == 0) return;
    if (got < 0) {
      if (errno == EINTR) continue;
      failCopy(from, errno);
    }
    for (ssize_t written = 0; written < got;) {
      const ssize_t n = ::write(target.get(), buffer.data() + written, static_cast<std::size_t>(got - written));
      if (n < 0) {
        if (errno == EINTR) continue;
        failCopy(to, errno);
      }
      written += n;
    }
  }
}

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

Connection Connection::open(const std::string& uri) {
  // The library's allocation statistics take one process-wide lock around every allocation, which
  // makes the two sides of a comparison wait on each other; nothing here reads those statistics.
  // The switch only takes effect before the library's first use, and is harmless after it.
  static std::once_flag statisticsOff;
  std::call_once(statisticsOff, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
  sqlite3* db = nullptr;
  // One connection serves one thread at a time, so the library's per-call locking is not needed.
  const int rc =
      sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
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

PrivateCopy::PrivateCopy(const std::filesystem::path& databasePath, const std::filesystem::path& logPath) {
  std::string pattern = (std::filesystem::temp_directory_path() / "drevalon-sqlite-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) failCopy(databasePath, errno);  // mkdtemp makes it 0700
  folder_ = pattern;
  database_ = folder_ / "database.db";
  try {
    copyRegularFile(logPath, folder_ / "database.db-wal");
    copyRegularFile(databasePath, database_);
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

}  // namespace drevalon::sqlite_internal

// The SQLite library behind small owning wrappers, for the reader only.
//
//   auto db = sqlite_internal::Connection::open(sqlite_internal::databaseURI(path, true));
//   sqlite_internal::Statement s = db.prepare("SELECT 1");   // throws nothing; check s.valid()
//   while (s.step() == SQLITE_ROW) { ... }
//
// A connection is opened read-only, with the library's defensive settings for files from
// elsewhere: no writes to the schema even by mistake, no functions with side effects reachable
// from schema expressions (defaults, generated columns, CHECK), and no extension loading. Views
// and triggers are never run because the reader only reads tables. A stop request of the thread's
// current task interrupts a running statement; the caller then sees SQLITE_INTERRUPT and checks
// for cancellation. The connection reads its database file through a thin layer over the default
// file system that fetches 128 KiB at a time instead of one page per system call; it never maps
// the file into memory, so a file cut short while it is read fails the read instead of crashing.
//
// The library never opens a file the reader gives it by name: the reader opens each one itself,
// without waiting (a FIFO put in a file's place cannot hold the open) and checked to be a regular
// file, and the connection's file system hands the library that open file whenever it asks for the
// name. What the library reads is therefore the very file the reader checked, whatever has since
// been put at its path.
//
// The private copy serves databases whose newest committed transactions still sit in their
// write-ahead log: an immutable open ignores that log, and an ordinary open could write beside
// the user's file (a shared-memory index, a checkpoint). The copy holds the database and its log in
// a fresh folder of our own, readable only by us, removed when the copy goes away. A connection to
// a copy reaches no file outside that folder: the files it reads may name others (a rollback
// journal ends with the name of its super-journal, any path at all), and the library would open,
// read and remove what they name.
#pragma once

#include <sqlite3.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

namespace drevalon::sqlite_internal {

// The path's bytes with every byte outside RFC 3986's path characters (unreserved characters,
// sub-delimiters, ":", "@" and "/") written as "%" and two upper-case hexadecimal digits.
std::string percentEncodedPath(std::string_view path);

// "file:" + the percent-encoded absolute path, with "?immutable=1" when `immutable`. A path that
// begins with two slashes gets its second one encoded, so it cannot be taken for an authority.
std::string databaseURI(const std::filesystem::path& absolutePath, bool immutable);

// A file descriptor, closed when it goes; or the error number of the open that failed.
class OpenFile {
 public:
  OpenFile() = default;
  // Takes `fd`; when it is negative, keeps `error` as the reason.
  OpenFile(int fd, int error) : fd_(fd), error_(fd < 0 ? error : 0) {}
  ~OpenFile();
  OpenFile(OpenFile&& other) noexcept : fd_(other.fd_), error_(other.error_) { other.fd_ = -1; }
  OpenFile& operator=(OpenFile&& other) noexcept;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  bool valid() const { return fd_ >= 0; }
  int get() const { return fd_; }
  int error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = EBADF;
};

// `path` opened for reading without waiting and without becoming its controlling terminal; the
// error number when it cannot be opened.
OpenFile openForReading(const std::filesystem::path& path);

// Whether the file open in `file` is a regular file.
bool isRegularFile(const OpenFile& file);

class Statement {
 public:
  Statement() = default;
  explicit Statement(sqlite3_stmt* statement) : statement_(statement) {}
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(Statement&& other) noexcept : statement_(other.statement_) { other.statement_ = nullptr; }
  Statement& operator=(Statement&& other) noexcept {
    if (this != &other) {
      sqlite3_finalize(statement_);
      statement_ = other.statement_;
      other.statement_ = nullptr;
    }
    return *this;
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool valid() const { return statement_ != nullptr; }
  sqlite3_stmt* get() const { return statement_; }
  int step() { return sqlite3_step(statement_); }
  // Binds text parameter `index` (from 1); false when it cannot be bound.
  bool bindText(int index, std::string_view text);

 private:
  sqlite3_stmt* statement_ = nullptr;
};

class PrivateCopy;
class ConfinedFileSystem;

class Connection {
 public:
  // Opens the regular file open in `database` read-only and immutable, then applies the defensive
  // settings. `path` is the file's absolute path: the library knows the file by that name, and
  // its file system answers for that name alone, with `database` (no other name can be opened,
  // tested or removed). Throws DrevalonError (unreadable item, "Not a readable SQLite database")
  // when it cannot be opened; nothing stays open then.
  static Connection open(const OpenFile& database, const std::filesystem::path& path);

  // Opens the database of `copy` as `open` does, through a file system of its own that answers
  // only for names inside the copy's folder: every other name is absent to it (an open fails, a
  // test finds nothing, a removal is refused), and its temporary files are made in that folder.
  // The copy's database and log are handed to the library as the files the copy made, open.
  // A rollback journal whose super-journal it names is therefore taken for one of a committed
  // multi-database transaction, as when that file is gone, and is not rolled back. `writable`
  // opens it for reading and writing: the library rolls a hot journal back only through a
  // connection that may write.
  static Connection openPrivateCopy(const PrivateCopy& copy, bool writable);

  ~Connection();
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&&) = delete;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* get() const { return db_; }
  // An invalid statement when `sql` cannot be prepared.
  Statement prepare(std::string_view sql) const;

 private:
  explicit Connection(sqlite3* db);
  static Connection openWith(const std::string& uri, bool writable, std::unique_ptr<ConfinedFileSystem> confined);
  void noCheckpointOnClose() const;
  sqlite3* db_;
  std::stop_token* stop_;  // owned; read by the progress handler
  // The private copy's file system, registered with the library while the connection is open.
  std::unique_ptr<ConfinedFileSystem> confined_;
};

// What a private copy may take. The copy is refused past `maximumBytes` of data, and when it
// would leave the temporary folder with less than `reserveBytes` free.
struct PrivateCopyLimits {
  static constexpr std::uint64_t kMaximumBytes = std::uint64_t{16} << 30;
  static constexpr std::uint64_t kReserveBytes = std::uint64_t{256} << 20;
  std::uint64_t maximumBytes = kMaximumBytes;
  std::uint64_t reserveBytes = kReserveBytes;
  // Where the copy goes; empty for the system's temporary folder ($TMPDIR, else /tmp).
  std::filesystem::path folder;
};

// A private copy of a database and its write-ahead log or rollback journal.
class PrivateCopy {
 public:
  enum class Companion { writeAheadLog, rollbackJournal };

  using Limits = PrivateCopyLimits;

  // Copies `logPath` first, then `databasePath` (a checkpoint that runs between the two only
  // moves pages the copied log already holds); the copy of `logPath` is named as the library
  // looks for a `companion` of the copied database. A `logPath` whose header is not that of a
  // `companion` is not copied: the library would ignore it. Only data is copied: holes in either
  // file stay holes, so a sparse file costs what it holds, not its length. Before anything is
  // written, the data of both files is measured against `limits` and the folder's free space.
  // Throws DrevalonError (unreadable item) naming the reason when the copy is refused or fails,
  // when `logPath` cannot be read (naming it), when the temporary folder cannot hold the copy
  // (naming the folder) or either file is not a regular file; CancellationError when the task is
  // cancelled. Nothing is left behind on failure.
  PrivateCopy(const std::filesystem::path& databasePath, const std::filesystem::path& logPath,
              Companion companion = Companion::writeAheadLog, Limits limits = {});
  // The same from files the caller opened: `database` and `log` are the files at those paths, the
  // paths only name them in messages. An invalid `log` fails with its error number as one that
  // cannot be read; an invalid `database` as one that cannot be copied.
  PrivateCopy(const std::filesystem::path& databasePath, const OpenFile& database, const std::filesystem::path& logPath,
              const OpenFile& log, Companion companion = Companion::writeAheadLog, Limits limits = {});
  ~PrivateCopy();
  PrivateCopy(const PrivateCopy&) = delete;
  PrivateCopy& operator=(const PrivateCopy&) = delete;

  // The copy's folder, its real path (no symbolic link, no "." or ".." in it).
  const std::filesystem::path& folder() const { return folder_; }
  const std::filesystem::path& database() const { return database_; }
  // The copy's database and log as made, open for reading and writing; the log's path is empty
  // when none was copied.
  const OpenFile& databaseFile() const { return databaseFile_; }
  const std::filesystem::path& log() const { return log_; }
  const OpenFile& logFile() const { return logFile_; }

 private:
  std::filesystem::path folder_;
  std::filesystem::path database_;
  std::filesystem::path log_;
  OpenFile databaseFile_;
  OpenFile logFile_;
};

// A log beside a database, as the reader finds it: whether there is one to read, and, when there
// is, the file opened (invalid with the error number when it cannot be opened; a file that could
// be opened but not read stays open, so that the copy fails naming it). `notRegularFile` when
// something other than a regular file lies at its name (a FIFO, a device, a socket, a folder, or a
// link to one): that is never opened, nor taken for an absent log; the reader refuses it.
struct LogBeside {
  bool present = false;
  bool notRegularFile = false;
  OpenFile file;
};

// The write-ahead log ("<path>-wal") or rollback journal ("<path>-journal") beside `databasePath`,
// as `hasPendingWriteAheadLog` and `hasRollbackJournal` find it. Links at the name are followed, as
// the library follows them; what is found is opened only when it is a regular file, and checked
// again once open.
LogBeside findLogBeside(const std::filesystem::path& databasePath, PrivateCopy::Companion companion);

// Throws DrevalonError (unreadable item) naming the log at `logPath`, which is not a regular file.
[[noreturn]] void refuseLogNotRegularFile(const std::filesystem::path& logPath);

// Whether `databasePath` has a write-ahead log beside it that holds anything: a regular file
// named "<path>-wal" that begins with a write-ahead log's magic number. Such a file that cannot
// be opened or read counts as one, and so does anything at that name that is not a regular file,
// so that the reader, which then fails naming it, decides: a log that cannot be read is not a log
// that is absent.
bool hasPendingWriteAheadLog(const std::filesystem::path& databasePath);

// Whether `databasePath` has a rollback journal beside it that may need rolling back: a regular
// file named "<path>-journal" that begins with a rollback journal's magic bytes (a journal kept
// after its transaction committed has its header zeroed or is empty). Such a file that cannot be
// opened or read counts as one, and so does anything there that is not a regular file, as for the
// write-ahead log. Whether it is hot is the library's to decide on the copy.
bool hasRollbackJournal(const std::filesystem::path& databasePath);

}  // namespace drevalon::sqlite_internal

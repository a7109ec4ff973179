// Real SQLite databases for the module's tests, made with libsqlite3 in the test itself.
//
//   test_support::TempDir dir;
//   auto path = sqlite_test::makeDatabase(dir.path() / "a.db",
//                                         "CREATE TABLE t(x); INSERT INTO t VALUES (1);");
//   sqlite_test::fillRows(path, "t", 250000);   // t(id INTEGER PRIMARY KEY, v TEXT) made first
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace drevalon::sqlite_test {

// An open read-write connection, closed when it goes.
class Writer {
 public:
  explicit Writer(const std::filesystem::path& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
      const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw std::runtime_error("cannot create " + path.string() + ": " + message);
    }
  }
  ~Writer() { sqlite3_close(db_); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Runs one or more statements; throws with the library's message on failure.
  void exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string message = error ? error : "unknown error";
      sqlite3_free(error);
      throw std::runtime_error("SQL failed: " + message + " in: " + sql);
    }
  }
  sqlite3* get() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

inline std::filesystem::path makeDatabase(const std::filesystem::path& path, const std::string& sql) {
  Writer(path).exec(sql);
  return path;
}

// Inserts rows 1..count into `table` (id INTEGER PRIMARY KEY, v TEXT) with v = "row <id>", in one
// transaction; the table must exist.
inline void fillRows(const std::filesystem::path& path, const std::string& table, std::int64_t count,
                     std::int64_t first = 1) {
  Writer db(path);
  db.exec("BEGIN; WITH RECURSIVE n(i) AS (SELECT " + std::to_string(first) + " UNION ALL SELECT i + 1 FROM n WHERE i < " +
          std::to_string(first + count - 1) + ") INSERT INTO \"" + table +
          "\"(id, v) SELECT i, 'row ' || i FROM n; COMMIT;");
}

}  // namespace drevalon::sqlite_test

// Logger: the system log of one subsystem and category.
//
// Records go to the systemd journal when its socket exists and its client library
// (libsystemd.so.0, opened on the first record) is installed (with the fields
// DREVALON_SUBSYSTEM and DREVALON_CATEGORY, debug records at debug priority),
// otherwise to standard error as one line "<subsystem>:<category> [level] message",
// where debug records are left out. Messages arrive finished: the logger never
// treats them as a format.
//
//   Logger log("com.drevalon.engine", "compare");
//   log.info("Compared in 0.25s: 3 change(s)");
//
// Tests observe every record, debug included, through a CaptureLogSink:
//
//   CaptureLogSink capture;
//   runTheCode();
//   EXPECT_EQ(capture.records().at(0).message, "Loaded 2 user rule(s)");
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace drevalon {

enum class LogLevel { debug, info, error };

// "debug", "info" or "error".
std::string_view logLevelName(LogLevel level);

struct LogRecord {
  std::string subsystem;
  std::string category;
  LogLevel level = LogLevel::info;
  std::string message;

  bool operator==(const LogRecord&) const = default;
};

class Logger {
 public:
  Logger(std::string subsystem, std::string category);

  void debug(const std::string& message) const { log(LogLevel::debug, message); }
  void info(const std::string& message) const { log(LogLevel::info, message); }
  void error(const std::string& message) const { log(LogLevel::error, message); }
  // Safe to call from any thread.
  void log(LogLevel level, const std::string& message) const;

  const std::string& subsystem() const { return subsystem_; }
  const std::string& category() const { return category_; }

 private:
  std::string subsystem_;
  std::string category_;
};

// The standard-error form of a record: one line, ending in '\n'. Control
// characters in the message (a line break in a file name, say) are escaped,
// so one record can never look like several.
std::string formatLogLine(const LogRecord& record);

// While alive, receives a copy of every record logged by any thread, at every
// level. Several sinks may be alive at once; each sees every record.
class CaptureLogSink {
 public:
  CaptureLogSink();
  ~CaptureLogSink();
  CaptureLogSink(const CaptureLogSink&) = delete;
  CaptureLogSink& operator=(const CaptureLogSink&) = delete;

  std::vector<LogRecord> records() const;
  void clear();

 private:
  friend class Logger;
  void receive(const LogRecord& record);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace drevalon

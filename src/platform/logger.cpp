#include "platform/logger.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#if defined(DREVALON_HAVE_SYSTEMD)
#include <dlfcn.h>
#include <syslog.h>
#include <systemd/sd-journal.h>
#endif

namespace drevalon {

namespace {

// The live capture sinks. Records are delivered under this lock, so a sink
// cannot be destroyed while it receives one.
std::mutex& sinksMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<CaptureLogSink*>& sinks() {
  static std::vector<CaptureLogSink*> list;
  return list;
}

void writeToStandardError(const std::string& line) {
  // One write per line (retried on partial writes) keeps lines from
  // different threads whole.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  const char* data = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    ssize_t written = ::write(STDERR_FILENO, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere left to report a failing log
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

#if defined(DREVALON_HAVE_SYSTEMD)
constexpr const char* kJournalSocket = "/run/systemd/journal/socket";

bool journalAvailable() { return ::access(kJournalSocket, F_OK) == 0; }

int syslogPriority(LogLevel level) {
  switch (level) {
    case LogLevel::debug:
      return LOG_DEBUG;
    case LogLevel::info:
      return LOG_INFO;
    case LogLevel::error:
      return LOG_ERR;
  }
  return LOG_INFO;
}

// The journal's client library is opened on the first record, by its system name only: linked in,
// it and the seven libraries it needs would load at every start of every program, which costs
// more than most comparisons that never log a line.
using JournalSend = decltype(&sd_journal_send);

JournalSend journalSend() {
  static const JournalSend send = [] {
    void* library = ::dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
    return library ? reinterpret_cast<JournalSend>(::dlsym(library, "sd_journal_send")) : nullptr;
  }();
  return send;
}

bool writeToJournal(const LogRecord& record) {
  const JournalSend send = journalSend();
  if (send == nullptr) return false;
  // Every value goes through "%s"; the message is never a format.
  int result = send("MESSAGE=%s", record.message.c_str(),            //
                               "PRIORITY=%i", syslogPriority(record.level),     //
                               "SYSLOG_IDENTIFIER=%s", "drevalon",              //
                               "DREVALON_SUBSYSTEM=%s", record.subsystem.c_str(),  //
                               "DREVALON_CATEGORY=%s", record.category.c_str(),    //
                               nullptr);
  return result >= 0;
}
#endif

void emit(const LogRecord& record) {
#if defined(DREVALON_HAVE_SYSTEMD)
  if (journalAvailable() && writeToJournal(record)) return;
#endif
  // Standard error is read by people: debug lines would drown the rest there. The journal keeps
  // them at debug priority, and capture sinks see them always.
  if (record.level == LogLevel::debug) return;
  writeToStandardError(formatLogLine(record));
}

}  // namespace

std::string_view logLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::debug:
      return "debug";
    case LogLevel::info:
      return "info";
    case LogLevel::error:
      return "error";
  }
  return "info";
}

std::string formatLogLine(const LogRecord& record) {
  std::string line;
  line.reserve(record.subsystem.size() + record.category.size() + record.message.size() + 16);
  line += record.subsystem;
  line += ':';
  line += record.category;
  line += " [";
  line += logLevelName(record.level);
  line += "] ";
  for (char c : record.message) {
    auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\n':
        line += "\\n";
        break;
      case '\r':
        line += "\\r";
        break;
      case '\t':
        line += "\\t";
        break;
      case '\\':
        line += "\\\\";
        break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          char escaped[5];
          std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
          line += escaped;
        } else {
          line += c;
        }
    }
  }
  line += '\n';
  return line;
}

Logger::Logger(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

void Logger::log(LogLevel level, const std::string& message) const {
  LogRecord record{subsystem_, category_, level, message};
  {
    std::lock_guard lock(sinksMutex());
    for (CaptureLogSink* sink : sinks()) sink->receive(record);
  }
  emit(record);
}

struct CaptureLogSink::Impl {
  mutable std::mutex mutex;
  std::vector<LogRecord> records;
};

CaptureLogSink::CaptureLogSink() : impl_(std::make_unique<Impl>()) {
  std::lock_guard lock(sinksMutex());
  sinks().push_back(this);
}

CaptureLogSink::~CaptureLogSink() {
  {
    std::lock_guard lock(sinksMutex());
    auto& list = sinks();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
}

std::vector<LogRecord> CaptureLogSink::records() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->records;
}

void CaptureLogSink::clear() {
  std::lock_guard lock(impl_->mutex);
  impl_->records.clear();
}

void CaptureLogSink::receive(const LogRecord& record) {
  std::lock_guard lock(impl_->mutex);
  impl_->records.push_back(record);
}

}  // namespace drevalon

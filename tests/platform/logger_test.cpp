/*
 * Tests Logger together with CaptureLogSink, which collects the records logged while it is alive,
 * and formatLogLine, which renders one record as a single escaped line. A Logger carries a
 * subsystem and a category, and each call yields a LogRecord made of those two, a level and the
 * message. Several sinks can be alive at once, and each of them receives every record. Tests that
 * check standard error skip themselves when the systemd journal socket exists, because records
 * then go to the journal instead; debug records reach capture sinks but are kept out of standard
 * error.
 */
#include "platform/logger.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace drevalon {
namespace {

// F_OK only tests that the socket path exists, not that it can be written.
bool journalSocketExists() { return ::access("/run/systemd/journal/socket", F_OK) == 0; }

TEST(CaptureLogSink, ReceivesEveryLevelWithSubsystemAndCategory) {
  CaptureLogSink capture;
  Logger compare("com.drevalon.engine", "compare");
  Logger rules("com.drevalon.engine", "userRules");
  compare.debug("Selected comparator text");
  compare.info("Compared in 0.5s: 2 change(s)");
  rules.error("Unsupported user rules version 2");
  // Records compare in logging order, with all four fields checked.
  EXPECT_EQ(capture.records(),
            (std::vector<LogRecord>{
                {"com.drevalon.engine", "compare", LogLevel::debug, "Selected comparator text"},
                {"com.drevalon.engine", "compare", LogLevel::info, "Compared in 0.5s: 2 change(s)"},
                {"com.drevalon.engine", "userRules", LogLevel::error, "Unsupported user rules version 2"},
            }));
  capture.clear();
  EXPECT_TRUE(capture.records().empty());
}

TEST(CaptureLogSink, SeesOnlyRecordsLoggedWhileItLives) {
  Logger logger("sub", "cat");
  // The outer sink exists before the first message and is still alive after the last one, so it
  // should see all three.
  CaptureLogSink outer;
  logger.info("before");
  {
    CaptureLogSink inner;
    logger.info("during");
    ASSERT_EQ(inner.records().size(), 1u);
    EXPECT_EQ(inner.records()[0].message, "during");
  }
  logger.info("after");
  std::vector<std::string> messages;
  for (const LogRecord& record : outer.records()) messages.push_back(record.message);
  EXPECT_EQ(messages, (std::vector<std::string>{"before", "during", "after"}));
}

TEST(CaptureLogSink, CollectsFromManyThreads) {
  constexpr int kThreads = 4;
  constexpr int kEach = 250;
  CaptureLogSink capture;
  {
    // A jthread joins when it is destroyed, so every thread has finished logging when this block
    // ends and before the records are counted.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([t] {
        Logger logger("sub", "thread" + std::to_string(t));
        for (int i = 0; i < kEach; ++i) logger.debug(std::to_string(i));
      });
    }
  }
  // 4 threads times 250 messages gives 1000 records, none lost to concurrent appends.
  EXPECT_EQ(capture.records().size(), static_cast<std::size_t>(kThreads * kEach));
}

TEST(LogLevelName, NamesEachLevel) {
  EXPECT_EQ(logLevelName(LogLevel::debug), "debug");
  EXPECT_EQ(logLevelName(LogLevel::info), "info");
  EXPECT_EQ(logLevelName(LogLevel::error), "error");
}

TEST(FormatLogLine, WritesOneLineAndEscapesControlCharacters) {
  struct Case {
    LogLevel level;
    std::string message;
    std::string line;
  };
  // Lines take the form "subsystem:category [level] message" and a newline. Newline, tab and CR
  // become backslash escapes, other control bytes become \x and two hex digits, a backslash is
  // doubled, UTF-8 text passes through unchanged, and an empty message still keeps the space after
  // the level.
  const Case cases[] = {
      {LogLevel::info, "Loaded 3 user rule(s)", "s:c [info] Loaded 3 user rule(s)\n"},
      {LogLevel::error, "bad\nfake line", "s:c [error] bad\\nfake line\n"},
      {LogLevel::debug, "tab\there\r", "s:c [debug] tab\\there\\r\n"},
      {LogLevel::info, std::string("nul\0bell\a", 9), "s:c [info] nul\\x00bell\\x07\n"},
      {LogLevel::info, "back\\slash", "s:c [info] back\\\\slash\n"},
      {LogLevel::info, "caf\xC3\xA9", "s:c [info] caf\xC3\xA9\n"},
      {LogLevel::info, "", "s:c [info] \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(formatLogLine({"s", "c", c.level, c.message}), c.line);
  }
}

TEST(Logger, WritesInfoAndErrorToStandardErrorWithoutAJournal) {
  if (journalSocketExists()) GTEST_SKIP() << "records go to the journal on this machine";
  Logger logger("com.drevalon.engine", "compare");
  // Capture starts before the first call, so every line the logger writes lands in the captured
  // text.
  testing::internal::CaptureStderr();
  logger.info("Compared in 1s: 0 change(s)");
  // Debug is absent from the expected text: at the default level it never reaches standard error.
  logger.debug("hidden by default");
  logger.error("User rules unreadable: x");
  std::string output = testing::internal::GetCapturedStderr();
  EXPECT_EQ(output,
            "com.drevalon.engine:compare [info] Compared in 1s: 0 change(s)\n"
            "com.drevalon.engine:compare [error] User rules unreadable: x\n");
}

TEST(Logger, DebugLinesReachCaptureSinksButNeverStandardError) {
  if (journalSocketExists()) GTEST_SKIP() << "records go to the journal on this machine";
  CaptureLogSink capture;
  Logger logger("sub", "cat");
  testing::internal::CaptureStderr();
  logger.debug("Selected comparator json");
  // Nothing is written to standard error, while the capture sink below still gets the debug
  // record.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(capture.records(), (std::vector<LogRecord>{{"sub", "cat", LogLevel::debug, "Selected comparator json"}}));
}

TEST(Logger, MessagesAreNeverTreatedAsFormats) {
  CaptureLogSink capture;
  Logger logger("sub", "cat");
  testing::internal::CaptureStderr();
  // Text that printf-style formatting would interpret, including %n, must come through byte for
  // byte.
  logger.error("%s%n%x %{public}s");
  std::string output = testing::internal::GetCapturedStderr();
  ASSERT_EQ(capture.records().size(), 1u);
  EXPECT_EQ(capture.records()[0].message, "%s%n%x %{public}s");
  // Only the standard error check depends on the journal; the captured record is checked either
  // way.
  if (!journalSocketExists()) {
    EXPECT_EQ(output, "sub:cat [error] %s%n%x %{public}s\n");
  }
}

}  // namespace
}  // namespace drevalon

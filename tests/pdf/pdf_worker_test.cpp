// The reader's time limits and Cancel hold whatever poppler does: its work runs in a worker process
// that is killed, not asked. Fixtures made in code; the one poppler cannot be interrupted on is a
// sparse file of zeros past the whole-file limit, whose cross-reference table poppler rebuilds by
// scanning every byte (tens of seconds).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stop_token>
#include <thread>

#include "core/drevalon_error.h"
#include "pdf/pdf_hostile_fixtures.h"
#include "pdf/pdf_reader.h"
#include "pdf/pdf_test_writer.h"
#include "platform/cancellation.h"
#include "platform/child_process.h"
#include "test_support/temp_dir.h"

namespace drevalon {
namespace {

using namespace std::chrono;

// The time a stopped read may take to return: a second, widened where a sanitizer slows every step.
constexpr auto kCancelBound = milliseconds(1000 * PDFReader::kTimeScale);

TEST(ChildProcessTest, WaitingEndsAtTheDeadlineOrAtOnceOnStopAndKillingEndsTheChild) {
  std::string error;
  std::unique_ptr<ChildProcess> child = ChildProcess::start("/bin/sleep", {"600"}, {}, error);
  ASSERT_NE(child, nullptr) << error;
  const pid_t pid = child->pid();
  std::stop_source never;
  EXPECT_EQ(waitReadable(child->channel(), steady_clock::now() + milliseconds(50), never.get_token()),
            WaitOutcome::timedOut);

  std::stop_source source;
  std::jthread stopper([&] { source.request_stop(); });
  const auto start = steady_clock::now();
  EXPECT_EQ(waitReadable(child->channel(), steady_clock::now() + hours(1), source.get_token()), WaitOutcome::stopped);
  EXPECT_LT(steady_clock::now() - start, kCancelBound);

  child->kill();
  EXPECT_FALSE(child->running());
  EXPECT_NE(::kill(pid, 0), 0);  // reaped: the process is gone, not a zombie
  EXPECT_EQ(ChildProcess::start("/no/such/program", {}, {}, error), nullptr);
  EXPECT_FALSE(error.empty());
}

TEST(PDFWorkerTest, CancelEndsAReadThatPopplerCannotInterrupt) {
  test_support::TempDir dir;
  const auto path = dir.path() / "zeros.pdf";
  {
    std::ofstream out(path, std::ios::binary);
    out << "%PDF-1.4\n";
  }
  std::filesystem::resize_file(path, PDFReader::kWholeFileLimit + (std::uint64_t{64} << 20));
  // The read is known to be inside poppler once the file is read from: only the worker reads it.
  const int watch = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, path.c_str(), IN_ACCESS), 0);

  std::stop_source source;
  bool cancelled = false;
  std::jthread reader([&] {
    StopTokenScope scope(source.get_token());
    try {
      PDFReader().readFile(path);
    } catch (const CancellationError&) {
      cancelled = true;
    } catch (const std::exception&) {
    }
  });
  alignas(inotify_event) char event[sizeof(inotify_event) + 256];
  ASSERT_GT(::read(watch, event, sizeof event), 0);
  ::close(watch);
  const auto requested = steady_clock::now();
  source.request_stop();
  reader.join();
  EXPECT_LT(steady_clock::now() - requested, kCancelBound);
  EXPECT_TRUE(cancelled);
}

TEST(PDFWorkerTest, OneWorkerServesDocumentAfterDocumentAndAfterAFailure) {
  // Documents in a row, one of them no PDF, one locked: each is read as on its own.
  const std::vector<std::uint8_t> first = pdf_test::writePDF(pdf_test::textDocument({"First"}));
  const std::vector<std::uint8_t> second = pdf_test::writePDF(pdf_test::textDocument({"Second", "Page two"}));
  const std::vector<std::uint8_t> junk{'n', 'o', 't'};
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(PDFReader().read(first).pages.at(0).text, "First");
    EXPECT_THROW(PDFReader().read(junk), DrevalonError);
    const PDFDocumentModel model = PDFReader().read(second);
    ASSERT_EQ(model.pageCount(), 2);
    EXPECT_EQ(model.pages[1].text, "Page two");
  }
}

TEST(PDFWorkerTest, AHostilePageIsUnreadableWithinItsTimeAndTheNextReadIsServed) {
  // A pattern cell of a thousandth of a point over the page: poppler would fill it for hours
  // without looking at its abort callback.
  pdf_test::TestDocument doc = pdf_test::textDocument({"Before", "After"});
  const std::vector<std::uint8_t> hostile = pdf_hostile::onePage(pdf_hostile::tilingPattern(0.001));
  const auto start = steady_clock::now();
  const PDFDocumentModel model = PDFReader().read(hostile);
  EXPECT_LT(steady_clock::now() - start, PDFReader::kPageTimeLimit + seconds(5 * PDFReader::kTimeScale));
  ASSERT_EQ(model.pageCount(), 1);
  EXPECT_TRUE(model.pages[0].unreadable);
  // The next read is served as usual.
  EXPECT_EQ(PDFReader().read(pdf_test::writePDF(doc)).pages.at(1).text, "After");
}

}  // namespace
}  // namespace drevalon

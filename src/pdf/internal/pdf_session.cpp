#include "pdf/internal/pdf_session.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/drevalon_error.h"
#include "pdf/internal/pdf_structure.h"
#include "pdf/internal/pdf_wire.h"
#include "pdf/pdf_reader.h"
#include "platform/backend_library.h"
#include "platform/cancellation.h"
#include "platform/child_process.h"
#include "platform/logger.h"

namespace drevalon::pdf_internal {

namespace {

using pdf_backend::Status;
using pdf_wire::WireReader;
using pdf_wire::WireWriter;

const Logger& workerLog() {
  static const Logger logger("com.drevalon.pdf", "worker");
  return logger;
}

[[noreturn]] void notReadable() { throw DrevalonError::unreadableItem(PDFReader::kUnreadable); }

// What a call polls in this process: the task's stop, or the end of its time.
struct Watch {
  const std::stop_token* stop;
  Deadline deadline;
};

bool watchEnded(void* context) {
  const Watch& watch = *static_cast<const Watch*>(context);
  return watch.stop->stop_requested() || std::chrono::steady_clock::now() >= watch.deadline;
}

// ---- In this process: the backend's code is linked into the program (a fuzz target).

class InProcessSession final : public Session {
 public:
  InProcessSession(const pdf_backend::Table& table, std::vector<std::uint8_t> bytes, std::string name)
      : table_(table), bytes_(std::move(bytes)), name_(std::move(name)) {}
  ~InProcessSession() override {
    if (document_ != nullptr) table_.close(document_);
  }

  bool open() {
    document_ = name_.empty() ? table_.open(bytes_.data(), bytes_.size(), false) : table_.openFile(name_.c_str());
    if (document_ == nullptr) return false;
    locked_ = table_.isLocked(document_);
    encrypted_ = table_.isEncrypted(document_);
    pageCount_ = locked_ ? 0 : table_.pageCount(document_);
    return true;
  }

  Status readStructure(const std::stop_token& stop, Deadline deadline, DocumentStructure& out) override {
    Watch watch{&stop, deadline};
    const pdf_backend::Hooks hooks = hooksFor(watch);
    const bool read = name_.empty() ? table_.readStructure(bytes_.data(), bytes_.size(), hooks, out)
                                    : table_.readStructureFile(name_.c_str(), hooks, out);
    return read ? Status::ok : Status::cancelled;
  }
  Status pageText(int index, const std::stop_token& stop, Deadline deadline, pdf_backend::PageText& out) override {
    Watch watch{&stop, deadline};
    return table_.pageText(document_, index, hooksFor(watch), out);
  }
  Status grayGrid(int index, const std::stop_token& stop, Deadline deadline, std::array<double, 72>& out) override {
    Watch watch{&stop, deadline};
    return table_.grayGrid(document_, index, hooksFor(watch), out);
  }
  Status render(int index, int boundsWidth, int boundsHeight, const std::stop_token& stop, Deadline deadline,
                pdf_backend::Picture& out) override {
    Watch watch{&stop, deadline};
    return table_.render(document_, index, boundsWidth, boundsHeight, hooksFor(watch), out);
  }

 private:
  static pdf_backend::Hooks hooksFor(Watch& watch) {
    pdf_backend::Hooks hooks = backendHooks(*watch.stop);
    hooks.cancelled = watchEnded;
    hooks.context = &watch;
    return hooks;
  }

  const pdf_backend::Table& table_;
  std::vector<std::uint8_t> bytes_;  // the content read whole, else empty
  std::string name_;                 // the file read where it lies, else empty
  pdf_backend::Document* document_ = nullptr;
};

// ---- In the worker process.

// The worker program, beside the programs (the build tree) or beside the backends (installed).
const std::filesystem::path& workerProgram() {
  static const std::filesystem::path found = [] {
    std::string tried;
    std::filesystem::path file = findHelperProgram(kWorkerProgram, tried);
    if (file.empty()) workerLog().error("The PDF reader's worker program is not installed (looked for " + tried + ")");
    return file;
  }();
  return found;
}

// Workers that have served a document to its end wait here for the next one, so that a comparison
// of many PDFs does not start a process (and load poppler, qpdf and Qt) for each. Never destroyed:
// at exit the program's end of each socket closes, and the workers end by themselves.
ChildProcessPool& workerPool() {
  static ChildProcessPool* const pool = new ChildProcessPool(4);
  return *pool;
}

// Rounded up: a worker that stops its own work when this time is over has passed the deadline by
// then, so that its answer "stopped" can be told apart from a failure by the deadline alone.
std::int64_t millisecondsLeft(Deadline deadline) {
  using namespace std::chrono;
  return std::max<std::int64_t>(0, ceil<milliseconds>(deadline - steady_clock::now()).count());
}

class WorkerSession final : public Session {
 public:
  // `fd` is the document (each worker that opens it gets its own copy): owned, and closed, when `owned`.
  WorkerSession(int fd, bool owned, std::uint64_t wholeLimit) : fd_(fd), owned_(owned), wholeLimit_(wholeLimit) {}
  ~WorkerSession() override {
    // A worker that answered every call is clean: it lets the document go and waits for the next.
    if (child_ && child_->running() && pdf_wire::sendFrame(child_->channel(), pdf_wire::kClose, {})) {
      workerPool().give(std::move(child_));
    }
    child_.reset();
    if (owned_) ::close(fd_);
  }

  enum class Start { opened, notPDF, failed, stopped };

  // Opens the document by `deadline` in a waiting worker, else in a new one. A waiting worker that
  // fails is replaced once (it may have been ended from outside while it waited).
  Start start(const std::stop_token& stop, Deadline deadline) {
    child_ = workerPool().take();
    if (child_) {
      const Start started = open(stop, deadline);
      if (started != Start::failed || stop.stop_requested() || std::chrono::steady_clock::now() >= deadline) {
        return started;
      }
    }
    if (!spawn(stop, deadline)) return stop.stop_requested() ? Start::stopped : Start::failed;
    return open(stop, deadline);
  }

  // A new worker, started by `deadline`.
  bool spawn(const std::stop_token& stop, Deadline deadline) {
    child_.reset();
    const std::filesystem::path& program = workerProgram();
    if (program.empty()) return false;
    std::string error;
    child_ = ChildProcess::start(program, {}, {}, error);
    if (!child_) {
      workerLog().error("The PDF reader's worker could not be started: " + error);
      return false;
    }
    std::vector<std::uint8_t> body;
    std::uint32_t kind = 0;
    if (!receive(stop, deadline, kind, body)) return false;
    WireReader hello(body);
    if (kind != pdf_wire::kHello || hello.u32() != pdf_wire::kProtocolVersion || !hello.ok()) {
      workerLog().error("The PDF reader's worker does not match this program: " + program.string());
      return fail(false);
    }
    return true;
  }

  Start open(const std::stop_token& stop, Deadline deadline) {
    WireWriter request;
    request.u64(wholeLimit_);
    request.i64(millisecondsLeft(deadline));
    std::vector<std::uint8_t> body;
    // Opening cannot be interrupted inside poppler: the worker is killed at the deadline itself.
    if (!call(pdf_wire::kOpen, request, pdf_wire::kOpened, stop, deadline, body, fd_)) {
      return stop.stop_requested() ? Start::stopped : Start::failed;
    }
    WireReader r(body);
    const bool opened = r.u8() != 0;
    const bool locked = r.u8() != 0;
    const bool encrypted = r.u8() != 0;
    const int pages = r.i32();
    if (!r.ok()) return fail(Start::failed);
    if (!opened) return Start::notPDF;  // the worker is clean: it may serve another document
    if (everOpened_ && (locked != locked_ || pages != pageCount_)) return fail(Start::failed);
    everOpened_ = true;
    locked_ = locked;
    encrypted_ = encrypted;
    pageCount_ = pages;
    return Start::opened;
  }

  Status readStructure(const std::stop_token& stop, Deadline deadline, DocumentStructure& out) override {
    WireWriter request;
    request.i64(millisecondsLeft(deadline));
    std::vector<std::uint8_t> body;
    // qpdf's reads poll the deadline but a damaged file's reconstruction does not.
    if (!ready(stop, deadline) || !call(pdf_wire::kStructure, request, pdf_wire::kStructureRead, stop, deadline, body)) {
      return Status::cancelled;
    }
    WireReader r(body);
    const bool read = r.u8() != 0;
    DocumentStructure structure = pdf_wire::readStructure(r);
    if (!r.ok() || !r.atEnd()) return fail(Status::cancelled);
    if (!read) return Status::cancelled;
    out = std::move(structure);
    return Status::ok;
  }

  Status pageText(int index, const std::stop_token& stop, Deadline deadline, pdf_backend::PageText& out) override {
    std::vector<std::uint8_t> body;
    if (!pageCall(pdf_wire::kPageText, index, {}, stop, deadline, pdf_wire::kPageTextRead, body)) return Status::cancelled;
    WireReader r(body);
    const std::uint8_t status = r.u8();
    pdf_backend::PageText page;
    page.text = r.text();
    page.width = r.f64();
    page.height = r.f64();
    if (!r.ok() || !r.atEnd() || status > 2) return fail(Status::cancelled);
    out = std::move(page);
    return static_cast<Status>(status);
  }

  Status grayGrid(int index, const std::stop_token& stop, Deadline deadline, std::array<double, 72>& out) override {
    std::vector<std::uint8_t> body;
    if (!pageCall(pdf_wire::kGrayGrid, index, {}, stop, deadline, pdf_wire::kGrayGridRead, body)) return Status::cancelled;
    WireReader r(body);
    const std::uint8_t status = r.u8();
    std::array<double, 72> grid;
    for (double& cell : grid) cell = std::clamp(r.f64(), 0.0, 1.0);  // NaN stays NaN: refused below
    const bool sane = std::all_of(grid.begin(), grid.end(), [](double c) { return c >= 0 && c <= 1; });
    if (!r.ok() || !r.atEnd() || status > 2 || !sane) return fail(Status::cancelled);
    out = grid;
    return static_cast<Status>(status);
  }

  Status render(int index, int boundsWidth, int boundsHeight, const std::stop_token& stop, Deadline deadline,
                pdf_backend::Picture& out) override {
    std::vector<std::uint8_t> body;
    if (!pageCall(pdf_wire::kRender, index, {boundsWidth, boundsHeight}, stop, deadline, pdf_wire::kRendered, body)) {
      return Status::cancelled;
    }
    WireReader r(body);
    const std::uint8_t status = r.u8();
    pdf_backend::Picture picture;
    picture.width = r.i32();
    picture.height = r.i32();
    picture.format = r.i32();
    picture.bytesPerLine = r.i64();
    picture.pixels = r.run();
    if (!r.ok() || !r.atEnd() || status > 2) return fail(Status::cancelled);
    out = std::move(picture);
    return static_cast<Status>(status);
  }

 private:
  template <class T>
  T fail(T outcome) {
    child_.reset();
    return outcome;
  }

  // A worker with the document open: the running one, or a new one started by `deadline`.
  bool ready(const std::stop_token& stop, Deadline deadline) {
    if (child_ && child_->running()) return true;
    return start(stop, deadline) == Start::opened;
  }

  bool pageCall(std::uint32_t kind, int index, std::initializer_list<int> bounds, const std::stop_token& stop,
                Deadline deadline, std::uint32_t answer, std::vector<std::uint8_t>& body) {
    if (stop.stop_requested() || !ready(stop, deadline)) return false;
    WireWriter request;
    request.i32(index);
    for (int b : bounds) request.i32(b);
    request.i64(millisecondsLeft(deadline));
    return call(kind, request, answer, stop, deadline + kWorkerGrace, body);
  }

  // Sends a request and waits for its answer, answering the worker's questions meanwhile. False,
  // with the worker killed, when `stop` is requested, `killAt` passes or the worker fails.
  bool call(std::uint32_t kind, const WireWriter& request, std::uint32_t answer, const std::stop_token& stop,
            Deadline killAt, std::vector<std::uint8_t>& body, int passed = -1) {
    if (!pdf_wire::sendFrame(child_->channel(), kind, request.bytes(), passed)) return fail(false);
    for (;;) {
      std::uint32_t got = 0;
      if (!receive(stop, killAt, got, body)) return false;
      if (got == answer) return true;
      if (got != pdf_wire::kDateQuestion) return fail(false);
      WireReader question(body);
      const std::string text = question.text();
      if (!question.ok()) return fail(false);
      const std::optional<std::string> shown = infoDateAsShown(text);
      WireWriter reply;
      reply.u8(shown.has_value());
      reply.text(shown.value_or(std::string()));
      if (!pdf_wire::sendFrame(child_->channel(), pdf_wire::kDateAnswer, reply.bytes())) return fail(false);
    }
  }

  // Reads one frame; false, with the worker killed, when it does not come whole in time.
  bool receive(const std::stop_token& stop, Deadline killAt, std::uint32_t& kind, std::vector<std::uint8_t>& body) {
    std::uint8_t head[12];
    if (!readExactly(stop, killAt, head, sizeof head)) return fail(false);
    std::uint64_t length = 0;
    std::memcpy(&kind, head, 4);
    std::memcpy(&length, head + 4, 8);
    if (length > pdf_wire::kMaximumBody) return fail(false);
    body.clear();
    // The body grows as it arrives, so that a length is never taken on trust.
    constexpr std::size_t kPiece = std::size_t{16} << 20;
    while (body.size() < length) {
      const std::size_t used = body.size();
      body.resize(used + static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, length - used)));
      if (!readExactly(stop, killAt, body.data() + used, body.size() - used)) return fail(false);
    }
    return true;
  }

  bool readExactly(const std::stop_token& stop, Deadline killAt, std::uint8_t* data, std::size_t size) {
    while (size > 0) {
      if (waitReadable(child_->channel(), killAt, stop) != WaitOutcome::ready) return false;
      const ssize_t n = ::read(child_->channel(), data, size);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return false;  // the worker has ended (crashed, or killed by its own alarm)
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  int fd_;
  bool owned_;
  std::uint64_t wholeLimit_;
  std::unique_ptr<ChildProcess> child_;  // null, or a worker with the document open
  bool everOpened_ = false;
};

std::unique_ptr<Session> openInWorker(int fd, bool owned, std::uint64_t wholeLimit, Deadline deadline,
                                      const std::stop_token& stop) {
  auto session = std::make_unique<WorkerSession>(fd, owned, wholeLimit);
  switch (session->start(stop, deadline)) {
    case WorkerSession::Start::opened: return session;
    case WorkerSession::Start::stopped: throw CancellationError();
    case WorkerSession::Start::notPDF: notReadable();
    case WorkerSession::Start::failed: break;
  }
  checkCancellation(stop);
  if (std::chrono::steady_clock::now() >= deadline) {
    workerLog().info("A PDF was not opened in the time a document may take to open");
    throw DrevalonError::unreadableItem(PDFReader::kOutOfTime);
  }
  notReadable();
}

bool linkedIn() { return drevalon_pdf_poppler_backend != nullptr; }

}  // namespace

std::unique_ptr<Session> Session::openBytes(std::span<const std::uint8_t> bytes, Deadline deadline,
                                            const std::stop_token& stop) {
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) notReadable();
  if (linkedIn()) {
    auto session = std::make_unique<InProcessSession>(backend(), std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
                                                      std::string());
    if (!session->open()) notReadable();
    return session;
  }
  checkCancellation(stop);
  // The worker reads the bytes from an anonymous file of their own.
  const int fd = ::memfd_create("drevalon-pdf", MFD_CLOEXEC);
  if (fd < 0) {
    workerLog().error(std::string("A PDF could not be handed to the worker: ") + std::strerror(errno));
    notReadable();
  }
  if (!pdf_wire::writeAll(fd, bytes.data(), bytes.size())) {
    const int error = errno;
    ::close(fd);
    workerLog().error(std::string("A PDF could not be handed to the worker: ") + std::strerror(error));
    notReadable();
  }
  return openInWorker(fd, true, std::numeric_limits<std::uint64_t>::max(), deadline, stop);
}

std::unique_ptr<Session> Session::openFile(int fd, std::uint64_t wholeLimit, Deadline deadline,
                                           const std::stop_token& stop) {
  if (linkedIn()) {
    std::vector<std::uint8_t> bytes;
    const bool whole = pdf_wire::readWholeFile(fd, wholeLimit, bytes);
    auto session = std::make_unique<InProcessSession>(backend(), std::move(bytes),
                                                      whole ? std::string() : "/proc/self/fd/" + std::to_string(fd));
    if (!session->open()) notReadable();
    return session;
  }
  checkCancellation(stop);
  return openInWorker(fd, false, wholeLimit, deadline, stop);
}

}  // namespace drevalon::pdf_internal

// drevalon-pdf-worker: the process in which the PDF module runs poppler and qpdf (pdf_session.h).
// Some of their work cannot be interrupted (a cross-reference rebuild, a pattern fill), so the
// module runs it here and ends this process when a read runs out of time or is cancelled; whatever
// poppler does, the module's own time limits hold.
//
// Started by the module only, with a local stream socket as standard input and output that carries
// requests and answers (pdf_wire.h). It holds one document at a time, whose descriptor comes with
// the request that opens it, serves one document after another, and ends when the socket closes. Every request carries the time it may take; an alarm well past that ends the
// process should the module be gone, so that no worker outlives its use.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pdf/internal/pdf_backend.h"
#include "pdf/internal/pdf_wire.h"

namespace {

using namespace drevalon;
using pdf_wire::WireReader;
using pdf_wire::WireWriter;

constexpr int kIn = 0;
constexpr int kOut = 1;
// How long past a request's own time the alarm waits before it ends the process.
constexpr unsigned kAlarmMargin = 10;

[[noreturn]] void quit() { ::_exit(0); }

// The descriptor that came with the last request, if any.
int receivedDescriptor = -1;

bool readAll(int fd, void* data, std::size_t size) {
  auto* p = static_cast<std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = pdf_wire::receive(fd, p, size, receivedDescriptor);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The next request; the process ends when the module has gone or sent something no module sends.
std::vector<std::uint8_t> nextFrame(std::uint32_t& kind) {
  std::uint8_t head[12];
  if (!readAll(kIn, head, sizeof head)) quit();
  std::uint64_t length = 0;
  std::memcpy(&kind, head, 4);
  std::memcpy(&length, head + 4, 8);
  if (length > pdf_wire::kMaximumBody) quit();
  std::vector<std::uint8_t> body(static_cast<std::size_t>(length));
  if (!readAll(kIn, body.data(), body.size())) quit();
  return body;
}

void answer(std::uint32_t kind, const WireWriter& w) {
  if (!pdf_wire::sendFrame(kOut, kind, w.bytes())) quit();
}

std::chrono::steady_clock::time_point deadline;

bool pastDeadline(void*) { return std::chrono::steady_clock::now() >= deadline; }

// Asks the module how the user sees an Info date (its locale and formats live there).
std::optional<std::string> askDate(const std::string& text) {
  WireWriter question;
  question.text(text);
  answer(pdf_wire::kDateQuestion, question);
  std::uint32_t kind = 0;
  const std::vector<std::uint8_t> body = nextFrame(kind);
  if (kind != pdf_wire::kDateAnswer) quit();
  WireReader r(body);
  const bool present = r.u8() != 0;
  std::string shown = r.text();
  if (!r.ok() || !present) return std::nullopt;
  return shown;
}

// Starts the time of one request: the hooks stop poppler's and qpdf's work when it is over.
pdf_backend::Hooks timedHooks(std::int64_t milliseconds) {
  if (milliseconds < 0) milliseconds = 0;
  deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  const std::int64_t seconds = milliseconds / 1000 + 1 + kAlarmMargin;
  ::alarm(static_cast<unsigned>(std::min<std::int64_t>(seconds, 1'000'000)));
  pdf_backend::Hooks hooks;
  hooks.cancelled = pastDeadline;
  hooks.infoDate = askDate;
  return hooks;
}

struct State {
  const pdf_backend::Table* table = nullptr;
  int fd = -1;                      // the document's descriptor
  std::vector<std::uint8_t> bytes;  // the document's content when it is read whole
  bool whole = false;
  pdf_backend::Document* document = nullptr;
  std::string name;                 // the document's file name, when it is read where it lies
};

void close(State& state) {
  if (state.document != nullptr) state.table->close(state.document);
  state.document = nullptr;
  state.bytes = {};
  state.whole = false;
  state.name.clear();
  if (state.fd >= 0) ::close(state.fd);
  state.fd = -1;
}

void open(State& state, WireReader& r, int fd) {
  close(state);
  state.fd = fd;
  const std::uint64_t wholeLimit = r.u64();
  timedHooks(r.i64());
  WireWriter w;
  if (fd >= 0 && r.ok()) {
    state.whole = pdf_wire::readWholeFile(fd, wholeLimit, state.bytes);
    state.name = "/proc/self/fd/" + std::to_string(fd);
    state.document = state.whole ? state.table->open(state.bytes.data(), state.bytes.size(), false)
                                 : state.table->openFile(state.name.c_str());
  }
  // A document locked by its user password has no pages to count.
  const bool locked = state.document != nullptr && state.table->isLocked(state.document);
  w.u8(state.document != nullptr);
  w.u8(locked);
  w.u8(state.document != nullptr && state.table->isEncrypted(state.document));
  w.i32(state.document != nullptr && !locked ? state.table->pageCount(state.document) : 0);
  answer(pdf_wire::kOpened, w);
}

void structure(State& state, WireReader& r) {
  const pdf_backend::Hooks hooks = timedHooks(r.i64());
  pdf_internal::DocumentStructure out;
  const bool read = state.whole ? state.table->readStructure(state.bytes.data(), state.bytes.size(), hooks, out)
                                : state.table->readStructureFile(state.name.c_str(), hooks, out);
  WireWriter w;
  w.u8(read);
  pdf_wire::writeStructure(w, out);
  answer(pdf_wire::kStructureRead, w);
}

void pageText(State& state, WireReader& r) {
  const int index = r.i32();
  const pdf_backend::Hooks hooks = timedHooks(r.i64());
  pdf_backend::PageText page;
  const pdf_backend::Status status = state.table->pageText(state.document, index, hooks, page);
  WireWriter w;
  w.u8(static_cast<std::uint8_t>(status));
  w.text(page.text);
  w.f64(page.width);
  w.f64(page.height);
  answer(pdf_wire::kPageTextRead, w);
}

void grayGrid(State& state, WireReader& r) {
  const int index = r.i32();
  const pdf_backend::Hooks hooks = timedHooks(r.i64());
  std::array<double, 72> grid;
  grid.fill(1.0);
  const pdf_backend::Status status = state.table->grayGrid(state.document, index, hooks, grid);
  WireWriter w;
  w.u8(static_cast<std::uint8_t>(status));
  for (double cell : grid) w.f64(cell);
  answer(pdf_wire::kGrayGridRead, w);
}

void render(State& state, WireReader& r) {
  const int index = r.i32();
  const int boundsWidth = r.i32();
  const int boundsHeight = r.i32();
  const pdf_backend::Hooks hooks = timedHooks(r.i64());
  pdf_backend::Picture picture;
  const pdf_backend::Status status =
      state.table->render(state.document, index, boundsWidth, boundsHeight, hooks, picture);
  WireWriter w;
  w.u8(static_cast<std::uint8_t>(status));
  w.i32(picture.width);
  w.i32(picture.height);
  w.i32(picture.format);
  w.i64(picture.bytesPerLine);
  w.run(picture.pixels.data(), picture.pixels.size());
  answer(pdf_wire::kRendered, w);
}

}  // namespace

int main() {
  // A module that has gone makes writes fail, not kill the process before its alarm could.
  std::signal(SIGPIPE, SIG_IGN);
  State state;
  state.table = drevalon_pdf_poppler_backend(pdf_backend::kInterfaceVersion);
  if (state.table == nullptr) return 1;
  {
    WireWriter hello;
    hello.u32(pdf_wire::kProtocolVersion);
    answer(pdf_wire::kHello, hello);
  }
  for (;;) {
    std::uint32_t kind = 0;
    const std::vector<std::uint8_t> body = nextFrame(kind);
    const int fd = receivedDescriptor;
    receivedDescriptor = -1;
    if (fd >= 0 && kind != pdf_wire::kOpen) quit();
    WireReader r(body);
    if (kind == pdf_wire::kClose) {
      close(state);
      continue;
    }
    // Requests about the document come after it has opened; anything else is no module's.
    if (kind != pdf_wire::kOpen && state.document == nullptr) quit();
    switch (kind) {
      case pdf_wire::kOpen: open(state, r, fd); break;
      case pdf_wire::kStructure: structure(state, r); break;
      case pdf_wire::kPageText: pageText(state, r); break;
      case pdf_wire::kGrayGrid: grayGrid(state, r); break;
      case pdf_wire::kRender: render(state, r); break;
      default: quit();
    }
    ::alarm(0);
  }
}

// One open PDF document, with every call into poppler and qpdf held to a deadline that holds
// whatever they do.
//
//   auto session = pdf_internal::Session::openBytes(bytes, deadline, stop);   // throws like PDFReader::read
//   pdf_backend::PageText text;
//   switch (session->pageText(0, stop, deadline, text)) { ... }               // ok, cancelled (stopped,
//                                                                             // out of time, or failed), missing
//
// Poppler polls its abort callback only between operators, and some of its work (rebuilding a
// damaged cross-reference table, filling a pattern, decoding a picture) never polls it. So the
// calls run in a worker process of our own, drevalon-pdf-worker (pdf_worker_main.cpp, found beside
// the backends): the worker stops its own work at the deadline where poppler lets it, and the
// session kills it (SIGKILL) when it has not answered by the deadline and a short grace, or at once
// when `stop` is requested. A killed or crashed worker makes that call `cancelled`; the next call
// starts a new worker, which opens the document again within that call's own deadline. Nothing but
// plain values crosses (pdf_wire.h), so the module never depends on the worker's memory being sane.
//
// A program that links the backend's code (a fuzz target) runs the calls in its own process, under
// poppler's abort callback only.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <stop_token>

#include "pdf/internal/pdf_backend.h"
#include "pdf/internal/pdf_qpdf_structure.h"

namespace drevalon::pdf_internal {

using Deadline = std::chrono::steady_clock::time_point;

class Session {
 public:
  virtual ~Session() = default;

  // The document in `bytes` (copied where the work runs; the caller's bytes need not outlive the
  // session). Throws DrevalonError::unreadableItem(PDFReader::kUnreadable) when it is no PDF or the
  // worker cannot be had, (PDFReader::kOutOfTime) when it has not opened by `deadline`;
  // CancellationError when `stop` is requested first.
  static std::unique_ptr<Session> openBytes(std::span<const std::uint8_t> bytes, Deadline deadline,
                                            const std::stop_token& stop);
  // The regular file open on `fd` (kept open by the caller while the session lives), read whole
  // when it holds at most `wholeLimit` bytes and else where it lies.
  static std::unique_ptr<Session> openFile(int fd, std::uint64_t wholeLimit, Deadline deadline,
                                           const std::stop_token& stop);

  bool isLocked() const { return locked_; }
  bool isEncrypted() const { return encrypted_; }
  int pageCount() const { return pageCount_; }

  // `cancelled` when stopped, out of time or failed (tell them apart by `stop`); `missing` for a
  // page that cannot be had.
  virtual pdf_backend::Status readStructure(const std::stop_token& stop, Deadline deadline, DocumentStructure& out) = 0;
  virtual pdf_backend::Status pageText(int index, const std::stop_token& stop, Deadline deadline,
                                       pdf_backend::PageText& out) = 0;
  virtual pdf_backend::Status grayGrid(int index, const std::stop_token& stop, Deadline deadline,
                                       std::array<double, 72>& out) = 0;
  virtual pdf_backend::Status render(int index, int boundsWidth, int boundsHeight, const std::stop_token& stop,
                                     Deadline deadline, pdf_backend::Picture& out) = 0;

 protected:
  bool locked_ = false;
  bool encrypted_ = false;
  int pageCount_ = 0;
};

// The time a worker has to answer after a call's deadline before it is killed: it stops its own
// work at the deadline wherever poppler lets it, and is then kept for the next call.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::chrono::milliseconds kWorkerGrace{10'000};
#else
inline constexpr std::chrono::milliseconds kWorkerGrace{500};
#endif

// The worker program's file name, beside the backends.
inline constexpr const char* kWorkerProgram = "drevalon-pdf-worker";

}  // namespace drevalon::pdf_internal

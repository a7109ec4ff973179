// The messages between the PDF module and its worker process (drevalon-pdf-worker, see
// pdf_session.h). Both ends are built together from this header, so the encoding is the machine's
// own: plain numbers, texts and byte runs, never a pointer. Each message is a frame: its kind (4
// bytes), the length of its body (8 bytes) and the body.
//
//   WireWriter w;  w.u32(7); w.text("x");  sendFrame(fd, kind, w.bytes());
//   WireReader r(body);  std::uint32_t n = r.u32();  if (!r.ok()) { /* short or damaged */ }
//
// A reader never reads past its body: a short or damaged body makes `ok()` false and every
// further value zero or empty, so that a worker that went wrong cannot make the module misread
// memory. Compiled as C++17 too (the worker's sources sit with the backend's).
#pragma once

#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "pdf/internal/pdf_qpdf_structure.h"

namespace drevalon::pdf_wire {

// The worker answers only a module built with it; the version is its first answer.
inline constexpr std::uint32_t kProtocolVersion = 1;
// The largest frame body either end accepts: a page's text or a drawn page never comes near it.
inline constexpr std::uint64_t kMaximumBody = std::uint64_t{1} << 31;

enum Kind : std::uint32_t {
  // module -> worker
  kOpen = 1,       // u64 largest size read whole, i64 milliseconds; the document's descriptor comes along
  kClose = 7,      // no answer: the document is let go, the worker waits for the next
  kStructure = 2,  // i64 milliseconds the read may take
  kPageText = 3,   // i32 index, i64 milliseconds
  kGrayGrid = 4,   // i32 index, i64 milliseconds
  kRender = 5,     // i32 index, i32 bounds width, i32 bounds height, i64 milliseconds
  kDateAnswer = 6, // u8 present, text
  // worker -> module
  kHello = 101,       // u32 protocol version
  kOpened = 102,      // u8 opened, u8 locked, u8 encrypted, i32 page count
  kStructureRead = 103,  // u8 read (false: stopped), the structure
  kPageTextRead = 104,   // u8 status, text, f64 width, f64 height
  kGrayGridRead = 105,   // u8 status, 72 f64
  kRendered = 106,       // u8 status, i32 width, i32 height, i32 format, i64 bytes per line, bytes
  kDateQuestion = 107,   // text: an Info date to show as the user sees dates
};

class WireWriter {
 public:
  void u8(std::uint8_t v) { raw(&v, 1); }
  void u32(std::uint32_t v) { raw(&v, sizeof v); }
  void i32(std::int32_t v) { raw(&v, sizeof v); }
  void u64(std::uint64_t v) { raw(&v, sizeof v); }
  void i64(std::int64_t v) { raw(&v, sizeof v); }
  void f64(double v) { raw(&v, sizeof v); }
  void text(const std::string& s) {
    u64(s.size());
    raw(s.data(), s.size());
  }
  void run(const std::uint8_t* data, std::size_t size) {
    u64(size);
    raw(data, size);
  }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  void raw(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    bytes_.insert(bytes_.end(), b, b + n);
  }
  std::vector<std::uint8_t> bytes_;
};

class WireReader {
 public:
  WireReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  explicit WireReader(const std::vector<std::uint8_t>& body) : WireReader(body.data(), body.size()) {}

  bool ok() const { return ok_; }
  bool atEnd() const { return used_ == size_; }
  std::uint8_t u8() { return value<std::uint8_t>(); }
  std::uint32_t u32() { return value<std::uint32_t>(); }
  std::int32_t i32() { return value<std::int32_t>(); }
  std::uint64_t u64() { return value<std::uint64_t>(); }
  std::int64_t i64() { return value<std::int64_t>(); }
  double f64() { return value<double>(); }
  std::string text() {
    const std::uint64_t n = u64();
    if (!ok_ || n > size_ - used_) return fail<std::string>();
    std::string s(reinterpret_cast<const char*>(data_ + used_), static_cast<std::size_t>(n));
    used_ += static_cast<std::size_t>(n);
    return s;
  }
  std::vector<std::uint8_t> run() {
    const std::uint64_t n = u64();
    if (!ok_ || n > size_ - used_) return fail<std::vector<std::uint8_t>>();
    std::vector<std::uint8_t> v(data_ + used_, data_ + used_ + n);
    used_ += static_cast<std::size_t>(n);
    return v;
  }
  // A count of items each at least `itemBytes` long; a count the body cannot hold fails.
  std::uint64_t count(std::size_t itemBytes) {
    const std::uint64_t n = u64();
    if (!ok_ || (itemBytes > 0 && n > (size_ - used_) / itemBytes)) return fail<std::uint64_t>();
    return n;
  }

 private:
  template <class T>
  T value() {
    if (!ok_ || sizeof(T) > size_ - used_) return fail<T>();
    T v;
    std::memcpy(&v, data_ + used_, sizeof v);
    used_ += sizeof v;
    return v;
  }
  template <class T>
  T fail() {
    ok_ = false;
    used_ = size_;
    return T{};
  }
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t used_ = 0;
  bool ok_ = true;
};

// Writes all of `size` bytes; false when the other end has gone.
inline bool writeAll(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    // A socket is written without SIGPIPE: a peer that has gone is an error to report.
    ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == ENOTSOCK) n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// With `passed` (a descriptor, on a socket only), the receiver gets its own copy of that descriptor.
inline bool sendFrame(int fd, std::uint32_t kind, const std::vector<std::uint8_t>& body, int passed = -1) {
  std::uint8_t head[12];
  const std::uint64_t length = body.size();
  std::memcpy(head, &kind, 4);
  std::memcpy(head + 4, &length, 8);
  std::size_t sent = 0;
  if (passed >= 0) {
    // The descriptor travels with the first byte of the frame.
    iovec part{head, sizeof head};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &passed, sizeof(int));
    ssize_t n;
    do {
      n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    sent = static_cast<std::size_t>(n);
  }
  return writeAll(fd, head + sent, sizeof head - sent) && writeAll(fd, body.data(), body.size());
}

// Reads what is there, up to `size` bytes, like read(2); a descriptor that came along is kept in
// `passed` (close-on-exec), one that finds `passed` taken is closed.
inline ssize_t receive(int fd, void* data, std::size_t size, int& passed) {
  iovec part{data, size};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)] = {};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  const ssize_t n = ::recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
  if (n < 0 && errno == ENOTSOCK) return ::read(fd, data, size);
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int got;
      std::memcpy(&got, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
      if (passed < 0) {
        passed = got;
      } else {
        ::close(got);
      }
    }
  }
  return n;
}

// The content of the regular file open on `fd` when it holds at most `limit` bytes, by plain reads
// (a file that shrinks meanwhile gives the bytes that were there); false, with nothing kept, when
// it holds more or grows past the limit meanwhile.
inline bool readWholeFile(int fd, std::uint64_t limit, std::vector<std::uint8_t>& bytes) {
  struct stat info {};
  bytes.clear();
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (static_cast<std::uint64_t>(info.st_size) > limit) return false;
  bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
  std::size_t used = 0;
  while (used < bytes.size()) {
    const ssize_t got = ::pread(fd, bytes.data() + used, bytes.size() - used, static_cast<off_t>(used));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    used += static_cast<std::size_t>(got);
  }
  if (used > limit) {
    bytes = {};
    return false;
  }
  bytes.resize(used);
  return true;
}

// What running one page would take, field by field. A field added to PageWork must be added here:
// the size check below fails the build until it is.
inline void writePageWork(WireWriter& w, const pdf_internal::PageWork& work) {
  static_assert(sizeof(pdf_internal::PageWork) == 16, "every field of PageWork crosses to the module");
  w.u8(work.overBudget);
  w.u8(work.drawingOverBudget);
  w.u8(work.paints);
  w.u8(work.showsText);
  w.u64(work.cost);
}

inline pdf_internal::PageWork readPageWork(WireReader& r) {
  pdf_internal::PageWork work;
  work.overBudget = r.u8() != 0;
  work.drawingOverBudget = r.u8() != 0;
  work.paints = r.u8() != 0;
  work.showsText = r.u8() != 0;
  work.cost = r.u64();
  return work;
}

inline void writeOptional(WireWriter& w, const std::optional<double>& v) {
  w.u8(v.has_value());
  w.f64(v.value_or(0));
}

inline std::optional<double> readOptional(WireReader& r) {
  const bool present = r.u8() != 0;
  const double v = r.f64();
  if (!present) return std::nullopt;
  return v;
}

inline void writeStructure(WireWriter& w, const pdf_internal::DocumentStructure& s) {
  w.u8(s.available);
  w.u64(s.pages.size());
  for (const pdf_internal::PageStructure& page : s.pages) {
    writeOptional(w, page.width);
    writeOptional(w, page.height);
    w.u64(page.annotations.size());
    for (const std::string& a : page.annotations) w.text(a);
    w.i64(page.imageCount);
    w.u8(page.work.has_value());
    if (page.work) writePageWork(w, *page.work);
  }
  w.u64(s.attributes.size());
  for (const auto& [key, value] : s.attributes) {
    w.text(key);
    w.text(value);
  }
}

inline pdf_internal::DocumentStructure readStructure(WireReader& r) {
  pdf_internal::DocumentStructure s;
  s.available = r.u8() != 0;
  // Each page takes at least 36 bytes, each text 8: counts are checked against the body's length.
  const std::uint64_t pages = r.count(36);
  s.pages.reserve(static_cast<std::size_t>(pages));
  for (std::uint64_t i = 0; i < pages && r.ok(); ++i) {
    pdf_internal::PageStructure page;
    page.width = readOptional(r);
    page.height = readOptional(r);
    const std::uint64_t annotations = r.count(8);
    for (std::uint64_t j = 0; j < annotations && r.ok(); ++j) page.annotations.push_back(r.text());
    page.imageCount = r.i64();
    if (r.u8() != 0) page.work = readPageWork(r);
    s.pages.push_back(std::move(page));
  }
  const std::uint64_t attributes = r.count(16);
  for (std::uint64_t i = 0; i < attributes && r.ok(); ++i) {
    std::string key = r.text();
    s.attributes[std::move(key)] = r.text();
  }
  return s;
}

}  // namespace drevalon::pdf_wire

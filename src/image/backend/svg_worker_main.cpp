// drevalon-svg-worker: draws SVG drawings with librsvg (over cairo) for the image module, in a
// process of its own, because librsvg cannot stop a drawing once it has begun: the module kills
// this process when the drawing's time is over or the comparison is cancelled
// (image/internal/svg_drawing.h).
//
// Its standard input and output are one socket to the module. Each request is a drawing already
// made self-contained by the module (no reference to anything outside it): its length in bytes and
// the time it may take in milliseconds, 8 bytes each in the machine's byte order, then its bytes.
// An alarm a little past that time ends the worker by itself: when the module has gone (killed,
// crashed) nobody is left to kill it, and a drawing may take hours. Each answer is three 32-bit
// numbers (status, width, height) and, when the status is 0, width x height pixels of bytes R, G, B,
// A with premultiplied alpha, row after row. The worker serves requests until its input ends.
//
// The drawing is read from memory with no base address, so a reference to another file or to a
// network address cannot be resolved: librsvg refuses it and draws nothing for it. librsvg's own
// limits stay in force.
#include <fcntl.h>
#include <unistd.h>

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// An SVG is drawn at the size its root element gives (width and height, else the view box), scaled
// down to fit this many pixels when it asks for more: it has no pixels of its own, and its nominal
// size says nothing about the work of drawing it.
constexpr double kMaximumPixels = 4096.0 * 4096.0;

constexpr std::uint32_t kDrawn = 0;
constexpr std::uint32_t kNotDrawable = 1;

// How long past a drawing's own time the alarm waits before it ends the process: the module kills
// the worker at that time, and the alarm is only for a worker left alone.
constexpr std::uint64_t kAlarmMarginSeconds = 10;

bool readAll(int fd, void* into, std::size_t size) {
  auto* at = static_cast<std::uint8_t*>(into);
  while (size > 0) {
    const ssize_t got = ::read(fd, at, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    at += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

bool writeAll(int fd, const void* from, std::size_t size) {
  const auto* at = static_cast<const std::uint8_t*>(from);
  while (size > 0) {
    const ssize_t put = ::write(fd, at, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    at += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

bool answer(std::uint32_t status, std::uint32_t width, std::uint32_t height) {
  const std::uint32_t header[3] = {status, width, height};
  return writeAll(STDOUT_FILENO, header, sizeof header);
}

// The size the drawing asks for, in pixels: its root's width and height where both are absolute
// lengths, else its view box. False when it gives neither.
bool intrinsicSize(RsvgHandle* handle, double& width, double& height) {
  if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height)) return true;
  gboolean hasWidth = FALSE, hasHeight = FALSE, hasViewBox = FALSE;
  RsvgLength w, h;
  RsvgRectangle viewBox;
  rsvg_handle_get_intrinsic_dimensions(handle, &hasWidth, &w, &hasHeight, &h, &hasViewBox, &viewBox);
  if (!hasViewBox) return false;
  width = viewBox.width;
  height = viewBox.height;
  return true;
}

// Draws one drawing and sends the answer; false when the module can no longer be answered.
bool draw(const std::vector<std::uint8_t>& document) {
  GInputStream* stream = g_memory_input_stream_new_from_data(document.data(), static_cast<gssize>(document.size()), nullptr);
  GError* error = nullptr;
  // No base file: nothing the drawing names outside itself can be reached.
  RsvgHandle* handle = rsvg_handle_new_from_stream_sync(stream, nullptr, RSVG_HANDLE_FLAGS_NONE, nullptr, &error);
  g_object_unref(stream);
  if (handle == nullptr) {
    g_clear_error(&error);
    return answer(kNotDrawable, 0, 0);
  }
  rsvg_handle_set_dpi(handle, 96);
  double width = 0, height = 0;
  if (!intrinsicSize(handle, width, height) || !(width >= 0.5 && height >= 0.5) || width > 1e9 || height > 1e9) {
    g_object_unref(handle);
    return answer(kNotDrawable, 0, 0);
  }
  const double area = width * height;
  if (area > kMaximumPixels) {
    const double scale = std::sqrt(kMaximumPixels / area);
    width *= scale;
    height *= scale;
  }
  const int columns = std::max(1, static_cast<int>(std::lround(width)));
  const int rows = std::max(1, static_cast<int>(std::lround(height)));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, columns, rows);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    g_object_unref(handle);
    return answer(kNotDrawable, 0, 0);
  }
  cairo_t* context = cairo_create(surface);
  const RsvgRectangle viewport{0, 0, static_cast<double>(columns), static_cast<double>(rows)};
  // A drawing librsvg stops part-way (an element past its limits) keeps what was drawn, as a
  // browser shows it.
  if (!rsvg_handle_render_document(handle, context, &viewport, &error)) g_clear_error(&error);
  cairo_destroy(context);
  g_object_unref(handle);
  cairo_surface_flush(surface);

  bool sent = answer(kDrawn, static_cast<std::uint32_t>(columns), static_cast<std::uint32_t>(rows));
  // cairo's pixels are 32-bit words A, R, G, B (premultiplied) in the machine's byte order; the
  // module's are the bytes R, G, B, A.
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(columns) * 4);
  for (int y = 0; sent && y < rows; ++y) {
    const unsigned char* in = data + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < columns; ++x) {
      std::uint32_t word;
      std::memcpy(&word, in + 4 * static_cast<std::ptrdiff_t>(x), 4);
      std::uint8_t* out = row.data() + 4 * static_cast<std::ptrdiff_t>(x);
      out[0] = static_cast<std::uint8_t>(word >> 16);
      out[1] = static_cast<std::uint8_t>(word >> 8);
      out[2] = static_cast<std::uint8_t>(word);
      out[3] = static_cast<std::uint8_t>(word >> 24);
    }
    sent = writeAll(STDOUT_FILENO, row.data(), row.size());
  }
  cairo_surface_destroy(surface);
  return sent;
}

}  // namespace

int main() {
  // What librsvg and its libraries warn about (a malformed element, a missing font) is not the
  // user's business on the terminal; a sanitized build keeps its reports.
#if !defined(__SANITIZE_ADDRESS__)
  if (const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC); quiet >= 0) {
    ::dup2(quiet, STDERR_FILENO);
    ::close(quiet);
  }
#endif
  for (;;) {
    std::uint64_t size = 0;
    if (!readAll(STDIN_FILENO, &size, sizeof size)) return 0;  // the module has let go
    // The module sends at most what it read from one file; a length past any such file is a broken channel.
    if (size > (std::uint64_t{1} << 40)) return 1;
    std::uint64_t milliseconds = 0;
    if (!readAll(STDIN_FILENO, &milliseconds, sizeof milliseconds)) return 1;
    std::vector<std::uint8_t> document(static_cast<std::size_t>(size));
    if (!readAll(STDIN_FILENO, document.data(), document.size())) return 1;
    // SIGALRM's default action ends the process.
    ::alarm(static_cast<unsigned>(std::min<std::uint64_t>(milliseconds / 1000 + 1 + kAlarmMarginSeconds, 1'000'000)));
    if (!draw(document)) return 1;
    ::alarm(0);
  }
}

// drevalon-svg-worker: draws SVG drawings with librsvg (over cairo) for the image module, in a
// process of its own, because librsvg cannot stop a drawing once it has begun: the module kills
// this process when the comparison is cancelled, or when the drawing's time in all is over
// (image/internal/svg_drawing.h).
//
// Its standard input and output are one socket to the module; the requests and answers are
// described in image/internal/svg_worker_protocol.h. The worker serves requests until its input
// ends. Each drawing is held to three limits, all enforced here:
//   - its processor time, counted on the process's own clock (all of librsvg's threads together),
//     so that a busy machine, or a worker stopped a while, does not end a drawing that would have
//     been drawn: past it the worker answers `outOfTime` and ends;
//   - its time in all, by an alarm a little past the time the module kills the worker at: when the
//     module has gone (killed, crashed) nobody is left to kill it, and a drawing may take hours;
//   - its memory: the process's data (heap and private writable mappings, RLIMIT_DATA) may grow by
//     the drawing's bound over what it held when the request came. Every allocation of the process goes
//     through this file's allocation functions, which note a refusal; a drawing during which one
//     was refused is answered `outOfMemory`, whether librsvg then stopped, left out what it could
//     not hold (a picture it could not decode), or aborted.
// A drawing librsvg stops part-way is answered `notDrawnWhole`: what was drawn is not the drawing.
// So is a drawing for which librsvg asked for a picture loader that did not give a picture back
// whole, or one whose side is past what cairo draws (`pictureNotDrawn`): librsvg leaves such a
// picture out without a word.
//
// The drawing is read from memory with no base address, so a reference to another file or to a
// network address cannot be resolved: librsvg refuses it and draws nothing for it. librsvg's limits
// on the XML (an attribute's length, the depth of elements) are lifted: the memory bound holds
// instead. Its limits on references and nesting stay in force.
#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "image/internal/svg_worker_protocol.h"

#if defined(__SANITIZE_ADDRESS__)
extern "C" void __sanitizer_purge_allocator();
#endif

// ---- Allocations -------------------------------------------------------------------------------
//
// The program's own definitions of the C library's allocation functions take the place of the C
// library's for every library it loads (librsvg's Rust code, GLib, cairo, pixman, gdk-pixbuf all
// allocate through them). Each hands the request on to the real allocator and notes when it is
// refused, which the C library's allocator does not tell anyone else. Under AddressSanitizer the
// real allocator is the sanitizer's (GCC's runtime names it __interceptor_*), told to refuse
// rather than to end the process (__asan_default_options below).

namespace {
std::atomic<bool> allocationRefused{false};
}  // namespace

#if defined(__SANITIZE_ADDRESS__) && defined(__clang__)
#define DREVALON_WATCH_ALLOCATIONS 0  // clang's runtime names its allocator otherwise; not watched
#else
#define DREVALON_WATCH_ALLOCATIONS 1
#endif

#if DREVALON_WATCH_ALLOCATIONS
#if defined(__SANITIZE_ADDRESS__)
#define DREVALON_REAL(name) __interceptor_##name
#define DREVALON_REAL_MEMALIGN __interceptor_memalign
#else
#define DREVALON_REAL(name) __libc_##name
#define DREVALON_REAL_MEMALIGN __libc_memalign
#endif

extern "C" {
void* DREVALON_REAL(malloc)(std::size_t size);
void* DREVALON_REAL(calloc)(std::size_t count, std::size_t size);
void* DREVALON_REAL(realloc)(void* pointer, std::size_t size);
void* DREVALON_REAL_MEMALIGN(std::size_t alignment, std::size_t size);
void* DREVALON_REAL(valloc)(std::size_t size);
void* DREVALON_REAL(pvalloc)(std::size_t size);

#if defined(__SANITIZE_ADDRESS__)
// A refused allocation returns null, as the C library's does, instead of ending the process.
const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif
}

namespace {
void* noted(void* allocated, bool asked) {
  if (allocated == nullptr && asked) allocationRefused.store(true, std::memory_order_relaxed);
  return allocated;
}
}  // namespace

extern "C" {
void* malloc(std::size_t size) noexcept { return noted(DREVALON_REAL(malloc)(size), size != 0); }
void* calloc(std::size_t count, std::size_t size) noexcept {
  return noted(DREVALON_REAL(calloc)(count, size), count != 0 && size != 0);
}
void* realloc(void* pointer, std::size_t size) noexcept { return noted(DREVALON_REAL(realloc)(pointer, size), size != 0); }
void* reallocarray(void* pointer, std::size_t count, std::size_t size) noexcept {
  std::size_t bytes = 0;
  if (__builtin_mul_overflow(count, size, &bytes)) {
    errno = ENOMEM;
    return noted(nullptr, true);
  }
  return realloc(pointer, bytes);
}
void* memalign(std::size_t alignment, std::size_t size) noexcept {
  return noted(DREVALON_REAL_MEMALIGN(alignment, size), size != 0);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
  if (alignment == 0 || (alignment & (alignment - 1)) != 0) {
    errno = EINVAL;
    return nullptr;
  }
  return memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept {
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* allocated = memalign(alignment, size);
  if (allocated == nullptr && size != 0) return ENOMEM;
  *out = allocated;
  return 0;
}
void* valloc(std::size_t size) noexcept { return noted(DREVALON_REAL(valloc)(size), size != 0); }
void* pvalloc(std::size_t size) noexcept { return noted(DREVALON_REAL(pvalloc)(size), true); }
}
#endif

namespace {

namespace protocol = drevalon::image_internal::svg_worker;

// How long past a drawing's time in all the alarm waits before it ends the process: the module kills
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

// Safe in a signal handler: write is.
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

bool answer(std::uint32_t status, std::uint32_t width = 0, std::uint32_t height = 0) {
  const protocol::AnswerHeader header{status, width, height};
  return writeAll(STDOUT_FILENO, &header, sizeof header);
}

// ---- The drawing's end -------------------------------------------------------------------------
//
// While a drawing is under way, either the drawing answers (it is over) or a signal does (its
// processor time is over, or the process aborts after an allocation was refused), never both: the
// one that takes `state` from drawing to answered answers; a signal that comes too late does
// nothing, and a drawing that comes too late waits for the signal's handler to end the process.

enum State : int { idle, drawing, answered };
std::atomic<int> state{idle};
static_assert(std::atomic<int>::is_always_lock_free, "taken in signal handlers");

bool takeTheAnswer() {
  int expected = drawing;
  return state.compare_exchange_strong(expected, answered);
}

// The drawing has taken its processor time (SIGXCPU, from the timer below).
void onProcessorTimeOver(int) {
  if (!takeTheAnswer()) return;
  answer(protocol::outOfTime);
  ::_exit(0);
}

// librsvg's Rust code aborts when an allocation is refused, and GLib stops at a breakpoint: after a
// refusal the drawing needed more memory than it may take. Any other crash keeps its default
// action, and the module sees the worker end without an answer.
void onCrash(int signal) {
  if (allocationRefused.load(std::memory_order_relaxed) && takeTheAnswer()) {
    answer(protocol::outOfMemory);
    ::_exit(0);
  }
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void handle(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(signal, &action, nullptr);
}

// ---- Inline pictures ------------------------------------------------------------------------------
//
// librsvg reads each inline picture it draws through a gdk-pixbuf loader and, when the loader cannot
// be had for its type, refuses a write (a PNG whose data fails its check, a GIF of no size), or
// refuses it at its close (a GIF without its trailer), or when cairo cannot hold it, draws the rest
// without it and without an error; after a refused write it does not even close the loader. So the
// worker does not trust any one call: the program's own loader functions take the place of
// gdk-pixbuf's for librsvg, as the allocation functions do, and note every loader asked for and
// every one that came back whole (closed, with a picture whose sides cairo draws, every row of
// which the loader said it decoded: a picture whose data stops decoding part of the way is given
// back at its size all the same). A drawing for which one was asked and did not come back whole is
// answered `pictureNotDrawn`.

struct Loader {
  const void* loader;
  bool whole;
  std::vector<bool> rows;  // the picture's rows the loader said it has decoded
};
std::mutex loadersMutex;
std::vector<Loader> loaders;  // this drawing's
bool loaderRefused = false;   // a loader asked for was not given

Loader* latest(const void* loader) {
  // The latest loader at that address is this one: an earlier one there has been let go.
  for (auto it = loaders.rbegin(); it != loaders.rend(); ++it) {
    if (it->loader == loader) return &*it;
  }
  return nullptr;
}

// A loader's word that it has decoded an area of its picture: a picture cut short, or whose data
// stops decoding part of the way, is given back at its size, the rest of its rows never decoded.
void onAreaDecoded(GdkPixbufLoader* loader, gint, gint y, gint, gint height, gpointer) {
  GdkPixbuf* picture = gdk_pixbuf_loader_get_pixbuf(loader);
  if (picture == nullptr) return;
  const int rows = gdk_pixbuf_get_height(picture);
  const std::lock_guard<std::mutex> lock(loadersMutex);
  Loader* record = latest(loader);
  if (record == nullptr) return;
  if (record->rows.size() != static_cast<std::size_t>(std::max(rows, 0))) record->rows.assign(static_cast<std::size_t>(std::max(rows, 0)), false);
  for (int row = std::max(y, 0); row < std::min(rows, y + std::max(height, 0)); ++row) record->rows[static_cast<std::size_t>(row)] = true;
}

// Notes a loader asked for (none when it was not given), and returns it.
GdkPixbufLoader* asked(GdkPixbufLoader* loader) {
  if (loader != nullptr) g_signal_connect(loader, "area-updated", G_CALLBACK(onAreaDecoded), nullptr);
  const std::lock_guard<std::mutex> lock(loadersMutex);
  if (loader == nullptr) loaderRefused = true;
  else loaders.push_back({loader, false, {}});
  return loader;
}

template <class Function>
Function real(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// Whether a loader was asked for during this drawing that did not come back whole; forgets them.
bool picturesLeftOut() {
  const std::lock_guard<std::mutex> lock(loadersMutex);
  const bool out = loaderRefused || std::any_of(loaders.begin(), loaders.end(), [](const Loader& l) { return !l.whole; });
  loaders.clear();
  loaders.shrink_to_fit();
  loaderRefused = false;
  return out;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) GdkPixbufLoader* gdk_pixbuf_loader_new() {
  static const auto make = real<GdkPixbufLoader* (*)()>("gdk_pixbuf_loader_new");
  return asked(make != nullptr ? make() : nullptr);
}

extern "C" __attribute__((visibility("default"))) GdkPixbufLoader* gdk_pixbuf_loader_new_with_type(const char* type, GError** error) {
  static const auto make = real<GdkPixbufLoader* (*)(const char*, GError**)>("gdk_pixbuf_loader_new_with_type");
  return asked(make != nullptr ? make(type, error) : nullptr);
}

extern "C" __attribute__((visibility("default"))) GdkPixbufLoader* gdk_pixbuf_loader_new_with_mime_type(const char* type,
                                                                                                      GError** error) {
  static const auto make = real<GdkPixbufLoader* (*)(const char*, GError**)>("gdk_pixbuf_loader_new_with_mime_type");
  return asked(make != nullptr ? make(type, error) : nullptr);
}

extern "C" __attribute__((visibility("default"))) gboolean gdk_pixbuf_loader_close(GdkPixbufLoader* loader, GError** error) {
  static const auto close = real<gboolean (*)(GdkPixbufLoader*, GError**)>("gdk_pixbuf_loader_close");
  const gboolean closed = close != nullptr && close(loader, error);
  GdkPixbuf* picture = closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (picture != nullptr && gdk_pixbuf_get_width(picture) <= protocol::kLargestPictureSide &&
      gdk_pixbuf_get_height(picture) <= protocol::kLargestPictureSide) {
    const std::lock_guard<std::mutex> lock(loadersMutex);
    if (Loader* record = latest(loader)) {
      // The GIF loader says only which area of its screen each frame took (a frame may take a
      // corner of it), and refuses a GIF cut short at its close.
      GdkPixbufFormat* format = gdk_pixbuf_loader_get_format(loader);
      gchar* name = format != nullptr ? gdk_pixbuf_format_get_name(format) : nullptr;
      const bool framed = name != nullptr && std::strcmp(name, "gif") == 0;
      g_free(name);
      record->whole = framed || (record->rows.size() == static_cast<std::size_t>(gdk_pixbuf_get_height(picture)) &&
                                 std::all_of(record->rows.begin(), record->rows.end(), [](bool decoded) { return decoded; }));
    }
  }
  return closed;
}

namespace {

// The timer that counts the process's processor time (all its threads) and raises SIGXCPU.
timer_t processorTimer;
bool haveProcessorTimer = false;

void setProcessorTimer(std::uint64_t milliseconds) {
  if (!haveProcessorTimer) return;
  itimerspec value{};
  // A zero value would disarm the timer: no time at all is one nanosecond.
  const std::uint64_t nanoseconds = std::max<std::uint64_t>(1, std::min<std::uint64_t>(milliseconds, 1ULL << 40) * 1'000'000);
  value.it_value.tv_sec = static_cast<time_t>(nanoseconds / 1'000'000'000);
  value.it_value.tv_nsec = static_cast<long>(nanoseconds % 1'000'000'000);
  ::timer_settime(processorTimer, 0, &value, nullptr);
}

void stopProcessorTimer() {
  if (!haveProcessorTimer) return;
  const itimerspec none{};
  ::timer_settime(processorTimer, 0, &none, nullptr);
}

// ---- Memory --------------------------------------------------------------------------------------

// The process's data now, in bytes (VmData: its heap and private writable mappings, what
// RLIMIT_DATA bounds); none when it cannot be read.
bool dataNow(std::uint64_t& bytes) {
  std::FILE* status = std::fopen("/proc/self/status", "re");
  if (status == nullptr) return false;
  char line[256];
  bool found = false;
  while (!found && std::fgets(line, sizeof line, status) != nullptr) {
    unsigned long long kilobytes = 0;
    if (std::sscanf(line, "VmData: %llu kB", &kilobytes) == 1) {
      bytes = static_cast<std::uint64_t>(kilobytes) * 1024;
      found = true;
    }
  }
  std::fclose(status);
  return found;
}

// Lets the process's data grow by `bytes` from what it holds now: the bound is counted above it, so
// that what the worker holds between drawings (the libraries' caches; under AddressSanitizer,
// terabytes of shadow reserved) is not the drawing's. When the data cannot be read, the drawing is
// not bounded.
void boundMemory(std::uint64_t bytes) {
  std::uint64_t now = 0;
  rlimit limit{};
  if (!dataNow(now) || ::getrlimit(RLIMIT_DATA, &limit) != 0) return;
  const rlim_t wanted = static_cast<rlim_t>(std::min<std::uint64_t>(bytes, 1ULL << 46) + now);
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min<rlim_t>(wanted, limit.rlim_max);
  ::setrlimit(RLIMIT_DATA, &limit);
}

// What the allocator may keep unused between drawings: below it, the next drawing finds the pages
// the last one took where they were, instead of faulting them in again.
constexpr std::size_t kKeptBetweenDrawings = std::size_t{16} << 20;

// Gives back to the system what a drawing took, before the worker waits for the next one, when it
// holds much.
void giveBackMemory() {
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_purge_allocator();  // the sanitizer's quarantine of freed blocks among it
#else
  if (::mallinfo2().fordblks >= kKeptBetweenDrawings) ::malloc_trim(0);
#endif
}

// ---- Drawing -------------------------------------------------------------------------------------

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

// What a drawing came to, before it is answered.
struct Drawn {
  std::uint32_t status = protocol::notDrawable;
  cairo_surface_t* surface = nullptr;
  int columns = 0;
  int rows = 0;
};

// Draws `document`, which it lets go of once librsvg has read it.
Drawn draw(std::vector<std::uint8_t>& document) {
  Drawn out;
  GInputStream* stream = g_memory_input_stream_new_from_data(document.data(), static_cast<gssize>(document.size()), nullptr);
  GError* error = nullptr;
  // No base file: nothing the drawing names outside itself can be reached.
  RsvgHandle* handle = rsvg_handle_new_from_stream_sync(stream, nullptr, RSVG_HANDLE_FLAG_UNLIMITED, nullptr, &error);
  g_object_unref(stream);
  std::vector<std::uint8_t>().swap(document);
  if (handle == nullptr) {
    g_clear_error(&error);
    return out;
  }
  rsvg_handle_set_dpi(handle, 96);
  double width = 0, height = 0;
  if (!intrinsicSize(handle, width, height) || !(width >= 0.5 && height >= 0.5) || width > 1e9 || height > 1e9) {
    g_object_unref(handle);
    return out;
  }
  const protocol::DrawingSize size = protocol::fittedDrawingSize(width, height);
  out.columns = static_cast<int>(size.columns);
  out.rows = static_cast<int>(size.rows);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, out.columns, out.rows);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    g_object_unref(handle);
    return out;
  }
  cairo_t* context = cairo_create(surface);
  const RsvgRectangle viewport{0, 0, static_cast<double>(out.columns), static_cast<double>(out.rows)};
  // A drawing librsvg stops part-way (an element past its limits, a transform that cannot be
  // inverted) would keep only what was drawn before: two drawings that differ after that point
  // would read as the same picture.
  const bool whole = rsvg_handle_render_document(handle, context, &viewport, &error);
  g_clear_error(&error);
  cairo_destroy(context);
  g_object_unref(handle);
  cairo_surface_flush(surface);
  if (!whole) {
    cairo_surface_destroy(surface);
    out.status = protocol::notDrawnWhole;
    return out;
  }
  out.status = protocol::drawn;
  out.surface = surface;
  return out;
}

// Sends the drawing's pixels, row after row; false when the module can no longer be answered.
bool sendPixels(cairo_surface_t* surface, int columns, int rows) {
  // cairo's pixels are 32-bit words A, R, G, B (premultiplied) in the machine's byte order; the
  // module's are the bytes R, G, B, A.
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(columns) * 4);
  for (int y = 0; y < rows; ++y) {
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
    if (!writeAll(STDOUT_FILENO, row.data(), row.size())) return false;
  }
  return true;
}

// Draws one drawing under its limits and answers; false when the module can no longer be answered.
bool serve(std::vector<std::uint8_t>& document, const protocol::RequestHeader& request) {
  // SIGALRM's default action ends the process.
  ::alarm(static_cast<unsigned>(std::min<std::uint64_t>(request.wallMilliseconds / 1000 + 1 + kAlarmMarginSeconds, 1'000'000)));
  state.store(drawing);
  setProcessorTimer(request.processorMilliseconds);
  Drawn drawn = draw(document);
  stopProcessorTimer();
  if (!takeTheAnswer()) {
    // A handler is answering and ends the process.
    for (;;) ::pause();
  }
  ::alarm(0);
  if (allocationRefused.load(std::memory_order_relaxed)) {
    // Whatever librsvg made of it, part of the drawing did not fit: a picture it could not decode
    // is left out without a word.
    if (drawn.surface != nullptr) cairo_surface_destroy(drawn.surface);
    drawn = Drawn{protocol::outOfMemory};
  } else if (picturesLeftOut() && drawn.status == protocol::drawn) {
    cairo_surface_destroy(drawn.surface);
    drawn = Drawn{protocol::pictureNotDrawn};
  }
  bool sent = false;
  if (drawn.status == protocol::drawn) {
    sent = answer(protocol::drawn, static_cast<std::uint32_t>(drawn.columns), static_cast<std::uint32_t>(drawn.rows)) &&
           sendPixels(drawn.surface, drawn.columns, drawn.rows);
    cairo_surface_destroy(drawn.surface);
  } else {
    sent = answer(drawn.status);
  }
  state.store(idle);
  giveBackMemory();
  return sent;
}

}  // namespace

// Serves requests until the module lets go: 0 then, 1 when the channel breaks.
int serveAll() {
  for (;;) {
    protocol::RequestHeader request{};
    if (!readAll(STDIN_FILENO, &request.length, sizeof request.length)) return 0;  // the module has let go
    // The module sends at most what it read from one file; a length past any such file is a broken channel.
    if (request.length > (std::uint64_t{1} << 40)) return 1;
    if (!readAll(STDIN_FILENO, &request.processorMilliseconds, sizeof request - sizeof request.length)) return 1;
    // The document is read under the memory bound already: it is part of what the drawing takes.
    allocationRefused.store(false, std::memory_order_relaxed);
    picturesLeftOut();  // forgets any loader of a drawing not answered
    boundMemory(request.memoryBytes);
    std::vector<std::uint8_t> document;
    try {
      document.resize(static_cast<std::size_t>(request.length));
    } catch (const std::bad_alloc&) {
      std::vector<std::uint8_t> none(4096);
      while (request.length > 0) {  // read past it, and say why it is not drawn
        const std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(request.length, none.size()));
        if (!readAll(STDIN_FILENO, none.data(), part)) return 1;
        request.length -= part;
      }
      if (!answer(protocol::outOfMemory)) return 1;
      continue;
    }
    if (!readAll(STDIN_FILENO, document.data(), document.size())) return 1;
    if (!serve(document, request)) return 1;
  }
}

// The stack librsvg draws on. It draws elements, and what they refer to (a <use>, a mask, a
// pattern, a marker, a filter's picture), by recursion, a few kilobytes of stack a level: the
// main thread's 8 MiB overflow at a few thousand levels, which a drawing of 100 KB reaches through
// chains of references. This much is only reserved: pages are taken as the recursion reaches them,
// and a drawing deeper still ends the worker, which the module reports as such.
constexpr std::size_t kDrawingStack = std::size_t{1} << 30;

void* serveOnThread(void* code) {
  *static_cast<int*>(code) = serveAll();
  return nullptr;
}

int main() {
  // What librsvg and its libraries warn about (a malformed element, a missing font) is not the
  // user's business on the terminal; a sanitized build keeps its reports.
#if !defined(__SANITIZE_ADDRESS__)
  if (const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC); quiet >= 0) {
    ::dup2(quiet, STDERR_FILENO);
    ::close(quiet);
  }
#endif
  handle(SIGXCPU, onProcessorTimeOver);
  handle(SIGABRT, onCrash);
  handle(SIGTRAP, onCrash);
#if !defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer reports these itself.
  handle(SIGSEGV, onCrash);
  handle(SIGBUS, onCrash);
#endif
  sigevent event{};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = SIGXCPU;
  haveProcessorTimer = ::timer_create(CLOCK_PROCESS_CPUTIME_ID, &event, &processorTimer) == 0;
  // Drawn on a thread of a deep stack, created before any drawing's memory is bounded: the stack
  // reserved is part of what the worker holds, not of what a drawing takes.
  int code = 1;
  pthread_attr_t attributes;
  pthread_t drawer;
  if (::pthread_attr_init(&attributes) == 0 && ::pthread_attr_setstacksize(&attributes, kDrawingStack) == 0 &&
      ::pthread_create(&drawer, &attributes, serveOnThread, &code) == 0) {
    ::pthread_join(drawer, nullptr);
  } else {
    code = serveAll();
  }
  return code;
}

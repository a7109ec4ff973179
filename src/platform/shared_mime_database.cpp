#include "platform/shared_mime_database.h"

#include <dlfcn.h>
#include <gio/gio.h>

#include <memory>

namespace drevalon::shared_mime {

namespace {

// GIO and the eight libraries under it would load at every start of every program if they were
// linked in, which costs more than most comparisons of files our table knows. GIO is opened on
// the first question, by its system name only, and stays loaded.
struct Gio {
  decltype(&g_content_type_guess) guess = nullptr;
  decltype(&g_content_type_is_a) isA = nullptr;
  decltype(&g_free) free = nullptr;
};

const Gio* gio() {
  static const Gio* const functions = []() -> const Gio* {
    void* library = ::dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return nullptr;
    // dlsym on the handle also searches the libraries GIO needs, where g_free lives.
    static Gio found;
    found.guess = reinterpret_cast<decltype(&g_content_type_guess)>(::dlsym(library, "g_content_type_guess"));
    found.isA = reinterpret_cast<decltype(&g_content_type_is_a)>(::dlsym(library, "g_content_type_is_a"));
    found.free = reinterpret_cast<decltype(&g_free)>(::dlsym(library, "g_free"));
    if (found.guess == nullptr || found.isA == nullptr || found.free == nullptr) return nullptr;
    return &found;
  }();
  return functions;
}

struct GFreeDeleter {
  void operator()(gchar* p) const { gio()->free(p); }
};

}  // namespace

bool available() { return gio() != nullptr; }

std::optional<std::string> typeForName(std::string_view name) {
  const Gio* g = gio();
  if (g == nullptr || name.empty()) return std::nullopt;
  const std::string nameZ(name);
  gboolean uncertain = FALSE;
  // Without content GIO is certain only when exactly one type's patterns match the name.
  std::unique_ptr<gchar, GFreeDeleter> type(g->guess(nameZ.c_str(), nullptr, 0, &uncertain));
  if (!type || uncertain) return std::nullopt;
  return std::string(type.get());
}

std::optional<std::string> typeForContent(std::span<const std::uint8_t> head) {
  const Gio* g = gio();
  if (g == nullptr) return std::nullopt;
  static const guchar kNothing = 0;
  gboolean uncertain = FALSE;
  // No name: a name whose patterns conflict would otherwise win over the content (a TypeScript
  // source would be read as an MPEG transport stream).
  std::unique_ptr<gchar, GFreeDeleter> type(
      g->guess(nullptr, head.empty() ? &kNothing : head.data(), head.size(), &uncertain));
  if (!type) return std::nullopt;
  return std::string(type.get());
}

Family familyOf(const std::string& mimeType) {
  const Gio* g = gio();
  if (g == nullptr) return Family::other;
  const char* type = mimeType.c_str();
  if (g->isA(type, "application/zip")) return Family::zip;
  if (g->isA(type, "application/json")) return Family::json;
  if (g->isA(type, "application/xml")) return Family::xml;
  if (g->isA(type, "image/*")) return Family::image;
  if (g->isA(type, "video/*")) return Family::movie;
  if (g->isA(type, "text/plain")) return Family::plainText;
  return Family::other;
}

}  // namespace drevalon::shared_mime

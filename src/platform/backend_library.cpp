#include "platform/backend_library.h"

#include <dlfcn.h>

#include <algorithm>
#include <system_error>

namespace drevalon {

namespace {

bool isPlainName(const std::string& name) {
  return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

std::filesystem::path runningProgramDirectory() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !program.is_absolute()) return {};
  return program.parent_path();
}

}  // namespace

std::vector<std::filesystem::path> backendSearchDirectories(const std::filesystem::path& executableDirectory) {
  std::vector<std::filesystem::path> directories;
  const auto add = [&](const std::filesystem::path& directory) {
    // Only absolute folders: a relative one would be resolved against the current directory.
    if (directory.empty() || !directory.is_absolute()) return;
    std::filesystem::path normal = directory.lexically_normal();
    if (normal.has_parent_path() && normal.filename().empty()) normal = normal.parent_path();
    if (std::find(directories.begin(), directories.end(), normal) == directories.end()) directories.push_back(normal);
  };
  if (!executableDirectory.empty()) {
    add(executableDirectory);
    add(executableDirectory / ".." / "lib" / "drevalon");
  }
  return directories;
}

BackendLookup openBackend(const std::string& name, const std::string& entrySymbol) {
  BackendLookup result;
  if (!isPlainName(name) || !isPlainName(entrySymbol)) {
    result.error = "not a backend name: " + name;
    return result;
  }
  const std::vector<std::filesystem::path> directories = backendSearchDirectories(runningProgramDirectory());
  if (directories.empty()) {
    result.error = name + ": the program's own folder is unknown";
    return result;
  }
  for (const std::filesystem::path& directory : directories) {
    const std::filesystem::path file = directory / (name + ".so");
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
      result.error += (result.error.empty() ? "" : "; ") + file.string() + ": not found";
      continue;
    }
    // dlerror's text is per thread; the call pairs below keep each text with its own failure.
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* text = ::dlerror();
      result.error += (result.error.empty() ? "" : "; ") + std::string(text != nullptr ? text : file.string() + ": cannot be opened");
      continue;
    }
    ::dlerror();
    void* entry = ::dlsym(handle, entrySymbol.c_str());
    if (entry == nullptr) {
      const char* text = ::dlerror();
      result.error += (result.error.empty() ? "" : "; ") +
                      std::string(text != nullptr ? text : file.string() + ": no " + entrySymbol);
      // The library stays loaded: code of it may already have run (static constructors).
      continue;
    }
    result.entry = entry;
    result.error.clear();
    return result;
  }
  return result;
}

}  // namespace drevalon

#if defined(__SANITIZE_ADDRESS__)
#define DREVALON_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DREVALON_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef DREVALON_ADDRESS_SANITIZER
// Sanitizer builds only. The libraries a backend pulls in (Qt's among them) are opened at run
// time, so their thread-local variables live in dynamically allocated blocks. The sanitizer
// runtime's tracking of those blocks misreads glibc's on Debian 12 and makes the leak check at
// exit crash ("Tracer caught signal 11") once worker threads have used such a library. Without
// the tracking the leak check still scans every thread's stack and static thread-local storage.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif

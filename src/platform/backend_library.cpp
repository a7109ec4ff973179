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

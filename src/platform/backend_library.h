// Shared objects of our own that hold the code of heavy third-party libraries (FFmpeg, poppler,
// qpdf). Every program links all comparators, so linking those libraries directly would make each
// start load them all; a backend is opened only when a comparison first needs it.
//
//   BackendLookup found = openBackend("drevalon_av_ffmpeg", "drevalon_av_ffmpeg_backend");
//   if (found.entry == nullptr) log(found.error);    // missing or broken: that comparison fails
//
// A backend is looked for, by its fixed name, next to the running program (the build tree keeps
// it in bin/) and then in the installed place, <prefix>/lib/drevalon/, found from the program in
// <prefix>/bin/ (the programs and the backends move together). Never the current directory,
// never LD_LIBRARY_PATH, never a path that outside input chooses. It is opened with RTLD_NOW |
// RTLD_LOCAL (its symbols stay its own, unresolved ones fail the open rather than a later call)
// and stays loaded until the process ends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace drevalon {

struct BackendLookup {
  void* entry = nullptr;  // the address of the entry symbol; null when the backend is unusable
  std::string error;      // why not: the loader's text for every place tried
};

// The folders searched, in order, for a backend of the program in `executableDirectory`.
std::vector<std::filesystem::path> backendSearchDirectories(const std::filesystem::path& executableDirectory);

// Opens `<name>.so` and resolves `entrySymbol` in it. `name` must be a plain file name of letters,
// digits and underscores (anything else is refused without touching the file system). Safe to
// call from several threads; each call opens the library anew, so callers keep the result.
BackendLookup openBackend(const std::string& name, const std::string& entrySymbol);

// The table of functions a backend's entry returns for `version` (the entry has the type
// `const Table* (std::uint32_t)`), when the library opens and the table is this program's: the
// same version and size, and `complete(table)` true (every function the module calls is there).
// Otherwise nullptr, with `error` saying why.
template <class Table, class Complete>
const Table* openBackendTable(const std::string& name, const std::string& entrySymbol, std::uint32_t version,
                              Complete&& complete, std::string& error) {
  const BackendLookup found = openBackend(name, entrySymbol);
  if (found.entry == nullptr) {
    error = found.error;
    return nullptr;
  }
  const auto entry = reinterpret_cast<const Table* (*)(std::uint32_t)>(found.entry);
  const Table* table = entry(version);
  if (table == nullptr || table->version != version || table->size != sizeof(Table) || !complete(*table)) {
    error = name + ": the backend does not match this program";
    return nullptr;
  }
  return table;
}

}  // namespace drevalon

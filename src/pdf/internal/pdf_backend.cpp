/*
 * Supplies the PDF backend's function table: the entry point linked into the program when present,
 * otherwise the shared library, opened and checked for interface version and the required function
 * pointers.
 */
#include "pdf/internal/pdf_backend.h"

#include "platform/backend_library.h"
#include "platform/logger.h"

namespace drevalon::pdf_backend {

const Table* loadedTable(std::string& error) {
  return openBackendTable<Table>(
      kLibraryName, kEntrySymbol, kInterfaceVersion,
      [](const Table& t) {
        // A library whose table lacks any of these four entry points is refused like a missing
        // one.
        return t.open != nullptr && t.openFile != nullptr && t.readStructure != nullptr && t.readStructureFile != nullptr;
      }, error);
}

const Table* table() {
  if (drevalon_pdf_poppler_backend != nullptr) return drevalon_pdf_poppler_backend(kInterfaceVersion);
  // Initialised once per process: a failed load stays null and is logged once, never retried.
  static const Table* const opened = [] {
    std::string error;
    const Table* loaded = loadedTable(error);
    if (loaded == nullptr) Logger("com.drevalon.pdf", "backend").error("The PDF reader could not be loaded: " + error);
    return loaded;
  }();
  return opened;
}

}  // namespace drevalon::pdf_backend

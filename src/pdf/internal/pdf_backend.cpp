#include "pdf/internal/pdf_backend.h"

#include "platform/backend_library.h"
#include "platform/logger.h"

namespace drevalon::pdf_backend {

const Table* loadedTable(std::string& error) {
  const BackendLookup found = openBackend(kLibraryName, kEntrySymbol);
  if (found.entry == nullptr) {
    error = found.error;
    return nullptr;
  }
  const auto entry = reinterpret_cast<const Table* (*)(std::uint32_t)>(found.entry);
  const Table* loaded = entry(kInterfaceVersion);
  if (loaded == nullptr || loaded->version != kInterfaceVersion || loaded->size != sizeof(Table) ||
      loaded->open == nullptr || loaded->readStructure == nullptr) {
    error = std::string(kLibraryName) + ": the backend does not match this program";
    return nullptr;
  }
  return loaded;
}

const Table* table() {
  if (drevalon_pdf_poppler_backend != nullptr) return drevalon_pdf_poppler_backend(kInterfaceVersion);
  static const Table* const opened = [] {
    std::string error;
    const Table* loaded = loadedTable(error);
    if (loaded == nullptr) Logger("com.drevalon.pdf", "backend").error("The PDF reader could not be loaded: " + error);
    return loaded;
  }();
  return opened;
}

}  // namespace drevalon::pdf_backend

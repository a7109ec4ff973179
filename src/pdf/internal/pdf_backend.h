// The boundary between the PDF module and its backend (drevalon_pdf_poppler.so, poppler and
// qpdf), which is loaded only when a PDF is first read or drawn. Both sides are built together
// from this header; the table's version and size guard against a stale backend left beside a
// newer program.
//
// Only plain values cross it: the raw text and size of a page, what running a page would take, a 9 × 8 grey grid, the pixels of a
// drawn page, the qpdf structure. The module builds the models, hashes and texts. The backend
// reaches nothing of the module's state: cancellation and the rendering of Info dates are asked
// through the callbacks in `Hooks`.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pdf/internal/pdf_qpdf_structure.h"

namespace drevalon::pdf_backend {

inline constexpr std::uint32_t kInterfaceVersion = 2;

struct Hooks {
  // True once the read has been asked to stop; polled inside poppler's and qpdf's work.
  bool (*cancelled)(void* context) = nullptr;
  void* context = nullptr;
  // An Info date as the user sees dates (see pdf_qpdf_structure.h).
  std::optional<std::string> (*infoDate)(const std::string& text) = nullptr;
};

// An open document; only the backend sees inside it.
struct Document;

enum class Status { ok, cancelled, missing };

struct PageText {
  std::string text;  // words in reading order, lines joined by "\n", text blocks by "\n\n"
  double width = 0;  // poppler's page size, in points
  double height = 0;
};

// A drawn page: `format` is the QImage::Format of the pixels, rows of `bytesPerLine` bytes.
struct Picture {
  int width = 0;
  int height = 0;
  int format = 0;
  std::int64_t bytesPerLine = 0;
  std::vector<std::uint8_t> pixels;
};

struct Table {
  std::uint32_t version = kInterfaceVersion;
  std::uint32_t size = sizeof(Table);
  // Null when the bytes are no PDF. With `keepCopy` the document holds its own copy of the bytes,
  // else the bytes must outlive it.
  Document* (*open)(const std::uint8_t* data, std::size_t size, bool keepCopy) = nullptr;
  // The same for a regular file that poppler reads as it needs it, so that a large file is never
  // in memory as a whole.
  Document* (*openFile)(const char* path) = nullptr;
  void (*close)(Document* document) = nullptr;
  bool (*isLocked)(const Document* document) = nullptr;
  bool (*isEncrypted)(const Document* document) = nullptr;
  int (*pageCount)(const Document* document) = nullptr;
  Status (*pageText)(const Document* document, int index, const Hooks& hooks, PageText& out) = nullptr;
  // The page drawn into 9 × 8 grey cells, each 0…1 (1 white); all white for a page without area.
  Status (*grayGrid)(const Document* document, int index, const Hooks& hooks, std::array<double, 72>& out) = nullptr;
  // The page drawn on white, fitted into bounds; `missing` when it cannot be drawn.
  Status (*render)(const Document* document, int index, int boundsWidth, int boundsHeight, const Hooks& hooks,
                   Picture& out) = nullptr;
  // The qpdf structure; false when cancelled (see readQpdfStructure).
  bool (*readStructure)(const std::uint8_t* data, std::size_t size, const Hooks& hooks,
                        pdf_internal::DocumentStructure& out) = nullptr;
  // The same read from a regular file.
  bool (*readStructureFile)(const char* path, const Hooks& hooks, pdf_internal::DocumentStructure& out) = nullptr;
};

inline constexpr const char* kLibraryName = "drevalon_pdf_poppler";
inline constexpr const char* kEntrySymbol = "drevalon_pdf_poppler_backend";

// The table in use: the backend's code linked into the program (the fuzz target), else the
// library, opened once per process on first use. Null when neither can be had (logged once).
const Table* table();

// Opens the library itself, whether or not the code is linked in; null with `error` set when it
// is missing, broken or of another version.
const Table* loadedTable(std::string& error);

}  // namespace drevalon::pdf_backend

// The backend's only exported symbol: its table when it speaks `version`, else null. Weak, so that
// a program which does not link the backend's code sees a null address and opens the library.
extern "C" __attribute__((weak)) const drevalon::pdf_backend::Table* drevalon_pdf_poppler_backend(std::uint32_t version);

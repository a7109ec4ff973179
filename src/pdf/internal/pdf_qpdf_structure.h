// The qpdf half of the structure read. qpdf's headers do not compile as C++20 with every
// compiler we build with, so the files that include them are compiled as C++17 and this header
// keeps to C++17 too: no std::span, no <chrono> calendar, nothing from platform/.
//
//   pdf_internal::DocumentStructure s;
//   if (!pdf_internal::readQpdfStructure(data, size, s)) { /* the task was cancelled */ }
//
// The two hooks at the bottom are what the C++17 side needs from the rest of the module; the
// backend (poppler_document.cpp) answers them through the callbacks of the read in progress.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace drevalon::pdf_internal {

// What running one page would take (pdf_page_work.h).
struct PageWork {
  bool overBudget = false;         // past a limit: the page is not to be run at all
  bool drawingOverBudget = false;  // past a limit of drawing (pictures, pattern tiles): not to be drawn
  bool paints = false;      // some operator puts marks on the page
  bool showsText = false;   // some operator shows text
  // A rough measure of the time one run of the page takes, for a budget over many pages: the
  // operators, the decoded content bytes / 16 and the picture pixels / 8 it runs.
  std::uint64_t cost = 0;
};

struct PageStructure {
  std::optional<double> width;   // of the inherited media box, normalised
  std::optional<double> height;
  std::vector<std::string> annotations;  // "type@x,y:contents", unsorted
  std::int64_t imageCount = 0;
  // Absent when the page could not be walked; poppler then runs it under its time limit.
  std::optional<PageWork> work;
};

struct DocumentStructure {
  bool available = false;
  std::vector<PageStructure> pages;
  std::map<std::string, std::string> attributes;
};

// Fills `out` from the file; false when the current task was cancelled (checked before each
// page), with `out` then left empty. Damaged input is never an error: see readStructure.
bool readQpdfStructure(const std::uint8_t* data, std::size_t size, DocumentStructure& out);
// The same from a regular file, read as qpdf needs it, for files too large to hold in memory: a
// damaged cross-reference table is not rebuilt (the structure is then not available).
bool readQpdfStructureFile(const char* path, DocumentStructure& out);

// x truncated toward zero as a decimal integer; NaN gives "0", values past the 64-bit range the
// nearest end of the range.
inline std::string truncatedCoordinate(double x) {
  if (std::isnan(x)) return "0";
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (x >= kLimit) return std::to_string(std::numeric_limits<std::int64_t>::max());
  if (x <= -kLimit) return std::to_string(std::numeric_limits<std::int64_t>::min());
  return std::to_string(static_cast<std::int64_t>(std::trunc(x)));
}

// Whether the read running on this thread has been asked to stop.
bool structureReadCancelled();

// An Info date ("D:YYYYMMDD…") as the user sees dates; nothing when the text is no such date.
std::optional<std::string> renderedInfoDate(const std::string& text);

}  // namespace drevalon::pdf_internal

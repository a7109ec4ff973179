// The qpdf half of the structure read. qpdf's headers do not compile as C++20 with every
// compiler we build with, so the files that include them are compiled as C++17 and this header
// keeps to C++17 too: no std::span, no <chrono> calendar, nothing from platform/.
//
//   pdf_internal::DocumentStructure s;
//   if (!pdf_internal::readQpdfStructure(data, size, s)) { /* the task was cancelled */ }
//
// The two hooks at the bottom are what the C++17 side needs from the rest of the module; they
// are defined in pdf_structure.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace drevalon::pdf_internal {

struct PageStructure {
  std::optional<double> width;   // of the inherited media box, normalised
  std::optional<double> height;
  std::vector<std::string> annotations;  // "type@x,y:contents", unsorted
  std::int64_t imageCount = 0;
};

struct DocumentStructure {
  bool available = false;
  std::vector<PageStructure> pages;
  std::map<std::string, std::string> attributes;
};

// Fills `out` from the file; false when the current task was cancelled (checked before each
// page), with `out` then left empty. Damaged input is never an error: see readStructure.
bool readQpdfStructure(const std::uint8_t* data, std::size_t size, DocumentStructure& out);

// x truncated toward zero as a decimal integer; NaN gives "0", values past the 64-bit range the
// nearest end of the range.
std::string truncatedCoordinate(double x);

// Whether the task running on this thread has been asked to stop.
bool structureReadCancelled();

// An Info date ("D:YYYYMMDD…") as the user sees dates; nothing when the text is no such date.
std::optional<std::string> renderedInfoDate(const std::string& text);

}  // namespace drevalon::pdf_internal

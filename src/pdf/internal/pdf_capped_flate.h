// qpdf's /FlateDecode replaced by one that stops after a fixed amount of output, with the PNG and
// TIFF predictors that cross-reference streams use. qpdf decodes object and cross-reference
// streams whole into memory; without a cap a small file could inflate one of them to gigabytes.
//
//   pdf_internal::installCappedFlateDecode();   // once, before qpdf reads a file (idempotent)
//
// A stream past the cap fails to decode; qpdf then treats its objects as damaged, as it does any
// broken stream.
#pragma once

#include <cstddef>

namespace drevalon::pdf_internal {

// The most bytes one stream may inflate to.
inline constexpr std::size_t kMaximumInflatedStreamBytes = std::size_t{256} << 20;

void installCappedFlateDecode();

}  // namespace drevalon::pdf_internal

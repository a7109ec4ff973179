// How much work drawing or reading one page would take, found by walking its content before poppler
// sees it. Poppler runs a page to its end once it has started (its abort callback is polled only
// between operators, and a single operator can fill a page with a billion pattern tiles or decode a
// picture of ten billion pixels), so a page whose walk passes one of the limits below is never given
// to it: the reader reports such a page as unreadable instead. Compiled as C++17 with the other
// qpdf files (see pdf_qpdf_structure.h).
//
//   pdf_internal::DocumentWalkBudget budget;                    // one per document
//   pdf_internal::PageWork w = pdf_internal::pageWork(page, mediaBoxArea, budget);
//   if (w.overBudget) { /* unreadable */ } else if (!w.paints) { /* draws as white paper */ }
//   else if (w.drawingOverBudget) { /* its text can be read; it cannot be drawn */ }
//
// The walk follows what a page runs: its content streams, the form XObjects it draws (each as
// often as it is drawn), the tiling patterns it fills with (each tile over the area filled: the
// bounds of the path, scaled by the transformation, at most the page, over the cell's area; a
// pattern inside a pattern's cell multiplies), its smooth shadings (the samples of their functions,
// the fills of their meshes), its images and inline images (their declared pixels), and its
// annotations' appearances. A cycle among forms and patterns, or a nesting deeper than
// kMaximumNesting, counts as past the limits.
//
// Poppler reads a page's text by running its content as well, but it skips pattern fills and
// decodes no picture XObject then: what only drawing costs (pictures, the operators of pattern
// cells) counts against `drawingOverBudget` alone, so that a page with text and a huge picture is
// still read by its text (only textless pages are drawn). Tiles and shadings count against
// `overBudget`, whether the page is drawn or not: poppler runs them without consulting its abort
// callback, and the pages of the difference views are drawn too.
#pragma once

#include <cstdint>

#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/internal/pdf_qpdf_structure.h"

namespace drevalon::pdf_internal {

// The most operators one page may run, counting a form or a pattern tile once per time it is drawn.
// Poppler stops between operators when asked, so this is a backstop behind the reader's time limit.
inline constexpr std::uint64_t kMaximumPageOperators = 20'000'000;
// The most decoded content one page may have poppler read, counted the same way.
inline constexpr std::uint64_t kMaximumPageContentBytes = std::uint64_t{64} << 20;
// The most picture pixels one page may have decoded: 134 million, about a second of decoding (a
// 600 dpi scan of an A3 page has 70 million).
inline constexpr std::uint64_t kMaximumPageImagePixels = std::uint64_t{1} << 27;
// The most pattern tiles one page may draw, whether it is drawn or only read. Poppler fills a
// pattern in one go, without looking at its abort callback; 65536 tiles take it about half a
// second.
inline constexpr std::uint64_t kMaximumPageTiles = 65536;
// The most work the smooth shadings of one page may take, in poppler's fills: each triangle of a
// mesh is cut in four until its colours are close (up to 4096 fills for a triangle of random
// colours, one for a smooth one), a patch mesh at most 4^(6 − start) a patch; a function's samples
// and code bytes count one each. About a second of poppler's work; a smooth mesh of 400 x 400
// vertices (318 000 triangles) stays under it.
inline constexpr std::uint64_t kMaximumPageShadingWork = std::uint64_t{1} << 19;
// The deepest stack of saved graphics states; poppler keeps a full copy of the state per level.
inline constexpr int kMaximumSavedStates = 4096;
// How deep forms and patterns may nest.
inline constexpr int kMaximumNesting = 28;

// The most content bytes the walks of one document's pages read together; the pages after that
// point are past the limits. It bounds the walk itself, which reads what poppler would.
inline constexpr std::uint64_t kMaximumDocumentWalkBytes = std::uint64_t{1} << 30;

struct DocumentWalkBudget {
  std::uint64_t bytesLeft = kMaximumDocumentWalkBytes;
};

// Never throws for damaged input: what cannot be read of the page counts as painting, showing text
// and cheap, so that poppler (under its time limit) decides what it holds.
PageWork pageWork(QPDFObjectHandle page, double pageArea, DocumentWalkBudget& budget);

}  // namespace drevalon::pdf_internal

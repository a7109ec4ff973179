// An SVG made safe to hand to librsvg: it names nothing outside itself, and the pictures it holds
// inline are measured before any is drawn.
//
//   std::optional<SelfContainedSVG> svg = selfContainedSVG(bytes, maximumPixelCount);
//   if (svg && svg->picturePixels > maximumPixelCount) ...;   // refused: no document
//   draw(svg->document);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace drevalon::image_codecs {

struct SelfContainedSVG {
  // The drawing (UTF-8 XML), whose references are all to its own elements or to inline pictures.
  std::string document;
  // The pixels the inline pictures are decoded into, all of them together: they are all kept while
  // the drawing is drawn. Each picture of pixels counts the size its header announces (a GIF's
  // logical screen where that is larger); a picture named twice counts twice. A picture whose size
  // Qt's readers of pixels do not give (a drawing, a damaged header) counts nothing here: the worker's
  // memory bound holds for it.
  std::int64_t picturePixels = 0;
};

// The drawing without anything that names a file, or none when it is not well-formed XML. An href
// (xlink:href, else a plain SVG 2 href) survives only as an inline picture, written anew as base64
// data: of its own type when it is a picture of pixels in PNG, JPEG, GIF, BMP or TIFF whose size its
// header gives, else (on an <image> or <feImage> only) of the type its address declares; or as a
// "#name" on any element but <image>; it is written as xlink:href.
// The cleaning holds, besides `bytes`, the reader's copy of the longest attribute or text (as
// UTF-16), the decoded bytes of one inline picture at a time, and the document it writes: an inline
// picture is written straight from its bytes, never held as text of its own.
// Reading stops as soon as the inline pictures pass `maximumPicturePixels` together: the result
// then holds only `picturePixels`, above that maximum, and no document to draw.
// The document opens with the file's size in bytes, for the module (svg_worker_protocol.h); a file
// whose references to the entities its document type declares would expand past what a file of its
// size may add (entityExpansionBound) is not read: its document then holds only the instructions
// that say so, and no element.
std::optional<SelfContainedSVG> selfContainedSVG(std::span<const std::uint8_t> bytes, std::int64_t maximumPicturePixels);

}  // namespace drevalon::image_codecs

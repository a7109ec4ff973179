// An SVG made safe to hand to Qt's renderer: it names nothing outside itself, and the pictures it
// holds inline are handed over as bytes, not as text.
//
//   std::optional<SelfContainedSVG> svg = selfContainedSVG(bytes, maximumPixelCount);
//   if (svg && svg->picturePixels > maximumPixelCount) ...;   // refused: no document
//   QSvgRenderer renderer;
//   { const MountedPictures mounted(*svg); if (mounted.ok()) renderer.load(svg->document); }
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include <QByteArray>
#include <QString>

namespace drevalon::image_codecs {

struct SelfContainedSVG {
  // The drawing, whose references are all to its own elements or to `pictures`.
  QByteArray document;
  // The inline pictures' bytes as a Qt resource bundle (empty when there are none), and the root
  // under which the document names them: ":<root>/<n>".
  QByteArray pictures;
  QString root;
  // The pixels Qt's renderer will decode the inline pictures into, all of them together: it keeps
  // every picture's pixels while the drawing lives. Each picture counts the size its header
  // announces where its reader decodes exactly that (a GIF's logical screen where that is larger),
  // else the size decoding it gives; a picture named twice counts twice.
  std::int64_t picturePixels = 0;
};

// The drawing without anything that names a file, or none when it is not well-formed XML. An href
// (xlink:href, else a plain SVG 2 href) survives only as an inline picture of pixels, or as a
// "#name" on any element but <image>, and is written as xlink:href, the one name Qt's renderer reads.
// Reading stops as soon as the inline pictures pass `maximumPicturePixels` together: the result
// then holds only `picturePixels`, above that maximum, and no document to draw.
std::optional<SelfContainedSVG> selfContainedSVG(std::span<const std::uint8_t> bytes, std::int64_t maximumPicturePixels);

// Makes a drawing's pictures readable at the names its document gives them while it lives.
class MountedPictures {
 public:
  explicit MountedPictures(const SelfContainedSVG& svg);
  ~MountedPictures();
  MountedPictures(const MountedPictures&) = delete;
  MountedPictures& operator=(const MountedPictures&) = delete;

  // Whether every picture the document names can be read.
  bool ok() const { return ok_; }

 private:
  const SelfContainedSVG& svg_;
  bool mounted_ = false;
  bool ok_ = false;
};

}  // namespace drevalon::image_codecs

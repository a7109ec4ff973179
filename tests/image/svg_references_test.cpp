// The engine draws an SVG without anything it names outside itself, at every depth: the pictures
// a drawing holds inline are drawn, and nothing else is opened (svg_reference_cases.h).
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "image/image_reader.h"
#include "image/svg_reference_cases.h"

namespace drevalon {
namespace {

// The engine's reading of a drawing, by the hash of its pixels.
std::string enginePixelHash(const std::string& svg) {
  return ImageReader().read(std::span(reinterpret_cast<const std::uint8_t*>(svg.data()), svg.size())).pixelHash;
}

TEST(SVGReferencesTest, NothingANameLeadsToIsOpenedOrDrawn) {
  const svg_test::Folder folder;
  svg_test::expectDrawnAlone(folder, enginePixelHash);
}

TEST(SVGReferencesTest, InlinePicturesAndInnerReferencesAreDrawn) {
  svg_test::expectDrawnWithTheirPictures(enginePixelHash);
}

}  // namespace
}  // namespace drevalon

// SVG drawings as librsvg draws them, in the worker process: what a drawing shows decides the
// verdict (clip paths, masks, patterns, filters, markers, symbols and blend modes included), the
// pixels arrive in the module's layout at the drawing's own size, and a drawing that takes too much
// processor time or memory, that librsvg stops part-way, or whose comparison is cancelled ends
// without a verdict.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <random>
#include <sstream>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/compare_service.h"
#include "core/drevalon_error.h"
#include "core/localization.h"
#include "image/image_module.h"
#include "image/image_reader.h"
#include "image/image_test_support.h"
#include "image/internal/decoding.h"
#include "image/internal/svg_drawing.h"
#include "image/internal/svg_worker_protocol.h"
#include "platform/cancellation.h"
#include "platform/child_process.h"
#include "test_support/endless_drawing.h"
#include "test_support/hang_bound.h"
#include "test_support/temp_dir.h"

namespace drevalon::svg_drawing {
namespace {

using image_test::Bytes;
using image_test::textBytes;

const std::string kPixelStory = "image.verdict.pixelStory";

// A 200 x 100 drawing on white.
Bytes drawing(const std::string& inside) {
  return textBytes(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"200\" "
      "height=\"100\"><rect width=\"200\" height=\"100\" fill=\"#ffffff\"/>" +
      inside + "</svg>\n");
}

// An 8 x 8 red PNG, inline.
std::string redPicture() {
  const Bytes png = image_test::encode(image_test::filled(8, 8, Qt::red), "png");
  return "data:image/png;base64," +
         QByteArray(reinterpret_cast<const char*>(png.data()), static_cast<qsizetype>(png.size())).toBase64().toStdString();
}

std::string patternFill(const std::string& colour) {
  return "<defs><pattern id=\"p\" width=\"20\" height=\"20\" patternUnits=\"userSpaceOnUse\"><rect width=\"10\" "
         "height=\"10\" fill=\"" + colour + "\"/></pattern></defs><rect x=\"20\" y=\"20\" width=\"160\" height=\"60\" "
         "fill=\"url(#p)\"/>";
}

std::string pictureInPattern(int x) {
  return "<defs><pattern id=\"p\" width=\"40\" height=\"40\" patternUnits=\"userSpaceOnUse\"><image x=\"" +
         std::to_string(x) + "\" y=\"4\" width=\"16\" height=\"16\" xlink:href=\"" + redPicture() +
         "\"/></pattern></defs><rect width=\"200\" height=\"100\" fill=\"url(#p)\"/>";
}

std::string blurred(bool filter) {
  return std::string("<defs><filter id=\"b\"><feGaussianBlur stdDeviation=\"6\"/></filter></defs>") +
         "<rect x=\"60\" y=\"20\" width=\"80\" height=\"60\" fill=\"#003366\"" + (filter ? " filter=\"url(#b)\"" : "") + "/>";
}

std::string dropShadow(int offset) {
  return "<defs><filter id=\"s\" x=\"-50%\" y=\"-50%\" width=\"200%\" height=\"200%\"><feOffset in=\"SourceAlpha\" dx=\"" +
         std::to_string(offset) + "\" dy=\"" + std::to_string(offset) +
         "\"/><feGaussianBlur stdDeviation=\"3\"/><feMerge><feMergeNode/><feMergeNode in=\"SourceGraphic\"/></feMerge>"
         "</filter></defs><rect x=\"60\" y=\"20\" width=\"60\" height=\"40\" fill=\"#ffcc00\" filter=\"url(#s)\"/>";
}

std::string marked(const std::string& colour) {
  return "<defs><marker id=\"m\" markerWidth=\"10\" markerHeight=\"10\" refX=\"5\" refY=\"5\" markerUnits=\"userSpaceOnUse\">"
         "<circle cx=\"5\" cy=\"5\" r=\"5\" fill=\"" + colour + "\"/></marker></defs><polyline points=\"20,80 100,20 180,80\" "
         "fill=\"none\" stroke=\"#444444\" stroke-width=\"2\" marker-start=\"url(#m)\" marker-mid=\"url(#m)\" "
         "marker-end=\"url(#m)\"/>";
}

std::string symbolUsed(const std::string& colour) {
  return "<defs><symbol id=\"y\" viewBox=\"0 0 10 10\"><circle cx=\"5\" cy=\"5\" r=\"4\" fill=\"" + colour +
         "\"/></symbol></defs><use xlink:href=\"#y\" x=\"70\" y=\"20\" width=\"60\" height=\"60\"/>";
}

std::string blended(const std::string& mode) {
  return "<rect x=\"40\" y=\"20\" width=\"80\" height=\"60\" fill=\"#33aaff\"/><rect x=\"80\" y=\"30\" width=\"80\" "
         "height=\"60\" fill=\"#ffaa33\" style=\"mix-blend-mode:" + mode + "\"/>";
}

// A red square behind a circular clip of radius `r`, and a bar of `hidden` in the same clipped group
// but outside the circle.
std::string clipped(int r, const std::string& hidden = "#00aa00") {
  return "<defs><clipPath id=\"c\"><circle cx=\"100\" cy=\"50\" r=\"" + std::to_string(r) +
         "\"/></clipPath></defs><g clip-path=\"url(#c)\"><rect x=\"50\" y=\"0\" width=\"100\" height=\"100\" "
         "fill=\"#cc0000\"/><rect x=\"10\" y=\"10\" width=\"30\" height=\"80\" fill=\"" + hidden + "\"/></g>";
}

// A blue square seen through a mask whose window is `shade`, and a bar of `hidden` outside the window.
std::string masked(const std::string& shade, const std::string& hidden = "#00aa00") {
  return "<defs><mask id=\"k\" maskUnits=\"userSpaceOnUse\" x=\"0\" y=\"0\" width=\"200\" height=\"100\"><rect x=\"60\" "
         "y=\"10\" width=\"80\" height=\"80\" fill=\"" + shade + "\"/></mask></defs><g mask=\"url(#k)\"><rect x=\"60\" "
         "y=\"10\" width=\"80\" height=\"80\" fill=\"#0033cc\"/><rect x=\"10\" y=\"10\" width=\"30\" height=\"80\" fill=\"" +
         hidden + "\"/></g>";
}

struct DrawingCase {
  const char* name;
  Bytes before;
  Bytes after;
  bool edit;  // whether the change is one a person sees
};

void PrintTo(const DrawingCase& c, std::ostream* os) { *os << c.name; }

std::vector<DrawingCase> drawingCases() {
  return {
      {"APatternFillRecoloured", drawing(patternFill("#cc0000")), drawing(patternFill("#0000cc")), true},
      {"APictureInAPatternMoved", drawing(pictureInPattern(4)), drawing(pictureInPattern(14)), true},
      {"ABlurFilterRemoved", drawing(blurred(true)), drawing(blurred(false)), true},
      {"ADropShadowMoved", drawing(dropShadow(4)), drawing(dropShadow(10)), true},
      {"AMarkerRecoloured", drawing(marked("#cc0000")), drawing(marked("#0000cc")), true},
      {"ASymbolUsedThroughUseRecoloured", drawing(symbolUsed("#cc0000")), drawing(symbolUsed("#0000cc")), true},
      {"MultiplyBlendMadeNormal", drawing(blended("multiply")), drawing(blended("normal")), true},
      {"AClipCircleGrownFrom20To40", drawing(clipped(20)), drawing(clipped(40)), true},
      {"AMaskTurnedFromWhiteToDarkGrey", drawing(masked("#ffffff")), drawing(masked("#333333")), true},
      {"AShapeOutsideAClipPathRecoloured", drawing(clipped(20, "#00aa00")), drawing(clipped(20, "#aa00aa")), false},
      {"AShapeOutsideAMaskRecoloured", drawing(masked("#ffffff", "#00aa00")), drawing(masked("#ffffff", "#aa00aa")),
       false},
      {"TheSameShapesWrittenOtherwise",
       drawing("<rect x=\"20\" y=\"20\" width=\"60\" height=\"40\" fill=\"#ff0000\"/><circle cx=\"140\" cy=\"50\" r=\"30\" "
               "fill=\"#0000ff\"/>"),
       drawing("<path d=\"M20 20h60v40H20z\" style=\"fill:red\"/><g transform=\"translate(140 50)\"><ellipse rx=\"30\" "
               "ry=\"30\" style=\"fill:rgb(0,0,255)\"/></g>"),
       false},
      {"TheSameClippedPatternWrittenOtherwise", drawing(clipped(20) + patternFill("#cc0000")),
       drawing("<defs><clipPath id=\"c\" clipPathUnits=\"userSpaceOnUse\"><path d=\"M80 50a20 20 0 1 0 40 0a20 20 0 1 0 "
               "-40 0z\"/></clipPath><pattern id=\"p\" patternUnits=\"userSpaceOnUse\" width=\"20\" height=\"20\"><path "
               "d=\"M0 0h10v10H0z\" fill=\"#c00\"/></pattern></defs><g clip-path=\"url(#c)\"><rect x=\"50\" width=\"100\" "
               "height=\"100\" fill=\"#c00\"/><rect x=\"10\" y=\"10\" width=\"30\" height=\"80\" fill=\"#0a0\"/></g><rect "
               "x=\"20\" y=\"20\" width=\"160\" height=\"60\" style=\"fill:url(#p)\"/>"),
       false},
  };
}

class SVGComparison : public ::testing::Test {
 protected:
  void SetUp() override { DrevalonLocale::setCurrent(Locale("en")); }
  void TearDown() override { DrevalonLocale::resetForTesting(); }

  ComparisonItem file(const std::string& name, const Bytes& content) {
    const auto path = dir.path() / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    return ComparisonItem::fromURL(path);
  }

  std::optional<Verdict> compare(const Bytes& before, const Bytes& after, std::string& error) {
    ComparatorRegistry registry;
    ExplanationRuleBook rules = ExplanationRuleBook::core();
    ImageModule::registerInto(registry, rules);
    const CompareService service(std::move(registry), std::move(rules), std::make_shared<ComparisonCache>(1 << 20));
    std::optional<Verdict> verdict;
    auto stream = service.compare(file("a.svg", before), file("b.svg", after), ComparisonOptions{});
    try {
      while (auto event = stream.next()) {
        if (const auto* v = event->verdict()) verdict = *v;
      }
    } catch (const std::exception& e) {
      error = e.what();
    }
    return verdict;
  }

  test_support::TempDir dir;
};

class SVGDrawingComparisonTest : public SVGComparison, public ::testing::WithParamInterface<DrawingCase> {};

// A change a person sees in the drawing is an edit; one nobody can see, or the same drawing written
// otherwise, is none.
TEST_P(SVGDrawingComparisonTest, WhatTheDrawingShowsDecides) {
  const DrawingCase& c = GetParam();
  ASSERT_NE(c.before, c.after);
  std::string error;
  const std::optional<Verdict> verdict = compare(c.before, c.after, error);
  ASSERT_TRUE(verdict) << error;
  if (c.edit) {
    EXPECT_EQ(verdict->headline.key, kPixelStory) << drevalonLocalized(verdict->headline);
  } else {
    EXPECT_NE(verdict->headline.key, kPixelStory) << drevalonLocalized(verdict->headline);
  }
}

INSTANTIATE_TEST_SUITE_P(Drawings, SVGDrawingComparisonTest, ::testing::ValuesIn(drawingCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Drawings that librsvg stops part-way, each before a large square of `colour`: a million
// rectangles through nested <use> (past its limit of referenced elements), a clip path scaled to
// nothing, a mask on a transform that cannot be inverted, and a <use> scaled to nothing inside a
// clip path and inside a mask.
struct StoppedDrawing {
  const char* name;
  std::string (*before)(const std::string& colour);
};

std::string square(const std::string& colour) {
  return "<rect x=\"20\" y=\"10\" width=\"160\" height=\"80\" fill=\"" + colour + "\"/>";
}

std::vector<StoppedDrawing> stoppedDrawings() {
  return {
      {"AMillionRectanglesThroughNestedUse",
       [](const std::string& colour) {
         std::string svg = "<defs><rect id=\"u0\" width=\"1\" height=\"1\" fill=\"#000000\"/>";
         for (int level = 1; level <= 6; ++level) {
           svg += "<g id=\"u" + std::to_string(level) + "\">";
           for (int i = 0; i < 10; ++i) svg += "<use xlink:href=\"#u" + std::to_string(level - 1) + "\"/>";
           svg += "</g>";
         }
         return svg + "</defs><use xlink:href=\"#u6\"/>" + square(colour);
       }},
      {"AClipPathScaledToNothing",
       [](const std::string& colour) {
         return "<defs><clipPath id=\"c\" transform=\"scale(0)\"><rect width=\"10\" height=\"10\"/></clipPath></defs>"
                "<rect width=\"10\" height=\"10\" clip-path=\"url(#c)\"/>" + square(colour);
       }},
      {"AMaskOnATransformThatCannotBeInverted",
       [](const std::string& colour) {
         return "<defs><mask id=\"k\" transform=\"matrix(1 1 1 1 0 0)\"><rect width=\"200\" height=\"100\" "
                "fill=\"#ffffff\"/></mask></defs><g mask=\"url(#k)\"><rect width=\"10\" height=\"10\"/></g>" +
                square(colour);
       }},
      {"AUseScaledToNothingInAClipPath",
       [](const std::string& colour) {
         return "<defs><rect id=\"r\" width=\"10\" height=\"10\"/><clipPath id=\"c\"><use xlink:href=\"#r\" "
                "transform=\"scale(0)\"/></clipPath></defs><g clip-path=\"url(#c)\"><rect width=\"10\" "
                "height=\"10\"/></g>" + square(colour);
       }},
      {"AUseScaledToNothingInAMask",
       [](const std::string& colour) {
         return "<defs><rect id=\"r\" width=\"10\" height=\"10\" fill=\"#ffffff\"/><mask id=\"k\"><use "
                "xlink:href=\"#r\" transform=\"scale(0)\"/></mask></defs><g mask=\"url(#k)\"><rect width=\"10\" "
                "height=\"10\"/></g>" + square(colour);
       }},
  };
}

class SVGStoppedDrawingTest : public SVGComparison, public ::testing::WithParamInterface<StoppedDrawing> {};

void PrintTo(const StoppedDrawing& c, std::ostream* os) { *os << c.name; }

// What librsvg drew before it stopped is not the drawing: the red and the blue square after the
// element it stopped at are never drawn, so the two would read as the same picture. A drawing
// stopped part-way is not compared, and says why.
TEST_P(SVGStoppedDrawingTest, ADrawingStoppedPartWayIsNotCompared) {
  const StoppedDrawing& c = GetParam();
  std::string error;
  const std::optional<Verdict> verdict = compare(drawing(c.before("#cc0000")), drawing(c.before("#0000cc")), error);
  EXPECT_FALSE(verdict) << drevalonLocalized(verdict->headline);
  EXPECT_EQ(error.rfind("The drawing could not be drawn in full", 0), 0u) << error;
}

INSTANTIATE_TEST_SUITE_P(Drawings, SVGStoppedDrawingTest, ::testing::ValuesIn(stoppedDrawings()),
                         [](const auto& info) { return std::string(info.param.name); });

// Inline pictures, red in the Before and blue in the After, each filling the drawing.
struct PictureCase {
  const char* name;
  Bytes (*picture)(bool red);
};

std::string filledBy(const Bytes& picture, const char* type) {
  return "<image width=\"200\" height=\"100\" preserveAspectRatio=\"none\" xlink:href=\"data:" + std::string(type) +
         ";base64," +
         QByteArray(reinterpret_cast<const char*>(picture.data()), static_cast<qsizetype>(picture.size())).toBase64().toStdString() +
         "\"/>";
}

// A one-frame GIF of 48 x 32 in the palette's red (1) or blue (3).
Bytes flatGIF(bool red) {
  return image_test::animatedGIF(48, 32, {std::vector<std::uint8_t>(48 * 32, red ? 1 : 3)});
}

Bytes flatPNG(int width, int height, bool red) {
  return image_test::encode(image_test::filled(width, height, red ? QColor(Qt::red) : QColor(Qt::blue)), "png");
}

class SVGPictureNotDrawnTest : public SVGComparison, public ::testing::WithParamInterface<PictureCase> {};

void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }

// Pictures the cleaning measured and handed on but that librsvg leaves out without a word: a GIF
// cut short of its last byte (its trailer), which its loader refuses, and PNGs wider than cairo
// draws at every scale. The red and the blue picture would read as the same empty drawing: the
// drawing is not compared, and says why.
TEST_P(SVGPictureNotDrawnTest, APictureLeftOutIsNoVerdict) {
  const PictureCase& c = GetParam();
  const char* type = c.picture(true)[0] == 'G' ? "image/gif" : "image/png";
  std::string error;
  const std::optional<Verdict> verdict = compare(drawing(filledBy(c.picture(true), type)), drawing(filledBy(c.picture(false), type)), error);
  EXPECT_FALSE(verdict) << drevalonLocalized(verdict->headline);
  EXPECT_EQ(error.rfind("The drawing could not be drawn in full: a picture it holds could not be drawn", 0), 0u) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, SVGPictureNotDrawnTest,
    ::testing::Values(PictureCase{"AGIFWithoutItsTrailer",
                                  [](bool red) {
                                    Bytes gif = flatGIF(red);
                                    gif.pop_back();
                                    return gif;
                                  }},
                      PictureCase{"APNGOf16385x1", [](bool red) { return flatPNG(16385, 1, red); }},
                      PictureCase{"APNGOf32767x1", [](bool red) { return flatPNG(32767, 1, red); }},
                      PictureCase{"APNGOf40000x1", [](bool red) { return flatPNG(40000, 1, red); }},
                      PictureCase{"APNGOf1x32767", [](bool red) { return flatPNG(1, 32767, red); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The same pictures whole, or at the largest side cairo draws at every scale down to a pixel, are
// drawn, and their colour is an edit.
TEST_F(SVGComparison, PicturesWithinWhatIsDrawnAreCompared) {
  for (const auto& [name, picture] : {std::pair<const char*, Bytes (*)(bool)>{"gif", flatGIF},
                                      {"png 16384 x 1", [](bool red) { return flatPNG(16384, 1, red); }},
                                      {"png 1 x 16384", [](bool red) { return flatPNG(1, 16384, red); }}}) {
    SCOPED_TRACE(name);
    const char* type = std::string_view(name) == "gif" ? "image/gif" : "image/png";
    std::string error;
    const std::optional<Verdict> verdict = compare(drawing(filledBy(picture(true), type)), drawing(filledBy(picture(false), type)), error);
    ASSERT_TRUE(verdict) << error;
    EXPECT_EQ(verdict->headline.key, kPixelStory) << drevalonLocalized(verdict->headline);
  }
}

// The same picture, red in the Before and blue in the After, in formats the cleaning does not name
// by a type of its own, and pictures whose loader refuses a write (after which librsvg does not even
// close it). Each is drawn and its colour is an edit, or the drawing is not compared and says a
// picture it holds could not be drawn: never the same drawing twice.
struct TypedPicture {
  const char* name;
  const char* type;  // as the address declares it
  Bytes (*picture)(bool red);
  bool drawn;  // whether librsvg draws it (else either outcome but "unchanged")
  bool percentEncoded = false;
};

void PrintTo(const TypedPicture& c, std::ostream* os) { *os << c.name; }

Bytes flatIn(const char* format, int side, bool red) {
  return image_test::encode(image_test::filled(side, side, red ? QColor(Qt::red) : QColor(Qt::blue)), format);
}

Bytes svgPicture(bool red) {
  return textBytes(std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"12\" height=\"10\"><rect width=\"12\" "
                               "height=\"10\" fill=\"") + (red ? "#ff0000" : "#0000ff") + "\"/></svg>");
}

// An uncompressed true-colour TGA of 9 x 7, its rows from the bottom.
Bytes flatTGA(bool red) {
  Bytes tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 0, 7, 0, 24, 0};
  for (int i = 0; i < 9 * 7; ++i) {
    tga.insert(tga.end(), {static_cast<std::uint8_t>(red ? 0 : 255), 0, static_cast<std::uint8_t>(red ? 255 : 0)});
  }
  return tga;
}

// A PNG whose first IDAT chunk's check does not match its data.
Bytes pngWithABadCheck(bool red) {
  Bytes png = flatPNG(24, 16, red);
  const std::string_view text(reinterpret_cast<const char*>(png.data()), png.size());
  const std::size_t at = text.find("IDAT");
  const std::size_t length = (std::size_t{png[at - 4]} << 24) | (std::size_t{png[at - 3]} << 16) |
                             (std::size_t{png[at - 2]} << 8) | png[at - 1];
  png[at + 4 + length] ^= 0x55;
  return png;
}

// A GIF whose logical screen is 0 x 0.
Bytes gifOfNoSize(bool red) {
  Bytes gif = flatGIF(red);
  std::fill(gif.begin() + 6, gif.begin() + 10, 0);
  return gif;
}

std::string percentEncoded(const Bytes& bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()))
      .toPercentEncoding()
      .toStdString();
}

class SVGTypedPictureTest : public SVGComparison, public ::testing::WithParamInterface<TypedPicture> {};

TEST_P(SVGTypedPictureTest, APictureIsDrawnOrSaidNotToBe) {
  const TypedPicture& c = GetParam();
  const auto with = [&](bool red) {
    if (!c.percentEncoded) return drawing(filledBy(c.picture(red), c.type));
    return drawing("<image width=\"200\" height=\"100\" preserveAspectRatio=\"none\" xlink:href=\"data:" +
                   std::string(c.type) + "," + percentEncoded(c.picture(red)) + "\"/>");
  };
  std::string error;
  const std::optional<Verdict> verdict = compare(with(true), with(false), error);
  if (c.drawn) {
    ASSERT_TRUE(verdict) << error;
    EXPECT_EQ(verdict->headline.key, kPixelStory) << drevalonLocalized(verdict->headline);
  } else if (verdict) {
    EXPECT_EQ(verdict->headline.key, kPixelStory) << drevalonLocalized(verdict->headline);
  } else {
    EXPECT_EQ(error.rfind("The drawing could not be drawn in full: a picture it holds could not be drawn", 0), 0u) << error;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, SVGTypedPictureTest,
    ::testing::Values(TypedPicture{"AnSVGInBase64", "image/svg+xml", svgPicture, true},
                      TypedPicture{"AnSVGPercentEncoded", "image/svg+xml", svgPicture, true, true},
                      TypedPicture{"ATGA", "image/x-tga", flatTGA, true},
                      TypedPicture{"APPM", "image/x-portable-pixmap", [](bool red) { return flatIn("ppm", 9, red); }, true},
                      TypedPicture{"AnXPM", "image/x-xpixmap", [](bool red) { return flatIn("xpm", 9, red); }, true},
                      TypedPicture{"AnICNS", "image/x-icns", [](bool red) { return flatIn("icns", 32, red); }, false},
                      TypedPicture{"AnICO", "image/x-icon", [](bool red) { return flatIn("ico", 16, red); }, false},
                      TypedPicture{"AWebP", "image/webp", [](bool red) { return flatIn("webp", 16, red); }, false},
                      TypedPicture{"AnICONamedAsPNG", "image/png", [](bool red) { return flatIn("ico", 16, red); }, false},
                      TypedPicture{"APNGWhoseDataFailsItsCheck", "image/png", pngWithABadCheck, false},
                      TypedPicture{"AGIFOfNoSize", "image/gif", gifOfNoSize, false}),
    [](const auto& info) { return std::string(info.param.name); });

image_internal::PixelBuffer pixelsOf(const std::string& svg) {
  return image_internal::decodeToSRGB(std::span(reinterpret_cast<const std::uint8_t*>(svg.data()), svg.size()),
                                      ImageReader::kMaximumPixelCount)
      .image;
}

std::string sized(const std::string& rootAttributes) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" " + rootAttributes + "><rect width=\"100%\" height=\"100%\"/></svg>";
}

// The root's width and height, else its view box, fitted within 4096 x 4096 pixels' worth and
// within cairo's largest side, 32 767 pixels; rounded down where rounding to the nearest pixel
// would pass the pixels' worth.
TEST(SVGDrawingTest, ADrawingIsDrawnAtTheSizeItAsksFor) {
  struct Case {
    std::string root;
    std::int64_t width;
    std::int64_t height;
  };
  const Case cases[] = {
      {"width=\"30\" height=\"20\"", 30, 20},
      {"width=\"30px\" height=\"20px\" viewBox=\"0 0 300 200\"", 30, 20},
      {"viewBox=\"0 0 50 40\"", 50, 40},
      {"width=\"100%\" height=\"100%\" viewBox=\"0 0 12 7\"", 12, 7},
      {"width=\"10000\" height=\"5000\"", 5793, 2896},
      {"width=\"100000\" height=\"10\"", 32767, 3},
      {"width=\"40000\" height=\"300\"", 32767, 246},
      // Fitted, 17521.58 x 957.52, 17216.20 x 974.50, 32735.5 x 512.5: to the nearest pixel each
      // would pass the pixels' worth.
      {"width=\"17750\" height=\"970\"", 17521, 957},
      {"width=\"21200\" height=\"1200\"", 17216, 974},
      {"width=\"32735.5\" height=\"512.5\"", 32735, 512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    const image_internal::PixelBuffer pixels = pixelsOf(sized(c.root));
    EXPECT_EQ(pixels.width, c.width);
    EXPECT_EQ(pixels.height, c.height);
  }
}

// The rule by which the worker sizes a drawing never gives a size the module refuses: at most
// 4096 x 4096 pixels' worth and 32 767 pixels a side, whatever the drawing asks for.
TEST(SVGDrawingTest, EverySizeTheWorkerMayGiveIsAccepted) {
  namespace worker = image_internal::svg_worker;
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> exponent(std::log(0.5), std::log(1e9));
  for (int i = 0; i < 200000; ++i) {
    const double width = std::exp(exponent(random));
    const double height = std::exp(exponent(random));
    const worker::DrawingSize size = worker::fittedDrawingSize(width, height);
    ASSERT_TRUE(worker::fitsTheLimits(size.columns, size.rows))
        << width << " x " << height << " -> " << size.columns << " x " << size.rows;
  }
  for (const double side : {4095.5, 4096.0, 4096.49, 4096.5, 16384.5, 32766.5, 32767.0, 32767.5}) {
    for (const double other : {0.5, 1.0, 511.5, 1023.75, 1024.5, 4096.5}) {
      const worker::DrawingSize size = worker::fittedDrawingSize(side, other);
      EXPECT_TRUE(worker::fitsTheLimits(size.columns, size.rows)) << side << " x " << other;
    }
  }
}

// librsvg's limit on an attribute's length (10 MB) is lifted: the drawing's memory is bounded
// instead, so a drawing holding a long attribute is drawn.
TEST(SVGDrawingTest, AnAttributeOfMoreThanTenMegabytesIsDrawn) {
  const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><rect width=\"10\" "
                          "height=\"10\" fill=\"#ff0000\" data-note=\"" + std::string(11'000'000, 'x') + "\"/></svg>";
  const image_internal::PixelBuffer pixels = pixelsOf(svg);
  ASSERT_EQ(pixels.width, 10);
  EXPECT_EQ(pixels.row(5)[4 * 5], 255);
}

// A picture of noise, whose PNG does not compress: its base64 is long.
QImage noise(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  std::mt19937 random(11);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) row[x] = qRgb(random() & 255, random() & 255, random() & 255);
  }
  return image;
}

bool samePixels(const image_internal::PixelBuffer& a, const image_internal::PixelBuffer& b) {
  if (a.width != b.width || a.height != b.height) return false;
  for (std::int64_t y = 0; y < a.height; ++y) {
    if (std::memcmp(a.row(y), b.row(y), static_cast<std::size_t>(a.width * 4)) != 0) return false;
  }
  return true;
}

// Long runs of base64 (most of a drawing that holds a photo) are not read by the XML reader but
// from the file's bytes, where they are used: whatever they stand in (a picture's address, in any
// case, an attribute, a text, a section of character data), the drawing is drawn as it
// is written, as when the same base64 is broken into lines, which the reader reads itself. A
// document that holds the markers' own character, or is not read as UTF-8, is read as it was.
TEST(SVGDrawingTest, LongBase64IsDrawnAsItIsWritten) {
  const Bytes png = image_test::encode(noise(160, 160), "png");
  const std::string base64 =
      QByteArray(reinterpret_cast<const char*>(png.data()), static_cast<qsizetype>(png.size())).toBase64().toStdString();
  ASSERT_GT(base64.size(), std::size_t{80'000});
  std::string wrapped;
  for (std::size_t at = 0; at < base64.size(); at += 76) wrapped += base64.substr(at, 76) + "\n";
  const auto svg = [](const std::string& inside) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"160\" "
                      "height=\"160\">" + inside + "</svg>";
  };
  const auto picture = [&](const std::string& address) {
    return svg("<image width=\"160\" height=\"160\" xlink:href=\"" + address + "\"/>");
  };
  const image_internal::PixelBuffer lines = pixelsOf(picture("data:image/png;base64," + wrapped));
  ASSERT_EQ(lines.width, 160);
  EXPECT_FALSE(samePixels(lines, pixelsOf(svg(""))));
  EXPECT_TRUE(samePixels(pixelsOf(picture("data:image/png;base64," + base64)), lines));
  EXPECT_TRUE(samePixels(pixelsOf(picture("DATA:IMAGE/PNG;BASE64," + base64)), lines));
  EXPECT_TRUE(samePixels(pixelsOf("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" +
                                  picture("data:image/png;base64," + base64)),
                         lines));
  EXPECT_TRUE(samePixels(
      pixelsOf(svg("<desc>\uE000\uE0010\uE001</desc><image width=\"160\" height=\"160\" xlink:href=\"data:image/png;base64," +
                   base64 + "\"/>")),
      lines));

  // A long run in a style sheet's text or its section of character data, an attribute, and a
  // reference to an element by its name, each set against the same text written with its first
  // character as a reference, which the reader reads itself: the square is blue only when the
  // selector keeps the attribute's text, and red only when the reference finds the element.
  const std::string run = "base64," + base64;
  const std::string referred = "base64,&#" + std::to_string(static_cast<int>(base64[0])) + ";" + base64.substr(1);
  const std::string blue = "<rect width=\"160\" height=\"160\" data-k=\"" + referred + "\"/>";
  const std::string selector = "rect[data-k=\"" + run + "\"]{fill:#0000ff}";
  const auto centre = [](const image_internal::PixelBuffer& pixels) {
    const std::uint8_t* p = pixels.row(80) + 4 * 80;
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(centre(pixelsOf(svg("<style>" + selector + "</style>" + blue))), (std::vector<int>{0, 0, 255, 255}));
  EXPECT_EQ(centre(pixelsOf(svg("<style><![CDATA[" + selector + "]]></style>" + blue))), (std::vector<int>{0, 0, 255, 255}));
  EXPECT_EQ(centre(pixelsOf(svg("<style>rect[data-k=\"" + referred + "\"]{fill:#0000ff}</style><rect width=\"160\" "
                                "height=\"160\" data-k=\"" + run + "\"/>"))),
            (std::vector<int>{0, 0, 255, 255}));
  EXPECT_EQ(centre(pixelsOf(svg("<defs><rect id=\"" + run + "\" width=\"160\" height=\"160\" fill=\"#ff0000\"/></defs>"
                                "<use xlink:href=\"#" + referred + "\"/>"))),
            (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(centre(pixelsOf(svg("<defs><rect id=\"" + referred + "\" width=\"160\" height=\"160\" fill=\"#ff0000\"/></defs>"
                                "<use xlink:href=\"#" + run + "\"/>"))),
            (std::vector<int>{255, 0, 0, 255}));
}

// A drawing of 160 x 160 holding `inside`, the long base64 of a PNG of noise, and the colour at its centre.
std::string drawingOf160(const std::string& inside) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"160\" "
         "height=\"160\">" + inside + "</svg>";
}

std::string noiseBase64() {
  const Bytes png = image_test::encode(noise(160, 160), "png");
  return QByteArray(reinterpret_cast<const char*>(png.data()), static_cast<qsizetype>(png.size())).toBase64().toStdString();
}

std::vector<int> centreOf(const image_internal::PixelBuffer& pixels) {
  const std::uint8_t* p = pixels.row(pixels.height / 2) + 4 * (pixels.width / 2);
  return {p[0], p[1], p[2], p[3]};
}

// The markers that stand for long base64 runs while the XML reader reads cannot be spelt by the
// file: the markers' characters written as character references are text like any other. A
// picture's address spelt as the marker of the run in another element is no picture (it holds no
// base64), and a marker that cannot be read does not keep the runs after it in the same text from
// being read: the square is blue only when the style sheet's selector keeps the attribute's run.
TEST(SVGDrawingTest, NoTextOfTheFileIsTakenForAMarker) {
  const std::string base64 = noiseBase64();
  ASSERT_GT(base64.size(), std::size_t{80'000});
  const image_internal::PixelBuffer none = pixelsOf(drawingOf160(""));
  const image_internal::PixelBuffer picture =
      pixelsOf(drawingOf160("<image width=\"160\" height=\"160\" xlink:href=\"data:image/png;base64," + base64 + "\"/>"));
  ASSERT_FALSE(samePixels(picture, none));
  for (const std::string& spelt : {std::string("&#xE000;0&#xE001;"), std::string("&#57344;0&#57345;"),
                                   std::string("&#xe000;&#x30;&#xe001;")}) {
    SCOPED_TRACE(spelt);
    EXPECT_TRUE(samePixels(pixelsOf(drawingOf160("<desc>base64," + base64 + "</desc><image width=\"160\" height=\"160\" "
                                                 "xlink:href=\"data:image/png;base64," + spelt + "\"/>")),
                           none));
  }
  const std::string blue = "<rect width=\"160\" height=\"160\" data-k=\"base64," + base64 + "\"/>";
  for (const std::string& unreadable : {std::string("&#xE000;x&#xE001;"), std::string("&#xE000;99&#xE001;"),
                                        std::string("&#xE000;"), std::string("&#xE001;&#xE000;0")}) {
    SCOPED_TRACE(unreadable);
    EXPECT_EQ(centreOf(pixelsOf(drawingOf160("<style>/* " + unreadable + " */ rect[data-k=\"base64," + base64 +
                                             "\"]{fill:#0000ff}</style>" + blue))),
              (std::vector<int>{0, 0, 255, 255}));
  }
}

// A translucent colour whose channels all differ arrives premultiplied as bytes R, G, B, A at every
// pixel, at every width from 1 to 140 and heights 1 to 3: no channel is swapped, none is lost.
TEST(SVGDrawingTest, TranslucentPixelsArriveAsPremultipliedRGBA) {
  for (int height = 1; height <= 3; ++height) {
    for (int width = 1; width <= 140; ++width) {
      const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) + "\" height=\"" +
                              std::to_string(height) + "\"><rect width=\"100%\" height=\"100%\" fill=\"rgb(200,100,40)\" "
                              "fill-opacity=\"0.6\"/></svg>";
      const image_internal::PixelBuffer pixels = pixelsOf(svg);
      ASSERT_EQ(pixels.width, width);
      ASSERT_EQ(pixels.height, height);
      ASSERT_TRUE(pixels.hasAlpha);
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          const std::uint8_t* p = pixels.row(y) + 4 * x;
          // 0.6 of 255 is 153: premultiplied, 120, 60 and 24.
          const int expected[4] = {120, 60, 24, 153};
          for (int channel = 0; channel < 4; ++channel) {
            ASSERT_LE(std::abs(p[channel] - expected[channel]), 1)
                << width << " x " << height << " at " << x << "," << y << " channel " << channel;
          }
        }
      }
    }
  }
}

std::string failureOf(const std::function<void()>& work) {
  try {
    work();
  } catch (const DrevalonError& e) {
    return e.what();
  } catch (const CancellationError&) {
    return "cancelled";
  }
  return "";
}

// An inline picture measured before drawing in a format librsvg's loader reads as that format is
// drawn under its own type; one that is not (an icon or a WebP named as a PNG) is handed on as named,
// its loader refuses it, and the drawing says a picture it holds was not drawn.
TEST(SVGDrawingTest, OnlyPicturesTheLoaderGivesBackAreDrawn) {
  const auto withPicture = [](const char* format) {
    const Bytes bytes = image_test::encode(image_test::filled(16, 16, Qt::red), format);
    return std::string(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"16\" "
        "height=\"16\"><image width=\"16\" height=\"16\" xlink:href=\"data:image/png;base64,") +
           QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())).toBase64().toStdString() +
           "\"/></svg>";
  };
  DrevalonLocale::setCurrent(Locale("en"));
  for (const auto& [format, drawn] : {std::pair<const char*, bool>{"png", true}, {"bmp", true}, {"ico", false}, {"webp", false}}) {
    SCOPED_TRACE(format);
    if (drawn) {
      const image_internal::PixelBuffer pixels = pixelsOf(withPicture(format));
      ASSERT_EQ(pixels.width, 16);
      EXPECT_EQ(pixels.row(8)[4 * 8 + 3], 255);
      EXPECT_EQ(pixels.row(8)[4 * 8], 255);
    } else {
      EXPECT_EQ(failureOf([&] { pixelsOf(withPicture(format)); }),
                "The drawing could not be drawn in full: a picture it holds could not be drawn");
    }
  }
  DrevalonLocale::resetForTesting();
}

// A round- or square-capped subpath of no length is a dot, as SVG draws it; a butt-capped one is nothing.
TEST(SVGDrawingTest, ZeroLengthSubpathsAreDrawnByTheirCaps) {
  const auto dot = [](const std::string& cap) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"20\"><path d=\"M10 10h0\" stroke=\"#000\" "
           "stroke-width=\"6\" stroke-linecap=\"" + cap + "\"/></svg>";
  };
  for (const auto& [cap, drawn] : {std::pair<std::string, bool>{"round", true}, {"square", true}, {"butt", false}}) {
    SCOPED_TRACE(cap);
    const image_internal::PixelBuffer pixels = pixelsOf(dot(cap));
    ASSERT_EQ(pixels.width, 20);
    EXPECT_EQ(pixels.row(10)[4 * 10 + 3], drawn ? 255 : 0);
    EXPECT_EQ(pixels.row(0)[3], 0);
  }
}

using test_support::endlessDrawing;


std::string english(LocalizedStringResource reason) {
  reason.locale = Locale("en");
  return reason.resolved();
}

// A drawing not drawn within its time limit is not compared, and says so, naming its processor
// time and the time in all after which it is ended anyway; the next one is drawn.
TEST(SVGDrawingTest, ADrawingPastItsTimeLimitEndsWithAMessage) {
  DrevalonLocale::setCurrent(Locale("en"));
  {
    const image_internal::ScopedSVGTimeLimitForTesting shortened(std::chrono::milliseconds(300));
    EXPECT_EQ(failureOf([] { pixelsOf(endlessDrawing()); }),
              "The drawing could not be drawn in the time it may take (" +
                  std::to_string(ImageReader::wholeSeconds(ImageReader::kDrawingTimeLimit)) + " s of processor time, " +
                  std::to_string(ImageReader::wholeSeconds(image_internal::svgDrawingWallClockLimit(ImageReader::kDrawingTimeLimit))) +
                  " s in all)");
    EXPECT_EQ(failureOf([] { pixelsOf(endlessDrawing()); }), english(image_internal::drawingOutOfTimeReason()));
  }
  EXPECT_EQ(pixelsOf(sized("width=\"3\" height=\"2\"")).width, 3);
  DrevalonLocale::resetForTesting();
}

// The time grows with the file's own bytes: a file of 2 MiB (a comment, which the cleaning drops,
// and an entity of 4 000 characters used 384 times, which it expands to 1.5 MiB) is given its 2
// seconds more (scaled, as every limit, in a sanitized build), neither the one of the document it
// expands to nor none for the comment.
TEST(SVGDrawingTest, TheTimeCountsTheFilesOwnBytes) {
  DrevalonLocale::setCurrent(Locale("en"));
  std::string uses;
  for (int i = 0; i < 384; ++i) uses += "&e;";
  std::string svg = endlessDrawing();
  svg.insert(svg.find('>', svg.find("<svg")) + 1, "<!--" + std::string(std::size_t{2} << 20, 'x') + "--><desc>" + uses + "</desc>");
  svg = "<!DOCTYPE svg [<!ENTITY e \"" + std::string(4000, 'x') + "\">]>" + svg;
  ASSERT_LT(svg.size(), std::size_t{3} << 20);
  ASSERT_NE(english(image_internal::drawingOutOfTimeReason(svg.size())),
            english(image_internal::drawingOutOfTimeReason(std::size_t{3} << 19)));
  const image_internal::ScopedSVGTimeLimitForTesting shortened(std::chrono::milliseconds(300));
  EXPECT_EQ(failureOf([&] { pixelsOf(svg); }), english(image_internal::drawingOutOfTimeReason(svg.size())));
  DrevalonLocale::resetForTesting();
}

// What a document's entities add when it is read is bounded by its size (as many characters as it
// holds bytes, at least 1 MiB): an entity of 4 000 characters used 25 000 or 100 000 times in one
// text or attribute (files of 79 KB and 304 KB) is not read, and the drawing says why; used
// 200 times, or named in a comment or a section of character data (where nothing is expanded), it
// is drawn.
TEST(SVGDrawingTest, WhatEntitiesAddIsBoundedByTheFilesSize) {
  DrevalonLocale::setCurrent(Locale("en"));
  const auto withUses = [](int uses, const std::string& before = "<desc>", const std::string& after = "</desc>") {
    std::string text;
    for (int i = 0; i < uses; ++i) text += "&e;";
    return "<!DOCTYPE svg [<!ENTITY e \"" + std::string(4000, 'x') +
           "\">]><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"3\" height=\"2\">" + before + text + after +
           "<rect width=\"3\" height=\"2\" fill=\"#ff0000\"/></svg>";
  };
  const std::string refused = "The drawing is too large to compare: its entities would add more than 1 MiB of text to it";
  struct Case {
    const char* name;
    std::string svg;
    bool drawn;
  };
  const std::vector<Case> cases = {
      {"25 000 uses", withUses(25'000), false},
      {"100 000 uses", withUses(100'000), false},
      {"25 000 uses in an attribute", withUses(25'000, "<desc id=\"", "\"/>"), false},
      {"200 uses", withUses(200), true},
      {"25 000 uses in a comment", withUses(25'000, "<!--", "-->"), true},
      {"25 000 uses in character data", withUses(25'000, "<desc><![CDATA[", "]]></desc>"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.drawn) {
      const image_internal::PixelBuffer pixels = pixelsOf(c.svg);
      ASSERT_EQ(pixels.width, 3);
      EXPECT_EQ(pixels.row(1)[0], 255);
    } else {
      EXPECT_EQ(failureOf([&] { pixelsOf(c.svg); }), refused);
    }
  }
  EXPECT_EQ(english(image_internal::drawingEntitiesTooLargeReason(std::uint64_t{16} << 20)),
            "The drawing is too large to compare: its entities would add more than 16 MiB of text to it");
  DrevalonLocale::resetForTesting();
}

// librsvg draws nested elements by recursion: 2 000 nested groups overflow its stack. Elements
// nested deeper than 256 levels (the root the first) are not drawn, with a message that says so;
// a drawing nested as deep as that is drawn.
TEST(SVGDrawingTest, ElementsNestedTooDeepEndWithAMessage) {
  DrevalonLocale::setCurrent(Locale("en"));
  const auto nested = [](int groups) {
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">";
    for (int i = 0; i < groups; ++i) svg += "<g>";
    svg += "<rect width=\"10\" height=\"10\" fill=\"#ff0000\"/>";
    for (int i = 0; i < groups; ++i) svg += "</g>";
    return svg + "</svg>";
  };
  const image_internal::PixelBuffer deepest = pixelsOf(nested(254));  // the rectangle at level 256
  ASSERT_EQ(deepest.width, 10);
  EXPECT_EQ(deepest.row(5)[4 * 5], 255);
  for (const int groups : {255, 2000, 100'000}) {
    SCOPED_TRACE(groups);
    EXPECT_EQ(failureOf([&] { pixelsOf(nested(groups)); }),
              "The drawing could not be drawn: its elements are nested more than 256 levels deep");
  }
  DrevalonLocale::resetForTesting();
}

// Chains of references librsvg follows by recursion, each link drawn inside the one before, and a
// text whose spacing makes librsvg panic. A drawing deeper than the main thread's stack holds is
// drawn (the worker draws on a deep stack) or, should its worker end all the same, said not to be
// drawn because its drawing program stopped: never "Not a decodable image", which would blame a
// valid file.
struct DeepDrawing {
  const char* name;
  std::string (*svg)();
};

void PrintTo(const DeepDrawing& c, std::ostream* os) { *os << c.name; }

std::string deepDrawing(const std::string& inside) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"20\" "
         "height=\"20\">" + inside + "</svg>";
}

// `count` elements, the first drawing a red square and each other referring to the one before
// through `link(i)`, and a last element that draws the end of the chain.
std::string chain(int count, const std::function<std::string(int)>& link, const std::string& last) {
  std::string inside = "<defs>";
  for (int i = 0; i < count; ++i) inside += link(i);
  return deepDrawing(inside + "</defs>" + last);
}

std::vector<DeepDrawing> deepDrawings() {
  return {
      {"AChainOf3000Uses",
       [] {
         return chain(3000, [](int i) {
           return i == 0 ? std::string("<rect id=\"e0\" width=\"20\" height=\"20\" fill=\"#ff0000\"/>")
                         : "<use id=\"e" + std::to_string(i) + "\" xlink:href=\"#e" + std::to_string(i - 1) + "\"/>";
         }, "<use xlink:href=\"#e2999\"/>");
       }},
      {"EightGroupsNested250DeepEachUsingTheOneBefore",
       [] {
         std::string inside = "<defs>";
         for (int g = 0; g < 8; ++g) {
           inside += "<g id=\"g" + std::to_string(g) + "\">";
           for (int i = 0; i < 249; ++i) inside += "<g>";
           inside += g == 0 ? std::string("<rect width=\"20\" height=\"20\" fill=\"#ff0000\"/>")
                            : "<use xlink:href=\"#g" + std::to_string(g - 1) + "\"/>";
           for (int i = 0; i < 250; ++i) inside += "</g>";
         }
         return deepDrawing(inside + "</defs><use xlink:href=\"#g7\"/>");
       }},
      {"AChainOf1000Masks",
       [] {
         return chain(1000, [](int i) {
           const std::string masked = i == 0 ? "" : " mask=\"url(#m" + std::to_string(i - 1) + ")\"";
           return "<mask id=\"m" + std::to_string(i) + "\"><rect width=\"20\" height=\"20\" fill=\"#ffffff\"" + masked + "/></mask>";
         }, "<rect width=\"20\" height=\"20\" fill=\"#ff0000\" mask=\"url(#m999)\"/>");
       }},
      {"AChainOf1000Patterns",
       [] {
         return chain(1000, [](int i) {
           const std::string fill = i == 0 ? "#ff0000" : "url(#p" + std::to_string(i - 1) + ")";
           return "<pattern id=\"p" + std::to_string(i) + "\" width=\"20\" height=\"20\" patternUnits=\"userSpaceOnUse\">"
                  "<rect width=\"20\" height=\"20\" fill=\"" + fill + "\"/></pattern>";
         }, "<rect width=\"20\" height=\"20\" fill=\"url(#p999)\"/>");
       }},
      {"AChainOf1000Markers",
       [] {
         return chain(1000, [](int i) {
           const std::string marker = i == 0 ? "" : " marker-start=\"url(#k" + std::to_string(i - 1) + ")\"";
           return "<marker id=\"k" + std::to_string(i) + "\" markerWidth=\"20\" markerHeight=\"20\" markerUnits=\"userSpaceOnUse\">"
                  "<path d=\"M0 0L20 20\" stroke=\"#ff0000\"" + marker + "/></marker>";
         }, "<path d=\"M0 0L20 20\" stroke=\"#ff0000\" marker-start=\"url(#k999)\"/>");
       }},
      {"AChainOf1000FilterPictures",
       [] {
         return chain(1000, [](int i) {
           const std::string filter = i == 0 ? "" : " filter=\"url(#f" + std::to_string(i - 1) + ")\"";
           return "<rect id=\"r" + std::to_string(i) + "\" width=\"20\" height=\"20\" fill=\"#ff0000\"" + filter +
                  "/><filter id=\"f" + std::to_string(i) + "\"><feImage xlink:href=\"#r" + std::to_string(i) + "\"/></filter>";
         }, "<rect width=\"20\" height=\"20\" filter=\"url(#f999)\"/>");
       }},
      {"ATextWhoseSpacingMakesLibrsvgPanic",
       [] {
         return deepDrawing("<text x=\"0\" y=\"10\" font-size=\"1e8\" letter-spacing=\"1e30\">ab</text>");
       }},
  };
}

class SVGDeepDrawingTest : public ::testing::TestWithParam<DeepDrawing> {};

TEST_P(SVGDeepDrawingTest, IsDrawnOrSaidNotToBeDrawnNeverUndecodable) {
  DrevalonLocale::setCurrent(Locale("en"));
  const std::string svg = GetParam().svg();
  std::string failure;
  image_internal::PixelBuffer pixels;
  try {
    pixels = pixelsOf(svg);
  } catch (const DrevalonError& e) {
    failure = e.what();
  }
  if (failure.empty()) {
    EXPECT_EQ(pixels.width, 20);
  } else {
    EXPECT_TRUE(failure == "The drawing could not be drawn: the program drawing it stopped without finishing it" ||
                failure.rfind("The drawing could not be drawn in full", 0) == 0)
        << failure;
  }
  DrevalonLocale::resetForTesting();
}

INSTANTIATE_TEST_SUITE_P(Drawings, SVGDeepDrawingTest, ::testing::ValuesIn(deepDrawings()),
                         [](const auto& info) { return std::string(info.param.name); });

// A worker that ends without an answer (here one that ends as soon as it is asked) is a drawing that
// could not be drawn, with its reason, not a file that cannot be decoded.
TEST(SVGDrawingTest, AWorkerThatEndsWithoutAnAnswerIsNamed) {
  DrevalonLocale::setCurrent(Locale("en"));
  test_support::TempDir dir;
  const std::filesystem::path program = dir.path() / "ends";
  std::ofstream(program) << "#!/bin/sh\nkill -SEGV $$\n";
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  {
    image_internal::ScopedSVGWorkerProgramForTesting ending(program);
    EXPECT_EQ(failureOf([] { pixelsOf(deepDrawing("<rect width=\"20\" height=\"20\"/>")); }),
              "The drawing could not be drawn: the program drawing it stopped without finishing it");
  }
  DrevalonLocale::resetForTesting();
}

// The processor time a drawing may take grows with its size: 10 s for one under a MiB, and a
// second more for each whole MiB, so that a large but simple drawing (most of it an inline photo)
// is drawn with room to spare on a busy machine; the message names the limits of that drawing. Here
// the time of a small drawing is shortened to a millisecond: a drawing of 4 MiB is still drawn
// within the seconds its size adds, and one as small that never ends is ended.
TEST(SVGDrawingTest, TheTimeADrawingMayTakeGrowsWithItsSize) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  EXPECT_EQ(image_internal::svgDrawingTimeLimit(0), ImageReader::kDrawingTimeLimit);
  EXPECT_EQ(image_internal::svgDrawingTimeLimit((1 << 20) - 1), ImageReader::kDrawingTimeLimit);
  EXPECT_EQ(image_internal::svgDrawingTimeLimit(1 << 20), ImageReader::kDrawingTimeLimit + seconds(1));
  EXPECT_EQ(image_internal::svgDrawingTimeLimit(95'000'000), ImageReader::kDrawingTimeLimit + seconds(90));
  DrevalonLocale::setCurrent(Locale("en"));
  EXPECT_EQ(english(image_internal::drawingOutOfTimeReason(95'000'000)),
            "The drawing could not be drawn in the time it may take (" +
                std::to_string(ImageReader::wholeSeconds(ImageReader::kDrawingTimeLimit) + 90) + " s of processor time, " +
                std::to_string(ImageReader::wholeSeconds(
                    image_internal::svgDrawingWallClockLimit(ImageReader::kDrawingTimeLimit + seconds(90)))) +
                " s in all)");
  {
    const image_internal::ScopedSVGTimeLimitForTesting shortened(milliseconds(1));
    const std::string large = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><rect width=\"10\" "
                              "height=\"10\" fill=\"#ff0000\" data-note=\"" + std::string(4 << 20, 'x') + "\"/></svg>";
    const image_internal::PixelBuffer pixels = pixelsOf(large);
    ASSERT_EQ(pixels.width, 10);
    EXPECT_EQ(pixels.row(5)[4 * 5], 255);
    EXPECT_EQ(failureOf([] { pixelsOf(endlessDrawing()); }), english(image_internal::drawingOutOfTimeReason()));
  }
  DrevalonLocale::resetForTesting();
}

// The SVG workers this process started that are alive now.
std::vector<pid_t> svgWorkers() {
  std::vector<pid_t> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...; the name may hold spaces and parentheses, so it ends at the last ')'.
    const std::size_t close = line.rfind(')');
    const std::size_t open = line.find('(');
    if (open == std::string::npos || close == std::string::npos || close + 4 > line.size()) continue;
    const std::string comm = line.substr(open + 1, close - open - 1);
    const pid_t parent = static_cast<pid_t>(std::atoll(line.c_str() + close + 4));
    if (parent == ::getpid() && std::string("drevalon-svg-worker").starts_with(comm)) out.push_back(std::stoi(name));
  }
  return out;
}

// The time counted is the worker's own processor time: a worker held up (here stopped for longer
// than the drawing's time) draws when it can and is not ended for the time it waited, short of
// the time in all after which it is ended anyway.
TEST(SVGDrawingTest, TimeTheWorkerIsHeldUpIsNotCounted) {
  ASSERT_EQ(pixelsOf(sized("width=\"3\" height=\"2\"")).width, 3);  // a worker waits for the next drawing
  const std::vector<pid_t> waiting = svgWorkers();
  ASSERT_FALSE(waiting.empty());
  const std::chrono::milliseconds processorTime(2000);
  const image_internal::ScopedSVGTimeLimitForTesting shortened(processorTime);
  for (const pid_t pid : waiting) ::kill(pid, SIGSTOP);
  std::future<std::string> outcome = std::async(std::launch::async, [] {
    return failureOf([] { EXPECT_EQ(pixelsOf(sized("width=\"5\" height=\"4\"")).width, 5); });
  });
  // Held up past the drawing's processor time; a tiny drawing then has nine times as long again.
  std::this_thread::sleep_for(processorTime + std::chrono::milliseconds(500));
  for (const pid_t pid : waiting) ::kill(pid, SIGCONT);
  ASSERT_EQ(outcome.wait_for(test_support::kHangBound), std::future_status::ready);
  EXPECT_EQ(outcome.get(), "");
}

// A drawing that needs more memory than a drawing may take is not compared, and says so; the next
// one is drawn by the same worker. Here the bound is lowered below what an inline picture of
// 4096 x 4096 pixels takes once decoded.
TEST(SVGDrawingTest, ADrawingPastItsMemoryEndsWithAMessage) {
  DrevalonLocale::setCurrent(Locale("en"));
  const Bytes png = image_test::encode(image_test::filled(4096, 4096, Qt::red), "png", 0);  // compressed most
  const std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"16\" "
      "height=\"16\"><image width=\"16\" height=\"16\" xlink:href=\"data:image/png;base64," +
      QByteArray(reinterpret_cast<const char*>(png.data()), static_cast<qsizetype>(png.size())).toBase64().toStdString() +
      "\"/></svg>";
  EXPECT_EQ(pixelsOf(svg).row(8)[4 * 8], 255);  // drawn within the bound in force
  {
    const image_internal::ScopedSVGMemoryLimitForTesting lowered(std::int64_t{32} << 20);
    EXPECT_EQ(failureOf([&] { pixelsOf(svg); }),
              "The drawing could not be drawn in the memory it may take (" +
                  std::to_string(image_internal::kSVGDrawingMemoryLimit >> 20) + " MiB)");
    EXPECT_EQ(pixelsOf(sized("width=\"3\" height=\"2\"")).width, 3);
  }
  EXPECT_EQ(pixelsOf(svg).row(8)[4 * 8], 255);
  DrevalonLocale::resetForTesting();
}

// Without its drawing program an SVG is not drawn, and the message names the program: the
// drawings' program, in German too ("ihr", not the reader's "Ihr").
TEST(SVGDrawingTest, AMissingDrawingProgramIsNamed) {
  for (const auto& [language, message] :
       {std::pair<const char*, const char*>{"en", "SVG drawings cannot be drawn: their drawing program, drevalon-svg-worker, is not installed"},
        {"de", "SVG-Zeichnungen können nicht gezeichnet werden: ihr Zeichenprogramm drevalon-svg-worker ist nicht installiert"}}) {
    SCOPED_TRACE(language);
    DrevalonLocale::setCurrent(Locale(language));
    const image_internal::ScopedSVGWorkerProgramForTesting missing("");
    EXPECT_EQ(failureOf([] { pixelsOf(sized("width=\"3\" height=\"2\"")); }), message);
  }
  DrevalonLocale::setCurrent(Locale("en"));
  EXPECT_EQ(pixelsOf(sized("width=\"3\" height=\"2\"")).width, 3);
  DrevalonLocale::resetForTesting();
}

// Cancel ends a drawing at once: the comparison's task stops, long before the drawing's own limit
// (which would end it with its message instead).
TEST(SVGDrawingTest, CancelEndsADrawingAtOnce) {
  std::stop_source source;
  std::promise<void> started;
  std::future<std::string> outcome = std::async(std::launch::async, [&] {
    const StopTokenScope scope(source.get_token());
    started.set_value();
    return failureOf([] { pixelsOf(endlessDrawing()); });
  });
  started.get_future().wait();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  source.request_stop();
  ASSERT_EQ(outcome.wait_for(test_support::kHangBound), std::future_status::ready);
  EXPECT_EQ(outcome.get(), "cancelled");
}

std::unique_ptr<ChildProcess> startedWorker() {
  std::string tried, error;
  const std::filesystem::path program = findHelperProgram("drevalon-svg-worker", tried);
  EXPECT_FALSE(program.empty()) << tried;
  if (program.empty()) return nullptr;
  std::unique_ptr<ChildProcess> worker = ChildProcess::start(program, {}, {}, error);
  EXPECT_NE(worker, nullptr) << error;
  return worker;
}

void request(ChildProcess& worker, const std::string& drawing, std::chrono::milliseconds processor,
             std::chrono::milliseconds wall) {
  const image_internal::svg_worker::RequestHeader header{drawing.size(), static_cast<std::uint64_t>(processor.count()),
                                                         static_cast<std::uint64_t>(wall.count()), std::uint64_t{1} << 30};
  ASSERT_EQ(::send(worker.channel(), &header, sizeof header, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof header));
  ASSERT_EQ(::send(worker.channel(), drawing.data(), drawing.size(), MSG_NOSIGNAL), static_cast<ssize_t>(drawing.size()));
}

// A worker left alone while it draws (its program killed or crashed) ends by itself a little after
// the drawing's time in all, rather than drawing on for hours: here the module never kills it, and
// the drawing's processor time would last an hour.
TEST(SVGDrawingTest, AWorkerLeftAloneEndsItsDrawingByItself) {
  std::unique_ptr<ChildProcess> worker = startedWorker();
  ASSERT_NE(worker, nullptr);
  request(*worker, endlessDrawing(), std::chrono::hours(1), std::chrono::milliseconds(0));
  const auto bound = std::chrono::steady_clock::now() + test_support::kHangBound;
  while (!worker->exited() && std::chrono::steady_clock::now() < bound) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(worker->exited()) << "the worker was still drawing";
}

// The worker counts its own processor time, on its own clock: past the drawing's, it answers that
// the time is over, whatever time in all it was given.
TEST(SVGDrawingTest, TheWorkerCountsItsOwnProcessorTime) {
  std::unique_ptr<ChildProcess> worker = startedWorker();
  ASSERT_NE(worker, nullptr);
  request(*worker, endlessDrawing(), std::chrono::milliseconds(300), std::chrono::hours(1));
  image_internal::svg_worker::AnswerHeader answer{};
  ASSERT_EQ(waitReadable(worker->channel(), std::chrono::steady_clock::now() + test_support::kHangBound, {}),
            WaitOutcome::ready)
      << "no answer";
  ASSERT_EQ(::recv(worker->channel(), &answer, sizeof answer, MSG_WAITALL), static_cast<ssize_t>(sizeof answer));
  EXPECT_EQ(answer.status, image_internal::svg_worker::outOfTime);
}

// The minor page faults of a process so far (the tenth field of /proc/<pid>/stat after its name).
long long minorFaults(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  for (int i = 0; i < 7 && fields >> field; ++i) {
  }
  long long faults = -1;
  fields >> faults;
  return faults;
}

// Draws `drawing` in `worker` and reads its whole answer.
void drawIn(ChildProcess& worker, const std::string& drawing) {
  request(worker, drawing, std::chrono::seconds(10), std::chrono::seconds(100));
  image_internal::svg_worker::AnswerHeader answer{};
  ASSERT_EQ(waitReadable(worker.channel(), std::chrono::steady_clock::now() + test_support::kHangBound, {}), WaitOutcome::ready);
  ASSERT_EQ(::recv(worker.channel(), &answer, sizeof answer, MSG_WAITALL), static_cast<ssize_t>(sizeof answer));
  ASSERT_EQ(answer.status, image_internal::svg_worker::drawn);
  std::vector<std::uint8_t> pixels(std::size_t{answer.width} * answer.height * 4);
  ASSERT_EQ(::recv(worker.channel(), pixels.data(), pixels.size(), MSG_WAITALL), static_cast<ssize_t>(pixels.size()));
}

// A worker gives the memory a drawing took back to the system only when it holds much: a drawing
// of a few megabytes (a flag of 1 200 x 800 with a clip path) drawn again finds its pages where
// they were, rather than faulting them all in again.
TEST(SVGDrawingTest, AWorkerHoldingLittleKeepsItsPagesForTheNextDrawing) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator gives back its quarantine after every drawing";
#endif
  std::unique_ptr<ChildProcess> worker = startedWorker();
  ASSERT_NE(worker, nullptr);
  const std::string flag =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1200\" height=\"800\"><defs><clipPath id=\"c\"><circle "
      "cx=\"600\" cy=\"400\" r=\"380\"/></clipPath></defs><rect width=\"1200\" height=\"800\" fill=\"#0055a4\"/><g "
      "clip-path=\"url(#c)\"><rect width=\"1200\" height=\"400\" fill=\"#ffffff\"/><rect y=\"400\" width=\"1200\" "
      "height=\"400\" fill=\"#ef4135\"/></g></svg>";
  drawIn(*worker, flag);
  drawIn(*worker, flag);
  const long long before = minorFaults(worker->pid());
  drawIn(*worker, flag);
  const long long faulted = minorFaults(worker->pid()) - before;
  ASSERT_GE(before, 0);
  const long long surfacePages = 1200 * 800 * 4 / 4096;
  EXPECT_LT(faulted, surfacePages / 4) << faulted << " pages faulted in";
}

}  // namespace
}  // namespace drevalon::svg_drawing

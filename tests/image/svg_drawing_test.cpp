// SVG drawings as librsvg draws them, in the worker process: what a drawing shows decides the
// verdict (clip paths, masks, patterns, filters, markers, symbols and blend modes included), the
// pixels arrive in the module's layout at the drawing's own size, and a drawing that takes too long
// or whose comparison is cancelled ends without a verdict.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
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

class SVGDrawingComparisonTest : public ::testing::TestWithParam<DrawingCase> {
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

image_internal::PixelBuffer pixelsOf(const std::string& svg) {
  return image_internal::decodeToSRGB(std::span(reinterpret_cast<const std::uint8_t*>(svg.data()), svg.size()),
                                      ImageReader::kMaximumPixelCount)
      .image;
}

std::string sized(const std::string& rootAttributes) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" " + rootAttributes + "><rect width=\"100%\" height=\"100%\"/></svg>";
}

// The root's width and height, else its view box, fitted within 4096 x 4096 pixels' worth.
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    const image_internal::PixelBuffer pixels = pixelsOf(sized(c.root));
    EXPECT_EQ(pixels.width, c.width);
    EXPECT_EQ(pixels.height, c.height);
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

// An inline picture in a format that is not measured before drawing, or that librsvg's loader would
// not read as that format, is left out; a PNG is drawn.
TEST(SVGDrawingTest, OnlyMeasuredInlinePicturesAreDrawn) {
  const auto withPicture = [](const char* format) {
    const Bytes bytes = image_test::encode(image_test::filled(16, 16, Qt::red), format);
    return std::string(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"16\" "
        "height=\"16\"><image width=\"16\" height=\"16\" xlink:href=\"data:image/png;base64,") +
           QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())).toBase64().toStdString() +
           "\"/></svg>";
  };
  for (const auto& [format, drawn] : {std::pair<const char*, bool>{"png", true}, {"bmp", true}, {"ico", false}, {"webp", false}}) {
    SCOPED_TRACE(format);
    const image_internal::PixelBuffer pixels = pixelsOf(withPicture(format));
    ASSERT_EQ(pixels.width, 16);
    EXPECT_EQ(pixels.row(8)[4 * 8 + 3], drawn ? 255 : 0);
    EXPECT_EQ(pixels.row(8)[4 * 8], drawn ? 255 : 0);
  }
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

// A drawing not drawn within its time limit is not compared, and says so; the next one is drawn.
TEST(SVGDrawingTest, ADrawingPastItsTimeLimitEndsWithAMessage) {
  DrevalonLocale::setCurrent(Locale("en"));
  {
    const image_internal::ScopedSVGTimeLimitForTesting shortened(std::chrono::milliseconds(300));
    EXPECT_EQ(failureOf([] { pixelsOf(endlessDrawing()); }),
              "The drawing could not be drawn in the time it may take (" +
                  std::to_string(ImageReader::wholeSeconds(ImageReader::kDrawingTimeLimit)) + " s)");
  }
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

// A worker left alone while it draws (its program killed or crashed) ends by itself a little after
// the drawing's time, rather than drawing on for hours: here the module never kills it.
TEST(SVGDrawingTest, AWorkerLeftAloneEndsItsDrawingByItself) {
  std::string tried, error;
  const std::filesystem::path program = findHelperProgram("drevalon-svg-worker", tried);
  ASSERT_FALSE(program.empty()) << tried;
  std::unique_ptr<ChildProcess> worker = ChildProcess::start(program, {}, {}, error);
  ASSERT_NE(worker, nullptr) << error;
  const std::string drawing = endlessDrawing();
  const std::uint64_t header[2] = {drawing.size(), 0};  // no time at all
  ASSERT_EQ(::send(worker->channel(), header, sizeof header, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof header));
  ASSERT_EQ(::send(worker->channel(), drawing.data(), drawing.size(), MSG_NOSIGNAL), static_cast<ssize_t>(drawing.size()));
  const auto bound = std::chrono::steady_clock::now() + test_support::kHangBound;
  while (!worker->exited() && std::chrono::steady_clock::now() < bound) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(worker->exited()) << "the worker was still drawing";
}

}  // namespace
}  // namespace drevalon::svg_drawing

// A drawing's inline pictures count together against the pixel limit of one picture: librsvg keeps
// the pixels of every one while it draws. Each counts the size its header announces; an icon
// named as a PNG is refused by the PNG loader, and the drawing says a picture was not drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/drevalon_error.h"
#include "image/image_reader.h"
#include "image/image_test_support.h"
#include "image/internal/decoding.h"
#include "image/internal/frame_source.h"
#include "image/internal/image_bundle.h"
#include "image/internal/svg_drawing.h"
#include "image/svg_reference_cases.h"
#include "platform/localized_string.h"

namespace drevalon::svg_picture_pixels {
namespace {

using image_test::Bytes;

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string png(int width, int height) { return text(image_test::encode(image_test::filled(width, height, Qt::red), "png")); }

// A drawing holding each picture once, inline, in an <image> of its own.
std::string drawingOf(const std::vector<std::string>& pictures) {
  std::string inside;
  for (const std::string& picture : pictures) inside += svg_test::image("data:image/png;base64," + svg_test::base64(picture));
  return svg_test::drawing(inside);
}

// An icon of one entry whose record says 16 x 16 and which holds `picture` (a PNG) as it stands.
std::string iconHolding(const std::string& picture) {
  std::string out("\0\0\1\0\1\0", 6);
  const auto put = [&](std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  put(16, 1);  // width
  put(16, 1);  // height
  put(0, 1);   // colours
  put(0, 1);
  put(1, 2);   // planes
  put(32, 2);  // bits per pixel
  put(static_cast<std::uint32_t>(picture.size()), 4);
  put(22, 4);  // where the picture starts
  return out + picture;
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A PNG whose header announces `side` x `side` pixels and which holds one pixel's data: what it
// costs is read from its header alone.
std::string pngAnnouncing(std::uint32_t side) {
  Bytes png = image_test::encode(image_test::filled(1, 1, Qt::white), "png");
  for (int i = 0; i < 4; ++i) {
    png[16 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(side >> (24 - 8 * i));
    png[20 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(side >> (24 - 8 * i));
  }
  const std::uint32_t crc = crc32(&png[12], 17);  // "IHDR" and its 13 data bytes
  for (int i = 0; i < 4; ++i) png[29 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
  return text(png);
}

// The error of decoding `svg` under a cap of `cap` pixels, or "" when it decodes.
std::string refusal(const std::string& svg, std::int64_t cap) {
  try {
    const image_internal::SRGBFrame frame =
        image_internal::decodeToSRGB(std::span(reinterpret_cast<const std::uint8_t*>(svg.data()), svg.size()), cap);
    EXPECT_EQ(frame.image.width, 64);
    return "";
  } catch (const DrevalonError& e) {
    return e.what();
  }
}

TEST(SVGPicturePixelsTest, TheInlinePicturesOfADrawingCountTogether) {
  constexpr std::int64_t kCap = 10000;
  const std::string refused =
      "The drawing is too large to compare: its inline pictures hold more than 10000 pixels together";
  const std::string notDrawn = "The drawing could not be drawn in full: a picture it holds could not be drawn";
  const std::string square = png(40, 40);  // 1 600 pixels
  struct Case {
    std::string name;
    std::string svg;
    std::string error;
  };
  const std::vector<Case> cases{
      {"no picture", svg_test::drawing(), ""},
      {"six pictures of 1 600 pixels: 9 600", drawingOf(std::vector<std::string>(6, square)), ""},
      {"seven pictures of 1 600 pixels: 11 200", drawingOf(std::vector<std::string>(7, square)), refused},
      {"one picture of 10 000 pixels, the limit itself", drawingOf({png(100, 100)}), ""},
      {"one picture of 10 100 pixels", drawingOf({png(101, 100)}), refused},
      {"pictures of other sizes, 10 000 in all", drawingOf({png(50, 100), png(100, 25), png(25, 100)}), ""},
      {"pictures of other sizes, 10 001 in all", drawingOf({png(50, 100), png(100, 25), png(25, 100), png(1, 1)}),
       refused},
      // An icon is handed on as its address declares it, a PNG, and the PNG loader refuses it: the
      // drawing is not compared, and says why.
      {"an icon recording 16 x 16 that holds a 101 x 100 PNG", drawingOf({iconHolding(png(101, 100))}), notDrawn},
      {"an icon recording 16 x 16 that holds a 60 x 60 PNG", drawingOf({iconHolding(png(60, 60))}), notDrawn},
      {"three icons holding a PNG declaring 60 x 60 that fails",
       drawingOf(std::vector<std::string>(3, iconHolding(pngAnnouncing(60)))), notDrawn},
      // A picture that fails to decode has cost its declared size all the same, and is not drawn.
      {"two PNGs declaring 60 x 60 that fail, and a 40 x 40 one: 8 800",
       drawingOf({pngAnnouncing(60), pngAnnouncing(60), square}), notDrawn},
      {"three PNGs declaring 60 x 60 that fail: 10 800", drawingOf(std::vector<std::string>(3, pngAnnouncing(60))),
       refused},
      {"two icons holding a PNG declaring 60 x 60 that fails", drawingOf(std::vector<std::string>(2, iconHolding(pngAnnouncing(60)))),
       notDrawn},
      // Its header announces the first image, 1 x 1; every frame is decoded onto the screen.
      {"a GIF of one pixel on a 101 x 100 screen",
       drawingOf({text(image_test::animatedGIF(1, 1, {{0}}, -1, {101, 100}))}), refused},
      {"a GIF of one pixel on a 100 x 100 screen",
       drawingOf({text(image_test::animatedGIF(1, 1, {{0}}, -1, {100, 100}))}), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refusal(c.svg, kCap), c.error);
  }
}

// Under the reader's own limit, 2^28 pixels, with pictures whose headers announce their size: a
// drawing holding pictures of 2^28 pixels together is not refused for its pictures (librsvg may then
// take longer than a drawing may, which is a refusal of its own), one more pixel is.
TEST(SVGPicturePixelsTest, TheReadersLimitHoldsForTheDrawingsPicturesTogether) {
  ASSERT_EQ(ImageReader::kMaximumPixelCount, std::int64_t{1} << 28);
  const auto read = [](const std::string& svg) -> std::string {
    try {
      ImageReader().read(std::span(reinterpret_cast<const std::uint8_t*>(svg.data()), svg.size()));
      return "";
    } catch (const DrevalonError& e) {
      return e.what();
    }
  };
  const std::string refused =
      "The drawing is too large to compare: its inline pictures hold more than 268435456 pixels together";
  EXPECT_NE(read(drawingOf({pngAnnouncing(16384)})), refused);
  EXPECT_NE(read(drawingOf(std::vector<std::string>(4, pngAnnouncing(8192)))), refused);
  EXPECT_EQ(read(drawingOf({pngAnnouncing(16384), png(1, 1)})), refused);
  EXPECT_EQ(read(drawingOf(std::vector<std::string>(5, pngAnnouncing(8192)))), refused);
  EXPECT_EQ(read(drawingOf({pngAnnouncing(65535)})), refused);
}

// The placeholders of a template as "<argument>:<conversion>", sorted: unnumbered ones take the
// arguments in turn, "%2$lld" takes the second.
std::vector<std::string> placeholders(std::string_view templ) {
  static const std::regex conversion(R"(%%|%(?:([0-9]+)\$)?(@|q[diu]|l{0,2}[diu]))");
  std::vector<std::string> out;
  int next = 0;
  const std::string text(templ);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), conversion); it != std::sregex_iterator(); ++it) {
    if ((*it)[0] == "%%") continue;
    const int argument = (*it)[1].matched ? std::stoi((*it)[1]) : ++next;
    out.push_back(std::to_string(argument) + ":" + (*it)[2].str());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::size_t count(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

std::string written(const LocalizedArgument& argument) {
  if (const auto* text = std::get_if<std::string>(&argument)) return *text;
  return std::to_string(std::get<std::int64_t>(argument));
}

// Every refusal of the reader and the comparator has its own wording in every language, with the
// English placeholders (by argument and kind) and its "×" signs, and every argument written.
TEST(SVGPicturePixelsTest, TheReadersRefusalsAreTranslatedIntoTheFourteenLanguages) {
  using image_internal::pagesTooLargeReason;
  const std::string file("\u2039file\u203A");
  const std::vector<LocalizedStringResource> reasons = {
      image_internal::picturesTooLargeReason(12345),
      image_internal::drawingOutOfTimeReason(),
      image_internal::drawingOutOfTimeReason(std::size_t{95} << 20),
      image_internal::drawingNotWholeReason(),
      image_internal::drawingPictureNotDrawnReason(),
      image_internal::drawingTooDeepReason(),
      image_internal::drawingOutOfMemoryReason(),
      image_internal::drawingProgramMissingReason(),
      image_internal::drawingProgramEndedReason(),
      image_internal::drawingEntitiesTooLargeReason(std::uint64_t{16} << 20),
      image_internal::notDecodableReason(),
      image_internal::tooLargeReason(40001, 30002),
      pagesTooLargeReason("com.compuserve.gif", 1073741826, 32001, 24002),
      pagesTooLargeReason("public.tiff", 10001, 4003, 3004),
      pagesTooLargeReason("com.microsoft.ico", 257, 5005, 6006),
      image_bundle::resource("image.error.codecsMissing", "Not a decodable image: the image codecs are not installed"),
      image_bundle::resource("image.error.bitmapContext", "Could not create bitmap context"),
      image_bundle::resource("image.error.fileTooLarge", "The image file is too large to compare (more than 1 GiB)"),
      image_bundle::resource("image.error.changedWhileCompared", "The image changed while it was compared"),
      image_bundle::resource("image.error.before", "%@: %@ (Before)", {std::string("\u2039reason\u203A"), file}),
      image_bundle::resource("image.error.after", "%@: %@ (After)", {std::string("\u2039reason\u203A"), file}),
  };
  EXPECT_EQ(image_internal::pagesTooLargeReason("public.png", 2, 1, 1).key, "image.error.animationTooLarge");
  const std::shared_ptr<const Bundle> bundle = Bundle::open(image_bundle::moduleBundleURL());
  ASSERT_TRUE(bundle);
  for (LocalizedStringResource reason : reasons) {
    reason.locale = Locale("en");
    const std::string english = reason.resolved();
    for (const LocalizedArgument& argument : reason.arguments) {
      EXPECT_NE(english.find(written(argument)), std::string::npos) << reason.key << ": " << english;
    }
    for (const char* language : {"ar", "bn", "de", "es", "fr", "hi", "id", "ja", "ko", "pt", "ru", "tr", "ur", "zh-Hans"}) {
      const std::optional<std::string> templ = bundle->localizedString(reason.key, Locale(language));
      ASSERT_TRUE(templ) << language << " " << reason.key;
      EXPECT_EQ(placeholders(*templ), placeholders(reason.defaultValue)) << language << " " << reason.key << ": " << *templ;
      EXPECT_EQ(count(*templ, "\u00D7"), count(reason.defaultValue, "\u00D7")) << language << " " << reason.key;
      reason.locale = Locale(language);
      const std::string translated = reason.resolved();
      EXPECT_NE(translated, english) << language << " " << reason.key;
      for (const LocalizedArgument& argument : reason.arguments) {
        EXPECT_NE(translated.find(written(argument)), std::string::npos) << language << " " << reason.key << ": " << translated;
      }
    }
  }
}

}  // namespace
}  // namespace drevalon::svg_picture_pixels

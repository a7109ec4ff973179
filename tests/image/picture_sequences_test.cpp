// Files of several pictures through a real CompareService: a TIFF's pages, an animated PNG's
// frames and an icon's images are compared after the first, their number too, and a picture that
// cannot be decoded is reported as not compared, never as unchanged. Every fixture is made in code.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <functional>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QPainter>

#include "core/compare_service.h"
#include "core/drevalon_error.h"
#include "core/localization.h"
#include "image/image_change.h"
#include "image/image_module.h"
#include "image/image_reader.h"
#include "image/image_test_support.h"
#include "image/internal/decoding.h"
#include "test_support/byte_patterns.h"
#include "test_support/temp_dir.h"

namespace drevalon {
namespace {

using namespace image_test;

// Keeps a write the optimiser would otherwise drop.
void keepWritten(const void* p) { asm volatile("" : : "r"(p) : "memory"); }

void le(Bytes& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void be32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// ---- TIFF ----------------------------------------------------------------------------------------

// Where the last directory's link to a next one leads: nowhere (the chain ends), back to the first
// directory, to itself, past the end of the file, or to a directory added at the file's end that
// holds no entries, or a page's entries but its width and height.
enum class LastLink { end, first, itself, pastEnd, emptyDirectory, sizelessDirectory };

struct TIFFLayout {
  bool dataFirst = false;   // the pages' samples before the directories, else after them
  int brokenPage = -1;      // this page's strip lies past the end of the file
  LastLink lastLink = LastLink::end;
};

// An uncompressed TIFF of grey pages (8 bits, one strip each), one directory per page in order.
// The two layouts hold the same pictures in other bytes, as two writers would save them.
Bytes tiffPages(const std::vector<QImage>& pages, TIFFLayout layout = {}) {
  constexpr std::uint32_t kEntries = 9;
  constexpr std::uint32_t kDirectoryBytes = 2 + kEntries * 12 + 4;
  std::uint32_t samples = 0;
  for (const QImage& page : pages) samples += static_cast<std::uint32_t>(page.width() * page.height());
  const std::uint32_t directoriesAt = layout.dataFirst ? 8 + samples : 8;
  std::uint32_t dataAt = layout.dataFirst ? 8 : 8 + kDirectoryBytes * static_cast<std::uint32_t>(pages.size());
  Bytes directories, data;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const QImage grey = pages[i].convertToFormat(QImage::Format_Grayscale8);
    const auto width = static_cast<std::uint32_t>(grey.width());
    const auto height = static_cast<std::uint32_t>(grey.height());
    const std::uint32_t stripAt = static_cast<int>(i) == layout.brokenPage ? 0x7FFFFF00u : dataAt;
    const std::uint32_t here = directoriesAt + kDirectoryBytes * static_cast<std::uint32_t>(i);
    const std::uint32_t next = i + 1 < pages.size()                  ? here + kDirectoryBytes
                               : layout.lastLink == LastLink::first  ? directoriesAt
                               : layout.lastLink == LastLink::itself ? here
                               : layout.lastLink == LastLink::pastEnd ? 0x7FFFFF00u
                               : layout.lastLink == LastLink::emptyDirectory || layout.lastLink == LastLink::sizelessDirectory
                                   ? 8 + kDirectoryBytes * static_cast<std::uint32_t>(pages.size()) + samples
                                   : 0;
    const std::vector<std::array<std::uint32_t, 3>> entries{
        {256, 4, width}, {257, 4, height}, {258, 3, 8},   {259, 3, 1},          {262, 3, 1},
        {273, 4, stripAt}, {277, 3, 1},  {278, 4, height}, {279, 4, width * height}};
    le(directories, kEntries, 2);
    for (const auto& [tag, type, value] : entries) {
      le(directories, tag, 2);
      le(directories, type, 2);
      le(directories, 1, 4);
      le(directories, value, 4);
    }
    le(directories, next, 4);
    for (std::uint32_t y = 0; y < height; ++y) {
      const uchar* row = grey.constScanLine(static_cast<int>(y));
      data.insert(data.end(), row, row + width);
    }
    dataAt += width * height;
  }
  Bytes out{'I', 'I', 42, 0};
  le(out, directoriesAt, 4);
  const Bytes& first = layout.dataFirst ? data : directories;
  const Bytes& second = layout.dataFirst ? directories : data;
  out.insert(out.end(), first.begin(), first.end());
  out.insert(out.end(), second.begin(), second.end());
  if (layout.lastLink == LastLink::emptyDirectory) {
    le(out, 0, 2);
    le(out, 0, 4);
  } else if (layout.lastLink == LastLink::sizelessDirectory) {
    // A page of one strip, the first page's samples, without its width and height.
    const std::vector<std::array<std::uint32_t, 3>> entries{{258, 3, 8}, {259, 3, 1}, {262, 3, 1}, {273, 4, dataAt - samples},
                                                            {277, 3, 1}, {278, 4, 1}, {279, 4, 1}};
    le(out, static_cast<std::uint32_t>(entries.size()), 2);
    for (const auto& [tag, type, value] : entries) {
      le(out, tag, 2);
      le(out, type, 2);
      le(out, 1, 4);
      le(out, value, 4);
    }
    le(out, 0, 4);
  }
  return out;
}

// The samples of one TIFF page: `samples` per pixel of `bits` each, in rows, the first sample of a
// pixel first; `extra` is what the sample after its colours is (ExtraSamples: 0 unspecified,
// 1 associated alpha, 2 unassociated alpha), or -1 for none, and `moreExtras` what the samples after
// that one are. They are stored in one strip, or in square tiles of `tile` pixels a side; with
// `separate`, each sample in a plane of its own. `sampleFormat` is written as SampleFormat (1
// unsigned integers, 2 signed) when it is not 0.
struct SampledPage {
  std::uint32_t width = 1, height = 1;
  std::uint16_t samples = 1, bits = 8;
  int extra = -1;
  std::vector<std::uint16_t> values;  // width * height * samples
  bool separate = false;
  std::uint32_t tile = 0;
  std::vector<std::uint32_t> moreExtras = {};
  std::uint16_t sampleFormat = 0;
};

// An uncompressed TIFF of `pages`, grey for one or two samples, else RGB.
Bytes tiffOfSamples(const std::vector<SampledPage>& pages) {
  Bytes out{'I', 'I', 42, 0};
  le(out, 8, 4);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const SampledPage& p = pages[i];
    const std::uint32_t planes = p.separate ? p.samples : 1, perPixel = p.separate ? 1 : p.samples;
    const std::uint32_t partWidth = p.tile > 0 ? p.tile : p.width, partHeight = p.tile > 0 ? p.tile : p.height;
    const std::uint32_t across = (p.width + partWidth - 1) / partWidth, down = (p.height + partHeight - 1) / partHeight;
    // The strips or tiles, plane by plane, each row of tiles left to right; a tile's pixels past
    // the picture are 0.
    Bytes data;
    std::vector<std::uint32_t> offsets, counts;
    for (std::uint32_t plane = 0; plane < planes; ++plane) {
      for (std::uint32_t ty = 0; ty < down; ++ty) {
        for (std::uint32_t tx = 0; tx < across; ++tx) {
          offsets.push_back(static_cast<std::uint32_t>(data.size()));
          for (std::uint32_t r = 0; r < partHeight; ++r) {
            for (std::uint32_t c = 0; c < partWidth; ++c) {
              const std::uint32_t x = tx * partWidth + c, y = ty * partHeight + r;
              for (std::uint32_t s = 0; s < perPixel; ++s) {
                const bool inside = x < p.width && y < p.height;
                le(data, inside ? p.values[(std::size_t{y} * p.width + x) * p.samples + plane + s] : 0, p.bits / 8);
              }
            }
          }
          counts.push_back(static_cast<std::uint32_t>(data.size()) - offsets.back());
        }
      }
    }
    struct Entry {
      std::uint32_t tag, type;
      std::vector<std::uint32_t> values;
    };
    const std::size_t colours = p.samples - (p.extra >= 0 ? 1 + p.moreExtras.size() : 0);
    std::vector<Entry> entries{{256, 4, {p.width}}, {257, 4, {p.height}},
                               {258, 3, std::vector<std::uint32_t>(p.samples, p.bits)}, {259, 3, {1}},
                               {262, 3, {colours >= 3 ? 2u : 1u}}, {277, 3, {p.samples}}};
    if (p.tile > 0) {
      entries.insert(entries.end(), {{322, 4, {p.tile}}, {323, 4, {p.tile}}, {324, 4, offsets}, {325, 4, counts}});
    } else {
      entries.insert(entries.end(), {{273, 4, offsets}, {278, 4, {p.height}}, {279, 4, counts}});
    }
    if (p.separate) entries.push_back({284, 3, {2}});
    if (p.extra >= 0) {
      std::vector<std::uint32_t> kinds{static_cast<std::uint32_t>(p.extra)};
      kinds.insert(kinds.end(), p.moreExtras.begin(), p.moreExtras.end());
      entries.push_back({338, 3, kinds});
    }
    if (p.sampleFormat != 0) entries.push_back({339, 3, std::vector<std::uint32_t>(p.samples, p.sampleFormat)});
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    // The directory, then the values that do not fit in their entries, then the data.
    const auto at = static_cast<std::uint32_t>(out.size());
    std::uint32_t outside = at + 2 + static_cast<std::uint32_t>(entries.size()) * 12 + 4;
    Bytes arrays;
    le(out, static_cast<std::uint32_t>(entries.size()), 2);
    for (const Entry& e : entries) {
      const int size = e.type == 3 ? 2 : 4;
      le(out, e.tag, 2);
      le(out, e.type, 2);
      le(out, static_cast<std::uint32_t>(e.values.size()), 4);
      Bytes value;
      for (const std::uint32_t v : e.values) le(value, v, size);
      if (value.size() <= 4) {
        value.resize(4, 0);
        out.insert(out.end(), value.begin(), value.end());
      } else {
        le(out, outside + static_cast<std::uint32_t>(arrays.size()), 4);
        arrays.insert(arrays.end(), value.begin(), value.end());
      }
    }
    const std::uint32_t dataAt = outside + static_cast<std::uint32_t>(arrays.size());
    // The offsets of the parts, now that the data's place is known.
    for (std::size_t k = 0; k < entries.size(); ++k) {
      const Entry& e = entries[k];
      if (e.tag != 273 && e.tag != 324) continue;
      const std::size_t position = std::size_t{at} + 2 + k * 12 + 8;
      std::uint8_t* values = &out[position];
      if (e.values.size() > 1) {
        const std::uint32_t arrayAt = values[0] | (values[1] << 8) | (values[2] << 16) | (std::uint32_t{values[3]} << 24);
        values = &arrays[arrayAt - outside];
      }
      for (std::size_t n = 0; n < e.values.size(); ++n) {
        for (int b = 0; b < 4; ++b) values[n * 4 + b] = static_cast<std::uint8_t>((dataAt + e.values[n]) >> (8 * b));
      }
    }
    if (data.size() % 2 == 1) data.push_back(0);  // the next directory on a word boundary
    const bool last = i + 1 == pages.size();
    le(out, last ? 0 : dataAt + static_cast<std::uint32_t>(data.size()), 4);
    out.insert(out.end(), arrays.begin(), arrays.end());
    out.insert(out.end(), data.begin(), data.end());
  }
  return out;
}

// ---- PNG -----------------------------------------------------------------------------------------

struct Chunk {
  std::string type;
  Bytes data;
};

std::vector<Chunk> chunksOf(const Bytes& png) {
  std::vector<Chunk> out;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t length = (std::uint32_t{png[at]} << 24) | (std::uint32_t{png[at + 1]} << 16) |
                                 (std::uint32_t{png[at + 2]} << 8) | png[at + 3];
    out.push_back(Chunk{std::string(png.begin() + static_cast<std::ptrdiff_t>(at + 4), png.begin() + static_cast<std::ptrdiff_t>(at + 8)),
                        Bytes(png.begin() + static_cast<std::ptrdiff_t>(at + 8),
                              png.begin() + static_cast<std::ptrdiff_t>(at + 8 + length))});
    at += length + 12;
  }
  return out;
}

void putChunk(Bytes& out, const std::string& type, const Bytes& data) {
  be32(out, static_cast<std::uint32_t>(data.size()));
  Bytes typed(type.begin(), type.end());
  typed.insert(typed.end(), data.begin(), data.end());
  out.insert(out.end(), typed.begin(), typed.end());
  be32(out, test_support::crc32(typed));
}

// One frame of an animated PNG: its picture (a PNG file), where it lies on the canvas, and how it
// is drawn and cleared.
struct APNGFrame {
  Bytes png;
  int x = 0, y = 0;
  std::uint8_t dispose = 0, blend = 0;
  bool broken = false;  // its image data is not a zlib stream
};

// An animated PNG whose default image is its first frame (else a picture of its own before them).
Bytes animatedPNG(const std::vector<APNGFrame>& frames, const Bytes& hiddenDefault = {}) {
  const Bytes& first = hiddenDefault.empty() ? frames.front().png : hiddenDefault;
  Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::uint32_t sequence = 0;
  auto control = [&](const APNGFrame& f) {
    const std::vector<Chunk> c = chunksOf(f.png);
    Bytes fc;
    be32(fc, sequence++);
    fc.insert(fc.end(), c.front().data.begin(), c.front().data.begin() + 8);  // width, height
    be32(fc, static_cast<std::uint32_t>(f.x));
    be32(fc, static_cast<std::uint32_t>(f.y));
    fc.insert(fc.end(), {0, 1, 0, 10, f.dispose, f.blend});
    putChunk(out, "fcTL", fc);
  };
  for (const Chunk& c : chunksOf(first)) {
    if (c.type == "IHDR") {
      putChunk(out, "IHDR", c.data);
      Bytes ac;
      be32(ac, static_cast<std::uint32_t>(frames.size()));
      be32(ac, 0);
      putChunk(out, "acTL", ac);
    } else if (c.type == "IDAT") {
      break;
    } else {
      putChunk(out, c.type, c.data);
    }
  }
  if (hiddenDefault.empty()) control(frames.front());
  for (const Chunk& c : chunksOf(first)) {
    if (c.type == "IDAT") putChunk(out, "IDAT", c.data);
  }
  for (std::size_t i = hiddenDefault.empty() ? 1 : 0; i < frames.size(); ++i) {
    control(frames[i]);
    for (const Chunk& c : chunksOf(frames[i].png)) {
      if (c.type != "IDAT") continue;
      Bytes fd;
      be32(fd, sequence++);
      if (frames[i].broken) {
        fd.insert(fd.end(), c.data.size(), 0xA5);
      } else {
        fd.insert(fd.end(), c.data.begin(), c.data.end());
      }
      putChunk(out, "fdAT", fd);
    }
  }
  putChunk(out, "IEND", {});
  return out;
}

// ---- ICO -----------------------------------------------------------------------------------------

// An icon of PNG images, in order; `brokenImage`'s data is cut to its first bytes.
Bytes icon(const std::vector<Bytes>& images, int brokenImage = -1) {
  Bytes out;
  le(out, 0, 2);
  le(out, 1, 2);
  le(out, static_cast<std::uint32_t>(images.size()), 2);
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
  std::vector<Bytes> stored;
  for (std::size_t i = 0; i < images.size(); ++i) {
    stored.push_back(static_cast<int>(i) == brokenImage ? Bytes(images[i].begin(), images[i].begin() + 40) : images[i]);
    const std::vector<Chunk> c = chunksOf(images[i]);
    out.push_back(c.front().data[3]);  // width and height below 256
    out.push_back(c.front().data[7]);
    out.insert(out.end(), {0, 0});
    le(out, 1, 2);
    le(out, 32, 2);
    le(out, static_cast<std::uint32_t>(stored.back().size()), 4);
    le(out, offset, 4);
    offset += static_cast<std::uint32_t>(stored.back().size());
  }
  for (const Bytes& image : stored) out.insert(out.end(), image.begin(), image.end());
  return out;
}

// ---- The pictures ---------------------------------------------------------------------------------

// `picture` with a quarter of it (the top-left) painted `colour`.
QImage withQuarter(QImage picture, QColor colour) {
  QPainter painter(&picture);
  painter.fillRect(QRect(0, 0, picture.width() / 2, picture.height() / 2), colour);
  return picture;
}

QImage page(int n) { return withQuarter(filled(48, 32, QColor(240, 240, 240)), QColor::fromHsv(n * 70 % 360, 200, 120)); }

// PNG files at two compression levels: the same pixels in other bytes.
Bytes pngAt(const QImage& picture, bool otherLevel = false) { return encode(picture, "png", otherLevel ? 0 : 100); }

std::vector<APNGFrame> frames(const std::vector<QImage>& pictures, bool otherLevel = false) {
  std::vector<APNGFrame> out;
  for (const QImage& p : pictures) out.push_back(APNGFrame{pngAt(p, otherLevel)});
  return out;
}

QImage frame(int n) { return withQuarter(filled(32, 32, QColor(20, 40, 200)), QColor::fromHsv(n * 90 % 360, 255, 230)); }

// Frames of palette colours, all over one palette (the file's, which every frame uses).
std::vector<APNGFrame> paletteFrames(const std::vector<QImage>& pictures) {
  QList<QRgb> palette;
  for (int n = 0; n < 8; ++n) palette.push_back(QColor::fromHsv(n * 45, 255, 230).rgb());
  palette.push_back(QColor(20, 40, 200).rgb());
  std::vector<APNGFrame> out;
  for (const QImage& p : pictures) out.push_back(APNGFrame{pngAt(p.convertToFormat(QImage::Format_Indexed8, palette))});
  return out;
}

// A white 128 x 128 picture, with a 2 x 2 black square across the middle: a quarter of each of four
// cells of a 32 x 32 thumbnail, plain to see at full size.
QImage white128(bool square = false) {
  QImage picture = filled(128, 128, Qt::white);
  if (square) QPainter(&picture).fillRect(QRect(63, 63, 2, 2), Qt::black);
  return picture;
}

std::vector<Bytes> iconImages(int changedImage = -1, bool otherLevel = false, std::size_t count = 4) {
  const int sizes[] = {16, 32, 48, 128};
  std::vector<Bytes> out;
  for (std::size_t i = 0; i < count; ++i) {
    QImage image = filled(sizes[i], sizes[i], QColor(250, 200, 0));
    if (static_cast<int>(i) == changedImage) image = withQuarter(image, Qt::black);
    out.push_back(pngAt(image, otherLevel));
  }
  return out;
}

class PictureSequencesTest : public ::testing::Test {
 protected:
  void SetUp() override { DrevalonLocale::setCurrent(Locale("en")); }
  void TearDown() override { DrevalonLocale::resetForTesting(); }

  struct Run {
    std::optional<Verdict> verdict;
    std::optional<std::string> error;
    std::string headline() const { return drevalonLocalized(verdict->headline); }
    std::vector<std::string> reasons() const {
      std::vector<std::string> out;
      for (const auto& reason : verdict->reasoning) out.push_back(drevalonLocalized(reason));
      return out;
    }
  };

  Run run(const Bytes& before, const Bytes& after, const std::string& extension) {
    ComparatorRegistry registry;
    ExplanationRuleBook rules = ExplanationRuleBook::core();
    ImageModule::registerInto(registry, rules);
    const CompareService service(std::move(registry), std::move(rules), std::make_shared<ComparisonCache>(1 << 20));
    auto write = [&](const std::string& name, const Bytes& content) {
      const auto path = dir.path() / name;
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
      return ComparisonItem::fromURL(path);
    };
    Run r;
    auto stream = service.compare(write("a." + extension, before), write("b." + extension, after), ComparisonOptions{});
    try {
      while (auto event = stream.next()) {
        if (const auto* v = event->verdict()) r.verdict = *v;
      }
    } catch (const std::exception& e) {
      r.error = e.what();
    }
    return r;
  }

  test_support::TempDir dir;
};

struct SequenceCase {
  const char* name;
  const char* extension;
  std::function<Bytes()> before;
  std::function<Bytes()> after;
  std::vector<std::string> reasons;  // the headline first
};

void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }

class PictureSequenceCaseTest : public PictureSequencesTest, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(PictureSequenceCaseTest, TheVerdictSpeaksOfEveryPicture) {
  const SequenceCase& c = GetParam();
  const Bytes before = c.before();
  const Bytes after = c.after();
  ASSERT_NE(before, after) << "a pair of equal files is never read";
  const Run r = run(before, after, c.extension);
  ASSERT_TRUE(r.verdict) << r.error.value_or("");
  EXPECT_EQ(r.headline(), c.reasons.front());
  const std::vector<std::string> reasons = r.reasons();
  EXPECT_EQ(std::vector<std::string>(c.reasons.begin() + 1, c.reasons.end()), reasons);
}

const char* const kResaved = "The image is unchanged \u2014 the file was only re-saved.";
const char* const kPixelsIdentical = "The pixels are identical \u2014 the file was only re-saved.";
const char* const kBreaksAfter2 =
    "The list of pages breaks off after page 2: any pages after it could not be read and were not compared.";
const char* const kThirdBehindAftersBreak =
    "1 of the 3 pages was not compared: the After file's list of pages breaks off after page 2.";

INSTANTIATE_TEST_SUITE_P(
    Cases, PictureSequenceCaseTest,
    ::testing::Values(
        SequenceCase{"TIFFSecondPageTurnedWhite", "tif", [] { return tiffPages({page(1), page(2)}); },
                     [] { return tiffPages({page(1), filled(48, 32, Qt::white)}); },
                     {"1 of the 2 pages changed.", "The first page is unchanged.", "1 of the 2 pages changed."}},
        SequenceCase{"TIFFAgainstItsFirstPage", "tif", [] { return tiffPages({page(1), page(2)}); },
                     [] { return tiffPages({page(1)}); },
                     {"The number of pages changed from 2 to 1.", "The first page is unchanged.",
                      "The number of pages changed from 2 to 1."}},
        SequenceCase{"TIFFPagesResaved", "tif", [] { return tiffPages({page(1), page(2), page(3)}); },
                     [] { return tiffPages({page(1), page(2), page(3)}, {.dataFirst = true}); },
                     {kResaved, kPixelsIdentical}},
        SequenceCase{"TIFFPageNotDecodable", "tif", [] { return tiffPages({page(1), page(2)}, {.brokenPage = 1}); },
                     [] { return tiffPages({page(1), page(2)}, {.dataFirst = true, .brokenPage = 1}); },
                     {"1 of the 2 pages could not be decoded and was not compared.", "The first page is unchanged.",
                      "1 of the 2 pages could not be decoded and was not compared."}},
        // A chain of directories that breaks off (a link back to a page already read, or past the
        // file's end) holds the pages read before the break: those are compared, and what may
        // follow is said to be not compared, on either side, never a number of pages no file has.
        SequenceCase{"TIFFSecondPageLinksBackToTheFirst", "tif", [] { return tiffPages({page(1), page(2)}); },
                     [] { return tiffPages({page(1), page(2)}, {.lastLink = LastLink::first}); },
                     {kBreaksAfter2, "The first page is unchanged.", kBreaksAfter2}},
        SequenceCase{"TIFFSecondPageLinksPastTheEnd", "tif", [] { return tiffPages({page(1), page(2)}); },
                     [] { return tiffPages({page(1), page(2)}, {.dataFirst = true, .lastLink = LastLink::pastEnd}); },
                     {kBreaksAfter2, "The first page is unchanged.", kBreaksAfter2}},
        SequenceCase{"TIFFBeforesSecondPageLinksBackToTheFirst", "tif",
                     [] { return tiffPages({page(1), page(2)}, {.lastLink = LastLink::first}); },
                     [] { return tiffPages({page(1), page(2)}, {.dataFirst = true}); },
                     {kBreaksAfter2, "The first page is unchanged.", kBreaksAfter2}},
        SequenceCase{"TIFFPageLinksToItself", "tif", [] { return tiffPages({page(1)}); },
                     [] { return tiffPages({page(1)}, {.lastLink = LastLink::itself}); },
                     {"The list of pages breaks off after page 1: any pages after it could not be read and were not "
                      "compared.",
                      "The first page is unchanged.",
                      "The list of pages breaks off after page 1: any pages after it could not be read and were not "
                      "compared."}},
        SequenceCase{"TIFFBothLinkPastTheEnd", "tif",
                     [] { return tiffPages({page(1), page(2)}, {.lastLink = LastLink::pastEnd}); },
                     [] { return tiffPages({page(1), page(2)}, {.dataFirst = true, .lastLink = LastLink::pastEnd}); },
                     {kBreaksAfter2, "The first page is unchanged.", kBreaksAfter2}},
        // A directory libtiff cannot read is a break too, no page.
        SequenceCase{"TIFFSecondPageLinksToADirectoryOfNoEntries", "tif", [] { return tiffPages({page(1), page(2)}); },
                     [] { return tiffPages({page(1), page(2)}, {.lastLink = LastLink::emptyDirectory}); },
                     {kBreaksAfter2, "The first page is unchanged.", kBreaksAfter2}},
        SequenceCase{"TIFFSecondPageLinksToADirectoryWithoutASize", "tif", [] { return tiffPages({page(1), page(2)}); },
                     [] { return tiffPages({page(1), page(2)}, {.dataFirst = true, .lastLink = LastLink::sizelessDirectory}); },
                     {kBreaksAfter2, "The first page is unchanged.", kBreaksAfter2}},
        SequenceCase{"TIFFSecondPageChangedBeforeABreak", "tif", [] { return tiffPages({page(1), page(2)}); },
                     [] { return tiffPages({page(1), filled(48, 32, Qt::white)}, {.lastLink = LastLink::first}); },
                     {"1 of the 2 pages changed.", "The first page is unchanged.", "1 of the 2 pages changed.",
                      kBreaksAfter2}},
        // Pages the other side holds past a break could not be compared with anything: they are
        // said to be behind the break, not undecodable...
        SequenceCase{"TIFFThirdPageBehindABreak", "tif", [] { return tiffPages({page(1), page(2), page(3)}); },
                     [] { return tiffPages({page(1), page(2)}, {.lastLink = LastLink::pastEnd}); },
                     {kThirdBehindAftersBreak, "The first page is unchanged.", kThirdBehindAftersBreak}},
        SequenceCase{"TIFFThirdPageBehindTheBeforesBreak", "tif",
                     [] { return tiffPages({page(1), page(2)}, {.lastLink = LastLink::emptyDirectory}); },
                     [] { return tiffPages({page(1), page(2), page(3)}); },
                     {"1 of the 3 pages was not compared: the Before file's list of pages breaks off after page 2.",
                      "The first page is unchanged.",
                      "1 of the 3 pages was not compared: the Before file's list of pages breaks off after page 2."}},
        SequenceCase{"TIFFTwoPagesBehindABreak", "tif", [] { return tiffPages({page(1), page(2), page(3), page(4)}); },
                     [] { return tiffPages({page(1), page(2)}, {.lastLink = LastLink::first}); },
                     {"2 of the 4 pages were not compared: the After file's list of pages breaks off after page 2.",
                      "The first page is unchanged.",
                      "2 of the 4 pages were not compared: the After file's list of pages breaks off after page 2."}},
        // ...and a page both hold that could not be decoded is counted apart from them.
        SequenceCase{"TIFFPageNotDecodableBeforeABreak", "tif",
                     [] { return tiffPages({page(1), page(2), page(3)}, {.brokenPage = 1}); },
                     [] { return tiffPages({page(1), page(2)}, {.brokenPage = 1, .lastLink = LastLink::pastEnd}); },
                     {"1 of the 3 pages could not be decoded and was not compared.", "The first page is unchanged.",
                      "1 of the 3 pages could not be decoded and was not compared.", kThirdBehindAftersBreak}},
        // ...while pages read before a break are pages the file holds.
        SequenceCase{"TIFFPageAddedBeforeABreak", "tif", [] { return tiffPages({page(1)}); },
                     [] { return tiffPages({page(1), page(2)}, {.lastLink = LastLink::pastEnd}); },
                     {"The number of pages changed from 1 to 2.", "The first page is unchanged.",
                      "The number of pages changed from 1 to 2."}},
        SequenceCase{"APNGThirdFrameChanged", "png", [] { return animatedPNG(frames({frame(1), frame(2), frame(3)})); },
                     [] { return animatedPNG(frames({frame(1), frame(2), frame(4)})); },
                     {"1 of the animation's 3 frames changed.", "The first frame is unchanged.",
                      "1 of the animation's 3 frames changed."}},
        // Each frame is decoded with the file's palette.
        SequenceCase{"APNGOfPaletteColoursThirdFrameChanged", "png",
                     [] { return animatedPNG(paletteFrames({frame(1), frame(2), frame(3)})); },
                     [] { return animatedPNG(paletteFrames({frame(1), frame(2), frame(4)})); },
                     {"1 of the animation's 3 frames changed.", "The first frame is unchanged.",
                      "1 of the animation's 3 frames changed."}},
        SequenceCase{"APNGFrameAdded", "png", [] { return animatedPNG(frames({frame(1), frame(2)})); },
                     [] { return animatedPNG(frames({frame(1), frame(2), frame(3)})); },
                     {"The animation changed from 2 to 3 frames.", "The first frame is unchanged.",
                      "The animation changed from 2 to 3 frames."}},
        SequenceCase{"APNGResaved", "png", [] { return animatedPNG(frames({frame(1), frame(2), frame(3)})); },
                     [] { return animatedPNG(frames({frame(1), frame(2), frame(3)}, true)); },
                     {kResaved, kPixelsIdentical}},
        // The second frame drawn whole, or only its changed quarter over the first: the same animation.
        SequenceCase{"APNGFrameDrawnAsItsChangedPart", "png",
                     [] { return animatedPNG(frames({frame(1), withQuarter(frame(1), Qt::white)})); },
                     [] {
                       return animatedPNG({APNGFrame{pngAt(frame(1))},
                                           APNGFrame{pngAt(filled(16, 16, Qt::white)), 0, 0, 0, 1}});
                     },
                     {kResaved, kPixelsIdentical}},
        // Drawn over the first frame: a changed part in another place is another picture.
        SequenceCase{"APNGPartDrawnElsewhere", "png",
                     [] { return animatedPNG({APNGFrame{pngAt(frame(1))}, APNGFrame{pngAt(filled(16, 16, Qt::white)), 0, 0, 0, 1}}); },
                     [] { return animatedPNG({APNGFrame{pngAt(frame(1))}, APNGFrame{pngAt(filled(16, 16, Qt::white)), 16, 16, 0, 1}}); },
                     {"1 of the animation's 2 frames changed.", "The first frame is unchanged.",
                      "1 of the animation's 2 frames changed."}},
        // A default image shown only where animations are not: the animation's frames follow it.
        SequenceCase{"APNGBehindItsDefaultImage", "png",
                     [] { return animatedPNG(frames({frame(1), frame(2)}), pngAt(frame(0))); },
                     [] { return animatedPNG(frames({frame(1), frame(3)}), pngAt(frame(0))); },
                     {"1 of the animation's 3 frames changed.", "The first frame is unchanged.",
                      "1 of the animation's 3 frames changed."}},
        SequenceCase{"APNGFrameNotDecodable", "png",
                     [] {
                       std::vector<APNGFrame> f = frames({frame(1), frame(2), frame(3)});
                       f[2].broken = true;
                       return animatedPNG(f);
                     },
                     [] {
                       std::vector<APNGFrame> f = frames({frame(1), frame(2), frame(3)}, true);
                       f[2].broken = true;
                       return animatedPNG(f);
                     },
                     {"1 of the animation's 3 frames could not be decoded and was not compared.",
                      "The first frame is unchanged.",
                      "1 of the animation's 3 frames could not be decoded and was not compared."}},
        SequenceCase{"IconLargestImageChanged", "ico", [] { return icon(iconImages()); },
                     [] { return icon(iconImages(3)); },
                     {"1 of the icon's 4 images changed.", "The icon's first image is unchanged.",
                      "1 of the icon's 4 images changed."}},
        SequenceCase{"IconImageRemoved", "ico", [] { return icon(iconImages()); },
                     [] { return icon(iconImages(-1, false, 3)); },
                     {"The number of images in the icon changed from 4 to 3.", "The icon's first image is unchanged.",
                      "The number of images in the icon changed from 4 to 3."}},
        SequenceCase{"IconResaved", "ico", [] { return icon(iconImages()); },
                     [] { return icon(iconImages(-1, true)); }, {kResaved, kPixelsIdentical}},
        // A small visible edit on a later picture is an edit, as on the first.
        SequenceCase{"TIFFSecondPageSmallSquare", "tif", [] { return tiffPages({white128(), white128()}); },
                     [] { return tiffPages({white128(), white128(true)}); },
                     {"1 of the 2 pages changed.", "The first page is unchanged.", "1 of the 2 pages changed."}},
        SequenceCase{"APNGSecondFrameSmallSquare", "png", [] { return animatedPNG(frames({white128(), white128()})); },
                     [] { return animatedPNG(frames({white128(), white128(true)})); },
                     {"1 of the animation's 2 frames changed.", "The first frame is unchanged.",
                      "1 of the animation's 2 frames changed."}},
        SequenceCase{"IconSecondImageSmallSquare", "ico",
                     [] { return icon({pngAt(filled(16, 16, Qt::white)), pngAt(white128())}); },
                     [] { return icon({pngAt(filled(16, 16, Qt::white)), pngAt(white128(true))}); },
                     {"1 of the icon's 2 images changed.", "The icon's first image is unchanged.",
                      "1 of the icon's 2 images changed."}},
        // A later picture of another size is another picture, however alike.
        SequenceCase{"TIFFSecondPageHalved", "tif", [] { return tiffPages({white128(), white128()}); },
                     [] { return tiffPages({white128(), filled(64, 64, Qt::white)}); },
                     {"1 of the 2 pages changed.", "The first page is unchanged.", "1 of the 2 pages changed."}},
        SequenceCase{"IconImageNotDecodable", "ico", [] { return icon(iconImages(), 2); },
                     [] { return icon(iconImages(-1, true), 2); },
                     {"1 of the icon's 4 images could not be decoded and was not compared.",
                      "The icon's first image is unchanged.",
                      "1 of the icon's 4 images could not be decoded and was not compared."}}),
    [](const auto& info) { return std::string(info.param.name); });

// Beyond the bounds a file is refused with its reason, never compared by its first picture alone.
TEST_F(PictureSequencesTest, TooManyPicturesAreRefused) {
  // 10 001 pages of one pixel.
  const Bytes pages = tiffPages(std::vector<QImage>(10001, filled(1, 1, Qt::gray)));
  const Run tiff = run(pages, tiffPages({filled(1, 1, Qt::gray)}), "tif");
  EXPECT_FALSE(tiff.verdict);
  EXPECT_EQ(tiff.error, "The document is too large to compare (at least 10001 pages, the first of 1\u00D71 pixels): a.tif (Before)");
  // An animated PNG announcing a billion frames is refused before any is decoded.
  Bytes png = animatedPNG(frames({frame(1), frame(2)}));
  const std::size_t count = 8 + 25 + 8;  // the acTL's number of frames
  png[count] = 0x40;
  png[count + 1] = 0;
  const std::uint32_t crc = test_support::crc32(Bytes(png.begin() + 8 + 25 + 4, png.begin() + 8 + 25 + 4 + 12));
  for (int i = 0; i < 4; ++i) png[8 + 25 + 16 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
  const Run apng = run(png, animatedPNG(frames({frame(1), frame(3)})), "png");
  EXPECT_FALSE(apng.verdict);
  EXPECT_EQ(apng.error, "The animation is too large to compare (1073741826 frames on a canvas of 32\u00D732 pixels): a.png (Before)");
}

// Every picture of a file is digested alike: a later page of the first page's pixels has its hash.
TEST(PictureSequenceReaderTest, LaterPicturesAreDigestedAsTheFirst) {
  const ImageDocument d = ImageReader().read(tiffPages({page(1), page(2), page(1)}));
  ASSERT_EQ(d.laterFrames.size(), 2u);
  EXPECT_EQ(d.laterFrames[1].pixelHash, d.pixelHash);
  EXPECT_NE(d.laterFrames[0].pixelHash, d.pixelHash);
  EXPECT_EQ(d.laterFrames[0].width, 48);
  EXPECT_EQ(d.laterFrames[0].height, 32);
}

// A PNG whose header declares `width` x `height` and whose image data is no zlib stream: it costs
// its declared size to try, however soon it fails.
Bytes declaredPNG(std::uint32_t width, std::uint32_t height) {
  Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  be32(header, width);
  be32(header, height);
  header.insert(header.end(), {8, 2, 0, 0, 0});
  putChunk(out, "IHDR", header);
  putChunk(out, "IDAT", Bytes(16, 0xA5));
  putChunk(out, "IEND", {});
  return out;
}

// Every picture is charged the size it declares before it is decoded, whether it decodes or not.
TEST_F(PictureSequencesTest, DeclaredSizesAreChargedBeforeDecoding) {
  struct Case {
    const char* name;
    Bytes before;
    std::string error;
  };
  const Bytes small = pngAt(filled(16, 16, Qt::white));
  std::vector<Bytes> failing(300, declaredPNG(2048, 2048));
  failing.insert(failing.begin(), small);
  std::vector<Bytes> huge(5, declaredPNG(16384, 16384));
  huge.insert(huge.begin(), small);
  // The same images under a count of 10 000: the directory is cut short by the file's end.
  Bytes countedPast = icon(failing);
  countedPast[4] = 10000 & 0xFF;
  countedPast[5] = 10000 >> 8;
  // Pages whose directories declare 16384 x 16384 pixels over a one-pixel strip.
  Bytes hugePages = tiffPages(std::vector<QImage>(5, filled(1, 1, Qt::gray)));
  for (std::size_t page = 1; page < 5; ++page) {
    const std::size_t directory = 8 + page * (2 + 9 * 12 + 4);
    for (std::size_t entry = 0; entry < 2; ++entry) {
      const std::size_t value = directory + 2 + entry * 12 + 8;
      hugePages[value] = 0;
      hugePages[value + 1] = 0x40;  // 16384, little-endian
    }
  }
  for (const Case& c :
       {Case{"300 images of 2048 x 2048 that fail", icon(failing),
             "The icon is too large to compare (301 images, the first of 16\u00D716 pixels): a.ico (Before)"},
        Case{"300 images of 2048 x 2048 that fail, under a count of 10 000", countedPast,
             "The icon is too large to compare (10000 images, the first of 16\u00D716 pixels): a.ico (Before)"},
        Case{"five images of 16384 x 16384", icon(huge),
             "The icon is too large to compare (6 images, the first of 16\u00D716 pixels): a.ico (Before)"},
        Case{"a first image past the pixel cap", icon({declaredPNG(16385, 16384), small}),
             "The image is too large to compare (16385\u00D716384 pixels): a.ico (Before)"},
        Case{"four pages of 16384 x 16384 after one of 1 x 1", hugePages,
             "The document is too large to compare (at least 5 pages, the first of 1\u00D71 pixels): a.tif (Before)"}}) {
    const bool tiff = c.before[0] == 'I';
    const Run r = run(c.before, tiff ? tiffPages({filled(1, 1, Qt::gray)}) : icon({small}), tiff ? "tif" : "ico");
    EXPECT_FALSE(r.verdict) << c.name;
    EXPECT_EQ(r.error, c.error) << c.name;
  }
}

// A 16-bit RGB PNG of `picture` with a transparent colour (tRNS), at one compression level or
// another.
Bytes rgb16WithTransparentColour(const QImage& picture, bool otherLevel) {
  const Bytes plain = encode(picture.convertToFormat(QImage::Format_RGBX64), "png", otherLevel ? 0 : 100);
  Bytes out(plain.begin(), plain.begin() + 8);
  for (Chunk& c : chunksOf(plain)) {
    if (c.type == "IHDR") {
      EXPECT_EQ(c.data[8], 16);  // bits a sample
      EXPECT_EQ(c.data[9], 2);   // RGB
    }
    putChunk(out, c.type, c.data);
    if (c.type == "IHDR") putChunk(out, "tRNS", {0, 0, 0x0B, 0xB8, 0, 0});
  }
  return out;
}

// The same file gives the same pixels whatever the memory the decoder is given held before:
// pictures of the kinds Qt's PNG reader writes only in part are read after the heap was filled
// with other bytes each time.
TEST(DefinedPixelsTest, TheSamePNGGivesTheSamePixelsEveryRun) {
  QImage picture(23, 7, QImage::Format_RGB32);
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb(x * 11, y * 37, (x + y) * 5));
  }
  struct Case {
    const char* name;
    Bytes file;
  };
  for (const Case& c : {Case{"16-bit RGB with tRNS", rgb16WithTransparentColour(picture, false)},
                        Case{"16-bit RGB with tRNS, other level", rgb16WithTransparentColour(picture, true)},
                        Case{"16-bit RGB with tRNS in an animation",
                             animatedPNG({APNGFrame{rgb16WithTransparentColour(picture, false)},
                                          APNGFrame{rgb16WithTransparentColour(picture, true)}})},
                        Case{"16-bit RGB with tRNS in an icon",
                             icon({rgb16WithTransparentColour(picture, false), rgb16WithTransparentColour(picture, true)})}}) {
    std::set<std::string> hashes, later;
    for (const std::uint8_t fill : {0x00, 0x5A, 0xFF, 0xC3}) {
      for (int i = 0; i < 8; ++i) {
        auto dirt = std::make_unique<std::uint8_t[]>(picture.width() * picture.height() * 8 + 64 * i);
        std::memset(dirt.get(), fill, picture.width() * picture.height() * 8 + 64 * i);
        keepWritten(dirt.get());
      }
      const ImageDocument d = ImageReader().read(c.file);
      hashes.insert(d.pixelHash);
      for (const ImageFrameFingerprint& f : d.laterFrames) later.insert(f.pixelHash);
    }
    EXPECT_EQ(hashes.size(), 1u) << c.name;
    EXPECT_LE(later.size(), 1u) << c.name;
  }
}

// A 16-bit RGB PNG of `picture` whose transparent colour (tRNS) is `transparent`, each 8-bit
// channel widened to 16 bits as the file would hold it.
Bytes rgb16WithTransparent(const QImage& picture, QRgb transparent) {
  const Bytes plain = encode(picture.convertToFormat(QImage::Format_RGBX64), "png");
  Bytes out(plain.begin(), plain.begin() + 8);
  for (Chunk& c : chunksOf(plain)) {
    putChunk(out, c.type, c.data);
    if (c.type == "IHDR") {
      EXPECT_EQ(c.data[8], 16);  // bits a sample
      EXPECT_EQ(c.data[9], 2);   // RGB
      Bytes colour;
      for (const int v : {qRed(transparent), qGreen(transparent), qBlue(transparent)}) colour.insert(colour.end(), 2, static_cast<std::uint8_t>(v));
      putChunk(out, "tRNS", colour);
    }
  }
  return out;
}

// The same as an interlaced PNG (Adam7), each row of each pass unfiltered.
Bytes interlacedRGB16WithTransparent(const QImage& picture, QRgb transparent) {
  struct Pass {
    int x, y, dx, dy;
  };
  QByteArray raw;
  for (const Pass& p : {Pass{0, 0, 8, 8}, Pass{4, 0, 8, 8}, Pass{0, 4, 4, 8}, Pass{2, 0, 4, 4}, Pass{0, 2, 2, 4},
                        Pass{1, 0, 2, 2}, Pass{0, 1, 1, 2}}) {
    if (p.x >= picture.width()) continue;
    for (int y = p.y; y < picture.height(); y += p.dy) {
      raw.append('\0');
      for (int x = p.x; x < picture.width(); x += p.dx) {
        const QRgb colour = picture.pixel(x, y);
        for (const int v : {qRed(colour), qGreen(colour), qBlue(colour)}) raw.append(2, static_cast<char>(v));
      }
    }
  }
  const QByteArray packed = qCompress(raw).mid(4);  // past Qt's length, a zlib stream
  Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  be32(header, static_cast<std::uint32_t>(picture.width()));
  be32(header, static_cast<std::uint32_t>(picture.height()));
  header.insert(header.end(), {16, 2, 0, 0, 1});
  putChunk(out, "IHDR", header);
  Bytes colour;
  for (const int v : {qRed(transparent), qGreen(transparent), qBlue(transparent)}) colour.insert(colour.end(), 2, static_cast<std::uint8_t>(v));
  putChunk(out, "tRNS", colour);
  putChunk(out, "IDAT", Bytes(packed.begin(), packed.end()));
  putChunk(out, "IEND", {});
  return out;
}

// A picture of `width` x `height` in which every third pixel is `transparent`: as it is, and as
// an 8-bit RGBA picture of the same pixels in which those are fully transparent.
std::pair<QImage, QImage> withTransparentPixels(int width, int height, QRgb transparent) {
  QImage opaque(width, height, QImage::Format_RGB32), clear(width, height, QImage::Format_ARGB32);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const QRgb colour = (x + 2 * y) % 3 == 0 ? transparent : qRgb((x * 7 + y) & 255, (255 - x * 3) & 255, (y * 13 + x) & 255);
      opaque.setPixel(x, y, colour);
      clear.setPixel(x, y, qRgb(qRed(colour), qGreen(colour), qBlue(colour)) == transparent ? qRgba(0, 0, 0, 0) : colour);
    }
  }
  return {opaque, clear};
}

// A 16-bit RGB PNG with a transparent colour gives the pixels of its 8-bit RGBA copy, the
// transparent colour's pixels clear, at every width from 1 to 140 and heights 1, 2, 3 and 7, alone
// (interlaced or not), as an animation's frame and as an icon's image. Run in the sanitizer build,
// this walks every row length past the ends of the rows Qt allocates.
TEST(DefinedPixelsTest, A16BitRGBWithATransparentColourGivesItsOwnPixels) {
  const QRgb transparent = qRgb(0x23, 0x45, 0x67);
  for (const int height : {1, 2, 3, 7}) {
    for (int width = 1; width <= 140; ++width) {
      const auto [opaque, clear] = withTransparentPixels(width, height, transparent);
      const Bytes wide = rgb16WithTransparent(opaque, transparent);
      const Bytes narrow = pngAt(clear);
      const std::string expected = ImageReader().read(narrow).pixelHash;
      EXPECT_EQ(ImageReader().read(wide).pixelHash, expected) << width << " x " << height;
      EXPECT_EQ(ImageReader().read(interlacedRGB16WithTransparent(opaque, transparent)).pixelHash, expected)
          << "interlaced " << width << " x " << height;
      if (width % 23 != 1) continue;
      const ImageDocument animation = ImageReader().read(animatedPNG({APNGFrame{wide}, APNGFrame{wide}}));
      ASSERT_EQ(animation.laterFrames.size(), 1u) << width << " x " << height;
      EXPECT_EQ(animation.pixelHash, expected) << "animation " << width << " x " << height;
      EXPECT_EQ(animation.laterFrames[0].pixelHash, expected) << "animation " << width << " x " << height;
      EXPECT_EQ(ImageReader().read(icon({wide})).pixelHash, ImageReader().read(icon({narrow})).pixelHash)
          << "icon " << width << " x " << height;
    }
  }
}

// The 16-bit RGB PNG with a transparent colour and its 8-bit RGBA copy read as the same pixels,
// re-saved.
TEST_F(PictureSequencesTest, A16BitRGBWithATransparentColourAndIts8BitCopyAreNotAnEdit) {
  const QRgb transparent = qRgb(0x23, 0x45, 0x67);
  const auto [opaque, clear] = withTransparentPixels(64, 48, transparent);
  const Run r = run(rgb16WithTransparent(opaque, transparent), pngAt(clear), "png");
  ASSERT_TRUE(r.verdict);
  EXPECT_EQ(r.headline(), "The image is unchanged \u2014 the file was only re-saved.");
}

// Every width from 1 to 140, at heights 1, 2, 3 and 37, through the readers of later pictures (an
// animated PNG's frames, a TIFF's pages, an icon's images): the second picture, the first's pixels
// again, is read whole and digested as the first. Run in the sanitizer build, this walks every
// row length past the ends of the rows each reader allocates.
TEST(PictureSequenceReaderTest, EveryWidthIsReadWhole) {
  for (const int height : {1, 2, 3, 37}) {
    for (int width = 1; width <= 140; ++width) {
      QImage picture(width, height, QImage::Format_RGB32);
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) picture.setPixel(x, y, qRgb(x * 7 + y, 255 - x * 3, y * 13 + x));
      }
      const Bytes png = pngAt(picture);
      for (const auto& [name, file] : {std::pair{"apng", animatedPNG(frames({picture, picture}))},
                                       std::pair{"tiff", tiffPages({picture, picture})},
                                       std::pair{"ico", icon({png, png})}}) {
        const ImageDocument d = ImageReader().read(file);
        ASSERT_EQ(d.laterFrames.size(), 1u) << name << " " << width << " x " << height;
        EXPECT_EQ(d.laterFrames[0].pixelHash, d.pixelHash) << name << " " << width << " x " << height;
        EXPECT_EQ(d.laterFrames[0].width, width) << name;
        EXPECT_EQ(d.laterFrames[0].height, height) << name;
      }
    }
  }
}

// The count of the pictures that changed, or were not compared, chooses the form of its verb.
TEST(PictureSequenceTextTest, TheCountThatGovernsTheVerbChoosesItsForm) {
  struct Case {
    const char* language;
    AnimationFramesChanged change;
    const char* text;
  };
  const PictureSequence pages = PictureSequence::pages, frames = PictureSequence::frames;
  const PictureSequence icon = PictureSequence::iconImages;
  for (const Case& c : {
           Case{"en", AnimationFramesChanged(2, 2, 0, pages, 1),
                "1 of the 2 pages could not be decoded and was not compared."},
           Case{"en", AnimationFramesChanged(3, 3, 0, pages, 2),
                "2 of the 3 pages could not be decoded and were not compared."},
           Case{"en", AnimationFramesChanged(3, 3, 0, icon, 1),
                "1 of the icon's 3 images could not be decoded and was not compared."},
           Case{"en", AnimationFramesChanged(3, 3, 0, frames, 1),
                "1 of the animation's 3 frames could not be decoded and was not compared."},
           Case{"de", AnimationFramesChanged(2, 2, 1, pages), "1 der 2 Seiten hat sich geändert."},
           Case{"de", AnimationFramesChanged(3, 3, 2, pages), "2 der 3 Seiten haben sich geändert."},
           Case{"de", AnimationFramesChanged(3, 3, 1, frames), "1 der 3 Einzelbilder der Animation hat sich geändert."},
           Case{"de", AnimationFramesChanged(3, 3, 2, frames), "2 der 3 Einzelbilder der Animation haben sich geändert."},
           Case{"de", AnimationFramesChanged(4, 4, 1, icon), "1 der 4 Bilder des Symbols hat sich geändert."},
           Case{"fr", AnimationFramesChanged(2, 2, 1, pages), "1 des 2 pages a changé."},
           Case{"fr", AnimationFramesChanged(3, 3, 2, pages), "2 des 3 pages ont changé."},
           Case{"es", AnimationFramesChanged(2, 2, 1, pages), "Cambió 1 de las 2 páginas."},
           Case{"pt", AnimationFramesChanged(2, 2, 0, frames, 1),
                "1 dos 2 quadros da animação não pôde ser decodificado e não foi comparado."},
           Case{"en", AnimationFramesChanged::pastBreak(3, 2),
                "1 of the 3 pages was not compared: the After file's list of pages breaks off after page 2."},
           Case{"en", AnimationFramesChanged::pastBreak(2, 4),
                "2 of the 4 pages were not compared: the Before file's list of pages breaks off after page 2."},
           Case{"de", AnimationFramesChanged::pastBreak(3, 2),
                "1 der 3 Seiten wurde nicht verglichen: Die Liste der Seiten der Nachher-Datei bricht nach Seite 2 ab."},
           Case{"de", AnimationFramesChanged::pastBreak(2, 4),
                "2 der 4 Seiten wurden nicht verglichen: Die Liste der Seiten der Vorher-Datei bricht nach Seite 2 ab."},
       }) {
    DrevalonLocale::setCurrent(Locale(c.language));
    EXPECT_EQ(drevalonLocalized(c.change.summary()), c.text) << c.language;
  }
  DrevalonLocale::resetForTesting();
  // Both forms of every text in every language, the counts written in each.
  for (const char* language : {"ar", "bn", "de", "es", "fr", "hi", "id", "ja", "ko", "pt", "ru", "tr", "ur", "zh-Hans"}) {
    for (const PictureSequence s : {pages, frames, icon}) {
      for (const std::int64_t n : {1, 2}) {
        for (const AnimationFramesChanged& change :
             {AnimationFramesChanged(5, 5, n, s), AnimationFramesChanged(5, 5, 0, s, n)}) {
          LocalizedStringResource text = change.summary();
          const std::string english = text.resolved();
          text.locale = Locale(language);
          const std::string translated = text.resolved();
          EXPECT_NE(translated, english) << language << " " << text.key;
          EXPECT_NE(translated.find(std::to_string(n)), std::string::npos) << language << " " << text.key;
          EXPECT_NE(translated.find('5'), std::string::npos) << language << " " << text.key;
        }
      }
    }
    // The page after which a list of pages breaks off, written in each.
    LocalizedStringResource breaks = AnimationFramesChanged::breaksOff(7).summary();
    const std::string english = breaks.resolved();
    breaks.locale = Locale(language);
    EXPECT_NE(breaks.resolved(), english) << language;
    EXPECT_NE(breaks.resolved().find('7'), std::string::npos) << language;
    // The pages behind one side's break, on either side: their count, all pages and the break,
    // each side named otherwise.
    for (const std::int64_t n : {1, 2}) {
      std::set<std::string> sides;
      for (const AnimationFramesChanged& change :
           {AnimationFramesChanged::pastBreak(9 - n, 9), AnimationFramesChanged::pastBreak(9, 9 - n)}) {
        LocalizedStringResource text = change.summary();
        const std::string english = text.resolved();
        text.locale = Locale(language);
        const std::string translated = text.resolved();
        EXPECT_NE(translated, english) << language << " " << text.key;
        EXPECT_NE(translated.find(std::to_string(n)), std::string::npos) << language << " " << text.key;
        EXPECT_NE(translated.find('9'), std::string::npos) << language << " " << text.key;
        EXPECT_NE(translated.find(std::to_string(9 - n)), std::string::npos) << language << " " << text.key;
        sides.insert(translated);
      }
      EXPECT_EQ(sides.size(), 2u) << language;
    }
  }
}

// The reader keeps a place for each later picture, and marks the ones it could not decode.
TEST(PictureSequenceReaderTest, EveryLaterPictureHasItsPlace) {
  struct Case {
    const char* name;
    Bytes file;
    std::int64_t pictures;
    std::vector<bool> decoded;
  };
  std::vector<APNGFrame> broken = frames({frame(1), frame(2), frame(3)});
  broken[1].broken = true;  // and what is drawn over it after
  for (const Case& c : {Case{"tiff", tiffPages({page(1), page(2), page(3)}, {.brokenPage = 1}), 3, {false, true}},
                        Case{"apng", animatedPNG(broken), 3, {false, false}},
                        Case{"ico", icon(iconImages(), 3), 4, {true, true, false}},
                        Case{"still", pngAt(frame(1)), 1, {}}}) {
    const ImageDocument d = ImageReader().read(c.file);
    EXPECT_EQ(d.frameCount, c.pictures) << c.name;
    std::vector<bool> decoded;
    for (const ImageFrameFingerprint& f : d.laterFrames) decoded.push_back(!f.pixelHash.empty() && f.thumbnail.size() == 32 * 32 * 4);
    EXPECT_EQ(decoded, c.decoded) << c.name;
  }
}

// A TIFF whose directories overlap: each claims `entries` entries and the next begins 12 bytes on,
// so that every directory reads the entries of the ones after it. Each 12 bytes are a directory's
// count, then the rest of an entry; the directory `entries` steps back ends in this step's tag and
// type, which link it to the next. The first lies 30 steps in, so that no link reads as a tag
// libtiff must understand. Every directory whole in the file holds a page of one grey pixel (the
// steps just before the first link), after entries that repeat a short text.
Bytes overlappingDirectories(std::uint32_t entries, std::size_t size) {
  constexpr std::uint32_t kFirst = 30;
  const std::vector<std::array<std::uint32_t, 3>> page{{256, 3, 1}, {257, 3, 1}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1},
                                                       {273, 3, 100}, {277, 3, 1}, {278, 3, 1}, {279, 3, 1}};
  const std::uint32_t links = kFirst + entries;
  const auto pageAt = links - static_cast<std::uint32_t>(page.size());
  Bytes out{'I', 'I', 42, 0};
  le(out, 8 + 12 * kFirst, 4);
  for (std::uint32_t k = 0; k < (size - 8) / 12; ++k) {
    std::array<std::uint32_t, 3> entry{305, 2, 0};  // tag, type, value
    if (k >= links) {
      const std::uint32_t next = 8 + 12 * (k - entries + 1);
      entry = {next & 0xFFFF, next >> 16, 0};
    } else if (k >= pageAt) {
      entry = page[k - pageAt];
    }
    le(out, entries, 2);
    le(out, entry[0], 2);
    le(out, entry[1], 2);
    le(out, 1, 4);
    le(out, entry[2], 2);
  }
  return out;
}

// The walk along a TIFF's directories reads no more entries than twice the file's bytes can hold:
// directories that overlap end it, the chain marked cut after the pages walked, instead of being
// read over and over (each of these claims 1024 entries, 12 288 bytes, in a file of 16 KiB, and
// libtiff would read some 300 of them).
TEST(PictureSequenceReaderTest, OverlappingDirectoriesAreWalkedWithinTheFileSize) {
  const Bytes file = overlappingDirectories(1024, 16 * 1024);
  const ImageDocument d = ImageReader().read(file);
  EXPECT_EQ(d.pixelWidth, 1);
  EXPECT_EQ(d.frameCount, 2);
  ASSERT_EQ(d.laterFrames.size(), 1u);
  EXPECT_EQ(d.laterFrames[0].pixelHash, d.pixelHash);
  EXPECT_TRUE(d.chainCut);
}

// A chain that breaks off, by a link to a directory read already or past the file's end, or at a
// directory libtiff cannot read (one of no entries, or without a width and height), holds the pages
// read before the break and no more: the directory it cannot read is no page; one that ends is not
// cut.
TEST(PictureSequenceReaderTest, AChainThatBreaksOffHoldsThePagesReadBeforeTheBreak) {
  struct Case {
    const char* name;
    Bytes file;
    std::int64_t pages;
    bool cut;
  };
  Bytes unreadable = tiffPages({page(1), page(2), page(3)});
  unreadable[8 + 2 * (2 + 9 * 12 + 4)] = 0;  // the third directory holds no entries
  unreadable[8 + 2 * (2 + 9 * 12 + 4) + 1] = 0;
  for (const Case& c : {Case{"ends", tiffPages({page(1), page(2)}), 2, false},
                        Case{"back to the first", tiffPages({page(1), page(2)}, {.lastLink = LastLink::first}), 2, true},
                        Case{"to itself", tiffPages({page(1)}, {.lastLink = LastLink::itself}), 1, true},
                        Case{"past the end", tiffPages({page(1), page(2)}, {.lastLink = LastLink::pastEnd}), 2, true},
                        Case{"a directory libtiff cannot read", unreadable, 2, true},
                        Case{"to a directory of no entries", tiffPages({page(1), page(2)}, {.lastLink = LastLink::emptyDirectory}),
                             2, true},
                        Case{"to a directory without width and height",
                             tiffPages({page(1), page(2)}, {.dataFirst = true, .lastLink = LastLink::sizelessDirectory}), 2,
                             true}}) {
    const ImageDocument d = ImageReader().read(c.file);
    EXPECT_EQ(d.frameCount, c.pages) << c.name;
    EXPECT_EQ(d.laterFrames.size(), static_cast<std::size_t>(c.pages - 1)) << c.name;
    EXPECT_EQ(d.chainCut, c.cut) << c.name;
  }
}

// One page of grey with alpha: `grey` inside the square (x, y from 2 to 5), 30 outside, at `alpha`
// everywhere; `extra` as in SampledPage.
SampledPage greyAlphaPage(std::uint16_t grey, std::uint16_t alpha, int extra, std::uint32_t width = 16, std::uint32_t height = 8) {
  SampledPage p{width, height, 2, 8, extra, {}};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const bool inside = x >= 2 && x <= 5 && y >= 2 && y <= 5;
      p.values.push_back(inside || width < 3 ? grey : std::min<std::uint16_t>(30, alpha));
      p.values.push_back(alpha);
    }
  }
  return p;
}

// The same page at 16 bits a sample, each 8-bit level times 257.
SampledPage widened(SampledPage p) {
  p.bits = 16;
  for (std::uint16_t& v : p.values) v = static_cast<std::uint16_t>(v * 257);
  return p;
}

// One 32 x 32 page of 16-bit grey 40 % with an unassociated alpha: opaque, or its left half fully
// transparent.
SampledPage greyWithClearLeftHalf(bool clear) {
  SampledPage p{32, 32, 2, 16, 2, {}};
  for (std::uint32_t y = 0; y < 32; ++y) {
    for (std::uint32_t x = 0; x < 32; ++x) {
      p.values.push_back(26214);
      p.values.push_back(clear && x < 16 ? 0 : 65535);
    }
  }
  return p;
}

// The same page, opaque, or with a 16-pixel square inside it (x and y from 8 to 23) fully
// transparent.
SampledPage greyWithClearSquare(bool clear) {
  SampledPage p{32, 32, 2, 16, 2, {}};
  for (std::uint32_t y = 0; y < 32; ++y) {
    for (std::uint32_t x = 0; x < 32; ++x) {
      p.values.push_back(26214);
      p.values.push_back(clear && x >= 8 && x < 24 && y >= 8 && y < 24 ? 0 : 65535);
    }
  }
  return p;
}

// The same page at 8 bits a sample, each 16-bit level as the nearest 8-bit one.
SampledPage narrowedPage(SampledPage p) {
  p.bits = 8;
  for (std::uint16_t& v : p.values) v = static_cast<std::uint16_t>((v + 128) / 257);
  return p;
}

// The same page of grey with alpha with further samples after its alpha, of the kinds `kinds` as in
// SampledPage, each pixel's a level of its own that no edit below moves.
SampledPage withFurtherSamples(const SampledPage& p, const std::vector<std::uint32_t>& kinds) {
  SampledPage out = p;
  out.samples = static_cast<std::uint16_t>(2 + kinds.size());
  out.moreExtras = kinds;
  out.values.clear();
  const std::uint16_t top = p.bits == 16 ? 65535 : 255;
  for (std::size_t i = 0; i + 1 < p.values.size(); i += 2) {
    out.values.insert(out.values.end(), {p.values[i], p.values[i + 1]});
    for (std::size_t k = 0; k < kinds.size(); ++k) {
      out.values.push_back(static_cast<std::uint16_t>(top - (i * 37 + k * 101) % top));
    }
  }
  return out;
}

// The same with one further sample, a third, of kind `kind`.
SampledPage withThirdSample(const SampledPage& p, std::uint32_t kind) { return withFurtherSamples(p, {kind}); }

// The same page of grey with alpha stored as signed samples, each level halved into 0 to 32 767 (or
// 0 to 127).
SampledPage signedSamples(SampledPage p) {
  p.sampleFormat = 2;
  for (std::uint16_t& v : p.values) v = static_cast<std::uint16_t>(v / 2);
  return p;
}

// Grey with alpha as common image tools write it (the alpha unassociated) is multiplied by its
// alpha like any other colour, on the first page and on later ones: a square moved from grey 100
// to grey 250 at 20 % opacity is an edit. A later page whose colours pass an alpha it says is
// associated is compared as it is, its colours over white held within their alpha.
TEST_F(PictureSequencesTest, GreyWithAlphaIsComparedAsItIsSeen) {
  constexpr std::uint16_t kFifth = 51;
  const SampledPage plain = greyAlphaPage(100, kFifth, 2);
  struct Case {
    const char* name;
    std::vector<SampledPage> before, after;
    std::string headline;
  };
  for (const Case& c : {
           Case{"unassociated, first page", {greyAlphaPage(100, kFifth, 2)}, {greyAlphaPage(250, kFifth, 2)},
                "The image content changed"},
           Case{"unassociated, second page", {plain, greyAlphaPage(100, kFifth, 2)}, {plain, greyAlphaPage(250, kFifth, 2)},
                "1 of the 2 pages changed."},
           Case{"associated past its alpha, second page", {plain, greyAlphaPage(200, kFifth, 1)},
                {plain, greyAlphaPage(250, kFifth, 1)}, "1 of the 2 pages changed."},
           // 16 bits a sample: half of the page made transparent is an edit.
           Case{"16 bits, half transparent, first page", {greyWithClearLeftHalf(false)}, {greyWithClearLeftHalf(true)},
                "The image content changed"},
           Case{"16 bits, half transparent, second page", {plain, greyWithClearLeftHalf(false)},
                {plain, greyWithClearLeftHalf(true)}, "1 of the 2 pages changed."},
           Case{"16 bits, unassociated, second page", {plain, widened(greyAlphaPage(100, kFifth, 2))},
                {plain, widened(greyAlphaPage(250, kFifth, 2))}, "1 of the 2 pages changed."},
           // A third sample after the alpha leaves the alpha the alpha, at 16 bits and at 8.
           Case{"16 bits with a third sample, half transparent, first page",
                {withThirdSample(greyWithClearLeftHalf(false), 2)}, {withThirdSample(greyWithClearLeftHalf(true), 2)},
                "The image content changed"},
           Case{"16 bits with a third sample, half transparent, second page",
                {plain, withThirdSample(greyWithClearLeftHalf(false), 2)},
                {plain, withThirdSample(greyWithClearLeftHalf(true), 2)}, "1 of the 2 pages changed."},
           Case{"16 bits with a third sample unspecified, second page", {plain, withThirdSample(greyWithClearLeftHalf(false), 0)},
                {plain, withThirdSample(greyWithClearLeftHalf(true), 0)}, "1 of the 2 pages changed."},
           Case{"8 bits with a third sample, half transparent, first page",
                {withThirdSample(narrowedPage(greyWithClearLeftHalf(false)), 2)},
                {withThirdSample(narrowedPage(greyWithClearLeftHalf(true)), 2)}, "The image content changed"},
           Case{"8 bits with a third sample, half transparent, second page",
                {plain, withThirdSample(narrowedPage(greyWithClearLeftHalf(false)), 2)},
                {plain, withThirdSample(narrowedPage(greyWithClearLeftHalf(true)), 2)}, "1 of the 2 pages changed."},
           // 16-bit signed samples are not read: a later page of them is not compared.
           Case{"16 bits signed, half transparent, second page", {plain, signedSamples(greyWithClearLeftHalf(false))},
                {plain, signedSamples(greyWithClearLeftHalf(true))},
                "1 of the 2 pages could not be decoded and was not compared."},
           // The same pixels stored unassociated and associated are the same picture.
           Case{"unassociated against associated", {plain, greyAlphaPage(250, 255, 2)}, {plain, greyAlphaPage(250, 255, 1)},
                "The image is unchanged \u2014 the file was only re-saved."},
       }) {
    const Run r = run(tiffOfSamples(c.before), tiffOfSamples(c.after), "tif");
    ASSERT_TRUE(r.verdict) << c.name << ": " << r.error.value_or("");
    EXPECT_EQ(r.headline().substr(0, c.headline.size()), c.headline) << c.name << ": " << r.headline();
  }
}

// Grey with an unassociated alpha and two further samples after it (four samples a pixel; the
// further ones alphas too, or unspecified), at 8 and 16 bits: a square made fully transparent is an
// edit on the first page as on the second, the alpha read from the first extra sample on both;
// the pages saved again with the further samples' levels moved stay re-saved.
TEST_F(PictureSequencesTest, GreyWithAlphaAndTwoFurtherSamplesIsComparedAsItIsSeenOnEveryPage) {
  const SampledPage plain = greyAlphaPage(100, 51, 2);
  for (const std::vector<std::uint32_t>& kinds : {std::vector<std::uint32_t>{2, 2}, std::vector<std::uint32_t>{0, 0}}) {
    for (const std::uint16_t bits : {8, 16}) {
      auto page = [&](bool clear) {
        const SampledPage sixteen = greyWithClearSquare(clear);
        return withFurtherSamples(bits == 16 ? sixteen : narrowedPage(sixteen), kinds);
      };
      const std::string what = "ExtraSamples (2, " + std::to_string(kinds[0]) + ", " + std::to_string(kinds[1]) + "), " +
                               std::to_string(bits) + " bits";
      const Run first = run(tiffOfSamples({page(false)}), tiffOfSamples({page(true)}), "tif");
      ASSERT_TRUE(first.verdict) << what << ": " << first.error.value_or("");
      EXPECT_EQ(first.headline().substr(0, 25), "The image content changed") << what << ", first page: " << first.headline();
      const Run second = run(tiffOfSamples({plain, page(false)}), tiffOfSamples({plain, page(true)}), "tif");
      ASSERT_TRUE(second.verdict) << what << ": " << second.error.value_or("");
      EXPECT_EQ(second.headline(), "1 of the 2 pages changed.") << what << ", second page";
      // Only the further samples moved: the pictures are the same.
      SampledPage moved = page(true);
      for (std::size_t i = 0; i + 3 < moved.values.size(); i += 4) {
        moved.values[i + 2] ^= 1;
        moved.values[i + 3] ^= 1;
      }
      const Run same = run(tiffOfSamples({page(true)}), tiffOfSamples({moved}), "tif");
      ASSERT_TRUE(same.verdict) << what << ": " << same.error.value_or("");
      EXPECT_EQ(same.headline(), "The image is unchanged \u2014 the file was only re-saved.") << what << ", further samples moved";
    }
  }
}

// RGB with an unassociated alpha and two further samples after it (six samples a pixel) at 16 bits,
// which Qt's reader does not read: as the first page it is read as a later page is, so a square
// made fully transparent is an edit on page 1 as on page 2, and the file is not refused.
TEST_F(PictureSequencesTest, RGBAWithTwoFurtherSamplesAt16BitsIsReadOnTheFirstPageAsOnLaterOnes) {
  auto page = [](bool clear) {
    SampledPage p{32, 32, 6, 16, 2, {}};
    p.moreExtras = {2, 0};
    for (std::uint32_t y = 0; y < 32; ++y) {
      for (std::uint32_t x = 0; x < 32; ++x) {
        const bool inside = x >= 8 && x < 24 && y >= 8 && y < 24;
        p.values.insert(p.values.end(), {51400, 12850, 25700, static_cast<std::uint16_t>(clear && inside ? 0 : 65535),
                                         static_cast<std::uint16_t>(x * 2000), static_cast<std::uint16_t>(y * 1000)});
      }
    }
    return p;
  };
  const Run first = run(tiffOfSamples({page(false)}), tiffOfSamples({page(true)}), "tif");
  ASSERT_TRUE(first.verdict) << first.error.value_or("");
  EXPECT_EQ(first.headline().substr(0, 25), "The image content changed") << first.headline();
  const Run second = run(tiffOfSamples({page(false), page(false)}), tiffOfSamples({page(false), page(true)}), "tif");
  ASSERT_TRUE(second.verdict) << second.error.value_or("");
  EXPECT_EQ(second.headline(), "1 of the 2 pages changed.");
}

// A first page of 16-bit grey with alpha in signed samples is not read as though they were not,
// which lost its alpha: the file is refused with the reader's reason, never taken as re-saved.
TEST_F(PictureSequencesTest, AFirstPageOfSignedGreyWithAlphaIsRefused) {
  const Run r = run(tiffOfSamples({signedSamples(greyWithClearLeftHalf(false))}),
                    tiffOfSamples({signedSamples(greyWithClearLeftHalf(true))}), "tif");
  EXPECT_FALSE(r.verdict);
  EXPECT_EQ(r.error, "Not a decodable image: a.tif (Before)");
}

// Grey with alpha at 16 bits a sample (associated or not) reads as its 8-bit copy in a strip, each
// level times 257, alpha included, at every width from 1 to 140 and heights 1, 2, 3 and 7: as the
// first page in a strip, and as a later page stored in a strip or in tiles, its samples together or
// in planes (Qt reads no such first page in planes); with one or two further samples after its
// alpha too, which are left out, at 16 bits and at 8. Run in the sanitizer build, this walks every row of the reader
// of grey with alpha sample by sample.
TEST(PictureSequenceReaderTest, GreyWithAlphaAt16BitsIsReadAsIts8BitCopy) {
  struct Storage {
    const char* name;
    bool separate;
    std::uint32_t tile;
  };
  for (const Storage& storage : {Storage{"strip", false, 0}, Storage{"planes", true, 0}, Storage{"tiles", false, 16},
                                 Storage{"tiled planes", true, 32}}) {
    for (const int extra : {1, 2}) {
      for (const std::uint32_t height : {1u, 2u, 3u, 7u}) {
        for (std::uint32_t width = 1; width <= 140; ++width) {
          SampledPage narrow{width, height, 2, 8, extra, {}};
          for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
              // Opaque and fully transparent pixels too; associated grey within its alpha.
              const std::uint32_t level = (x * 29 + y * 53) % 256;
              const std::uint32_t alpha = (x * 37 + y * 11) % 9 == 0 ? 255 : level % 7 == 0 ? 0 : level;
              const std::uint32_t grey = (x * 37 + y * 101) % 256;
              narrow.values.push_back(static_cast<std::uint16_t>(extra == 1 ? std::min(grey, alpha) : grey));
              narrow.values.push_back(static_cast<std::uint16_t>(alpha));
            }
          }
          const std::string expected = ImageReader().read(tiffOfSamples({narrow})).pixelHash;
          // Alone, and with one or two further samples after the alpha (alphas too, or unspecified),
          // at 16 bits and, with further samples, at 8.
          using Kinds = std::vector<std::uint32_t>;
          for (const auto& [further, bits] : {std::pair{Kinds{}, 16}, std::pair{Kinds{2}, 16}, std::pair{Kinds{0}, 16},
                                              std::pair{Kinds{2}, 8}, std::pair{Kinds{0}, 8}, std::pair{Kinds{2, 2}, 16},
                                              std::pair{Kinds{0, 0}, 16}, std::pair{Kinds{2, 2}, 8},
                                              std::pair{Kinds{0, 0}, 8}}) {
            std::string kinds;
            for (const std::uint32_t kind : further) kinds += (kinds.empty() ? " " : ", ") + std::to_string(kind);
            const std::string what = std::string(storage.name) + (extra == 1 ? ", associated" : ", unassociated") +
                                     (further.empty() ? "" : " with further samples of kinds" + kinds) + ", " +
                                     std::to_string(bits) + " bits, " + std::to_string(width) + " x " + std::to_string(height);
            const SampledPage base = bits == 16 ? widened(narrow) : narrow;
            const SampledPage first = further.empty() ? base : withFurtherSamples(base, further);
            SampledPage stored = first;
            stored.separate = storage.separate;
            stored.tile = storage.tile;
            const ImageDocument wide = ImageReader().read(tiffOfSamples({first, stored}));
            ASSERT_EQ(wide.laterFrames.size(), 1u) << what;
            EXPECT_EQ(wide.pixelHash, expected) << what;
            EXPECT_EQ(wide.laterFrames[0].pixelHash, expected) << what;
          }
        }
      }
    }
  }
}

// Grey with alpha at 16 bits of signed samples, and with one or two further samples after its alpha
// at 16 bits or 8, is refused at every width from 1 to 140 and heights 1, 2, 3 and 7, in a strip or
// in tiles, its samples together or in planes: as the first page the file is not read, as a later
// page it is marked not decoded. Run in the sanitizer build, this walks the refusal at every size.
TEST(PictureSequenceReaderTest, GreyWithAlphaAt16BitsOfSignedSamplesIsRefused) {
  struct Storage {
    const char* name;
    bool separate;
    std::uint32_t tile;
  };
  using Kinds = std::vector<std::uint32_t>;
  for (const Storage& storage : {Storage{"strip", false, 0}, Storage{"planes", true, 0}, Storage{"tiles", false, 16}}) {
    for (const auto& [further, bits] : {std::pair{Kinds{}, 16}, std::pair{Kinds{2}, 16}, std::pair{Kinds{0}, 8},
                                        std::pair{Kinds{2, 2}, 16}, std::pair{Kinds{0, 0}, 16}, std::pair{Kinds{2, 2}, 8},
                                        std::pair{Kinds{0, 0}, 8}}) {
      for (const std::uint32_t height : {1u, 2u, 3u, 7u}) {
        for (std::uint32_t width = 1; width <= 140; ++width) {
          const std::string what = std::string(storage.name) + ", " + std::to_string(further.size()) +
                                   " further samples, " + std::to_string(bits) + " bits, " + std::to_string(width) +
                                   " x " + std::to_string(height);
          const SampledPage eight = greyAlphaPage(100, 200, 2, width, height);
          const SampledPage plain = bits == 16 ? widened(eight) : eight;
          SampledPage stored = signedSamples(further.empty() ? plain : withFurtherSamples(plain, further));
          stored.separate = storage.separate;
          stored.tile = storage.tile;
          const ImageDocument d = ImageReader().read(tiffOfSamples({plain, stored}));
          ASSERT_EQ(d.frameCount, 2) << what;
          ASSERT_EQ(d.laterFrames.size(), 1u) << what;
          EXPECT_TRUE(d.laterFrames[0].pixelHash.empty()) << what;
          EXPECT_THROW(ImageReader().read(tiffOfSamples({stored})), DrevalonError) << what;
        }
      }
    }
  }
}

// Every sample layout (grey, grey with alpha associated and not, grey whose first extra sample is
// no alpha, RGB, RGBA associated and not, and RGBA with one or two further samples after the
// alpha, at 8 and 16 bits), at every width from 1 to 140 and heights 1, 2, 3 and 7, as the first
// page and as a later one: the later page, the first's samples again, is read whole and digested
// as the first. The 16-bit samples are 8-bit levels
// times 257, which Qt's reader (the first page) and libtiff's (the later ones, and a first page Qt
// does not read) both take to that level; others they may round one way or the other.
// Run in the sanitizer build, this walks every row through both readers of a TIFF's pages.
TEST(PictureSequenceReaderTest, EverySampleLayoutIsReadAlikeOnEveryPage) {
  struct Layout {
    const char* name;
    std::uint16_t samples;
    int extra;
    std::vector<std::uint32_t> further = {};  // the kinds of the samples after the alpha
  };
  for (const std::uint16_t bits : {8, 16}) {
    for (const Layout& layout : {Layout{"grey", 1, -1}, Layout{"grey+associated alpha", 2, 1},
                                 Layout{"grey+unassociated alpha", 2, 2},
                                 Layout{"grey+unspecified+2 alphas", 4, 0, {2, 2}}, Layout{"RGB", 3, -1},
                                 Layout{"RGBA associated", 4, 1}, Layout{"RGBA unassociated", 4, 2},
                                 Layout{"RGBA associated+alpha", 5, 1, {2}}, Layout{"RGBA unassociated+unspecified", 5, 2, {0}},
                                 Layout{"RGBA associated+2 unspecified", 6, 1, {0, 0}},
                                 Layout{"RGBA unassociated+2 alphas", 6, 2, {2, 2}}}) {
      const std::uint32_t scale = bits == 8 ? 1 : 257;
      const auto colours = static_cast<std::uint16_t>(layout.samples - (layout.extra >= 0 ? 1 + layout.further.size() : 0));
      for (const std::uint32_t height : {1u, 2u, 3u, 7u}) {
        for (std::uint32_t width = 1; width <= 140; ++width) {
          SampledPage p{width, height, layout.samples, bits, layout.extra, {}};
          p.moreExtras = layout.further;
          for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
              // Opaque and fully transparent pixels too; associated colours within their alpha.
              const std::uint32_t alpha = (x * 37 + y * 11) % 9 == 0 ? 255 : (x * 29 + y * 53) % 256;
              for (std::uint16_t s = 0; s < colours; ++s) {
                const std::uint32_t v = (x * 37 + y * 101 + s * 85) % 256;
                p.values.push_back(static_cast<std::uint16_t>((layout.extra == 1 ? std::min(v, alpha) : v) * scale));
              }
              if (layout.extra >= 0) p.values.push_back(static_cast<std::uint16_t>(alpha * scale));
              for (std::size_t k = 0; k < layout.further.size(); ++k) {
                p.values.push_back(static_cast<std::uint16_t>((x * 13 + y * 7 + k * 97) % 256 * scale));
              }
            }
          }
          const std::string what = std::string(layout.name) + " " + std::to_string(bits) + " bits, " +
                                   std::to_string(width) + " x " + std::to_string(height);
          ImageDocument d;
          ASSERT_NO_THROW(d = ImageReader().read(tiffOfSamples({p, p, p}))) << what;
          ASSERT_EQ(d.frameCount, 3) << what;
          ASSERT_EQ(d.laterFrames.size(), 2u) << what;
          EXPECT_EQ(d.laterFrames[0].width, width) << what;
          EXPECT_EQ(d.laterFrames[0].height, height) << what;
          EXPECT_FALSE(d.laterFrames[0].pixelHash.empty()) << what;
          EXPECT_EQ(d.laterFrames[1].pixelHash, d.laterFrames[0].pixelHash) << what;
          EXPECT_EQ(d.laterFrames[0].pixelHash, d.pixelHash) << what;
          // Further samples at 16 bits, which Qt's reader does not read, read as their 8-bit copy.
          if (bits == 16 && !layout.further.empty()) {
            SampledPage narrow = p;
            narrow.bits = 8;
            for (std::uint16_t& v : narrow.values) v = static_cast<std::uint16_t>(v / 257);
            EXPECT_EQ(d.pixelHash, ImageReader().read(tiffOfSamples({narrow})).pixelHash) << what;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace drevalon

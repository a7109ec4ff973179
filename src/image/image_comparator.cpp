#include "image/image_comparator.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "algorithms/perceptual_hash.h"
#include "algorithms/ssim.h"
#include "core/change_record.h"
#include "core/drevalon_error.h"
#include "core/item_inspector.h"
#include "core/side_error.h"
#include "platform/cancellation.h"
#include "platform/task_group.h"
#include "image/image_change.h"
#include "image/image_reader.h"
#include "image/internal/container_facts.h"
#include "image/internal/decoding.h"
#include "image/internal/frame_source.h"
#include "image/internal/image_bundle.h"
#include "image/internal/png_rows.h"
#include "image/internal/renders.h"
#include "image/internal/row_supply.h"

namespace drevalon {

namespace {

constexpr double kDPITolerance = 0.5;
constexpr int kDifferenceHashLimit = 6;
constexpr int kDCTHashLimit = 10;
constexpr std::int64_t kSSIMWindow = 8;
constexpr double kSSIMThreshold = 0.9;
constexpr double kLuminanceThreshold = 0.08;
constexpr double kHashDistanceDivisor = 32.0;

// A window of the change map differs clearly when its brightness or its colour moved by more than
// a tenth, or when it has real contrast and its structure is mostly lost: a re-encoding (JPEG down
// to quality 70, PNG to JPEG or WebP) moves no window of the preview this far (on photos, drawings
// and text: at most 0.06 in brightness or colour, SSIM at least 0.89), a visible edit does.
// Nearly flat windows are left to the shifts: their SSIM swings on noise alone.
constexpr double kClearSSIM = 0.5;
constexpr double kClearContrast = 0.05;  // standard deviation of the window's grey values
constexpr double kClearLuminanceShift = 0.1;
constexpr double kClearColourShift = 0.1;
// A pixel that moved by more than this (in grey over either background, or in colour) is a clear
// change where pixels are compared themselves (see changeMap).
constexpr double kClearPixelShift = 0.1;
// A pixel of the preview counts as changed when it moved by more than this: the share of such
// pixels is the share of the picture that changed.
constexpr double kChangedPixel = 0.04;
// Between two pictures whose colours are read alike (coloursComparable), a pixel whose colour moved
// by more than this CIE76 distance (Euclidean in L*a*b*, D65), over black or, where it lets the
// background through, over white, moved visibly, unless VisibleMove finds that the eye does not
// see it once the move is spread over the pixels around it (an edge moved by a fraction of a pixel,
// a lone pixel's slight move): a re-save cannot move a pixel
// further, so what moved was edited, however small its shift of brightness or colour difference (a red band from #dd0000
// to #ff0000 is about 12.8 units, yet only 0.07 in colour difference). About 2.3 units is the least
// difference a person sees between two flat patches side by side; twice that is a difference seen
// at a glance, and stays above what drawing the same shape again with its edges a hundredth of a
// pixel apart moves an edge pixel by (under 3 units).
constexpr double kVisibleColourDifference = 5.0;
// A pixel whose opacity moved by more than this (a byte value, a tenth of the range) moved visibly
// too, over whatever background it is shown.
constexpr int kVisibleOpacityDifference = 25;
// The side of the DCT hash's grid: a picture narrower or lower than it is compared pixel by pixel.
constexpr std::int64_t kHashGrid = 32;
// A preview whose pixels each stand for at least this many pixels each way is fine enough to find
// a small local edit, and coarse enough that a re-encoding's noise averages out.
constexpr std::int64_t kAveragedScale = 4;
// The view's change map has at most this many cells a side.
constexpr std::int64_t kMapCells = 64;
// A later animation frame differs when a cell of its 32 x 32 thumbnail moved by more than this in a
// colour channel or its alpha (a byte value); a re-encoded frame stays within it.
constexpr int kFrameThumbnailTolerance = 32;

// "<reason>: <file> (Before)" or "(After)", in the comparison's language.
std::string withItemAndSide(const std::string& reason, const ComparisonItem& item, bool before) {
  const std::string name = displaySafeName(item.displayName());
  return drevalonLocalized(before ? image_bundle::resource("image.error.before", "%@: %@ (Before)", {reason, name})
                                  : image_bundle::resource("image.error.after", "%@: %@ (After)", {reason, name}));
}

// The narrowest Before read again rather than kept compact: its rows' digests take at most a
// thirty-second of its frame.
constexpr std::int64_t kLeastWidthReadAgain = 64;

void compareFacts(const ImageDocument& a, const ImageDocument& b, ChangeCollector& changes) {
  if (a.pixelWidth != b.pixelWidth || a.pixelHeight != b.pixelHeight) {
    changes.append(DimensionsChanged(a.pixelWidth, a.pixelHeight, b.pixelWidth, b.pixelHeight));
  }
  if (a.formatIdentifier != b.formatIdentifier) {
    changes.append(ImageFormatChanged(ImageComparator::formatDisplayName(a.formatIdentifier),
                                      ImageComparator::formatDisplayName(b.formatIdentifier)));
  }
  // An absent flag means the default orientation, 1: from absent to 1 the picture is turned no
  // differently (the flag's own appearance is a metadata change, reported with the others).
  if (a.orientation.value_or(1) != b.orientation.value_or(1)) {
    changes.append(OrientationChanged(a.orientation.value_or(1), b.orientation.value_or(1)));
  }
  if (a.dpi && b.dpi && std::fabs(*a.dpi - *b.dpi) > kDPITolerance) changes.append(DPIChanged(a.dpi, b.dpi));
  if (a.iccProfileHash != b.iccProfileHash) {
    changes.append(ICCProfileChanged(a.iccProfileName, b.iccProfileName, a.iccProfileHash.has_value(),
                                     b.iccProfileHash.has_value()));
  }
  if (a.hasDepthData != b.hasDepthData) changes.append(AuxiliaryDataChanged("depth", b.hasDepthData));
  if (a.hasHDRGainMap != b.hasHDRGainMap) changes.append(AuxiliaryDataChanged("HDR gain map", b.hasHDRGainMap));

  // Keys are ASCII tag names, so byte order is code-point order.
  std::set<std::string> keys;
  for (const auto& [key, value] : a.metadata) keys.insert(key);
  for (const auto& [key, value] : b.metadata) keys.insert(key);
  for (const std::string& key : keys) {
    const auto oldIt = a.metadata.find(key);
    const auto newIt = b.metadata.find(key);
    std::optional<std::string> old = oldIt == a.metadata.end() ? std::nullopt : std::optional(oldIt->second);
    std::optional<std::string> new_ = newIt == b.metadata.end() ? std::nullopt : std::optional(newIt->second);
    if (old != new_ && !changes.append(EXIFChanged(key, std::move(old), std::move(new_)))) break;
  }
}

// The change map of two previews of one size. Per SSIM window: the SSIM of the grey previews,
// over black and, for pictures with transparent pixels, over white (the lower counts), lowered to
// 1 minus the shift of the window's mean colour when that is lower, so that a change of hue shows
// like a change of brightness. Per preview pixel: the largest difference of its grey (over both
// backgrounds) and its two colour differences; between pictures whose colours are comparable
// (coloursComparable), the full-size comparison takes their place: a preview pixel's change is
// the largest visible move of the pixels it covers, and the changed share is that of the pixels
// that moved beyond the limits where some pixel moved visibly (compareVisibly's changedPixels). The map handed to the view is drawn from the pixels (cells of at most a few
// preview pixels), so that what it marks bounds what changed.
struct ChangeMap {
  std::vector<double> values;    // the view's map: per cell, 1 minus the change
  std::int64_t columns = 0;
  std::int64_t rows = 0;
  double mean = 0;               // mean of the window values
  double changedFraction = 0;    // share of the preview's pixels that changed
  bool clearlyChanged = false;   // some window or pixel differs beyond anything a re-encoding does
};

// Mean of each window of `values` (width x height, row-major), on the SSIM's window grid; with
// `squared`, the mean of the squares.
std::vector<double> windowMeans(const std::vector<double>& values, std::int64_t width, std::int64_t height,
                                bool squared = false) {
  const std::int64_t columns = std::max<std::int64_t>(1, width / kSSIMWindow);
  const std::int64_t rows = std::max<std::int64_t>(1, height / kSSIMWindow);
  std::vector<double> means;
  means.reserve(static_cast<std::size_t>(columns * rows));
  for (std::int64_t r = 0; r < rows; ++r) {
    for (std::int64_t c = 0; c < columns; ++c) {
      double sum = 0;
      std::int64_t n = 0;
      for (std::int64_t y = r * kSSIMWindow; y < std::min(height, (r + 1) * kSSIMWindow); ++y) {
        for (std::int64_t x = c * kSSIMWindow; x < std::min(width, (c + 1) * kSSIMWindow); ++x) {
          const double v = values[static_cast<std::size_t>(y * width + x)];
          sum += squared ? v * v : v;
          ++n;
        }
      }
      means.push_back(n > 0 ? sum / static_cast<double>(n) : 0.0);
    }
  }
  return means;
}

// The grey preview of a side over white; the preview over black when it has no transparency.
const std::vector<double>& overWhite(const ImageDocument& d) {
  return d.grayPreviewOverWhite.size() == d.grayPreview.size() ? d.grayPreviewOverWhite : d.grayPreview;
}

bool hasTransparency(const ImageDocument& d) { return !d.grayPreviewOverWhite.empty(); }

// Pictures stored without loss on both sides: two decodings of the same picture give the same
// pixels, so a pixel that moved was moved by an edit.
bool bothLossless(const ImageDocument& a, const ImageDocument& b) { return a.storedLossless && b.storedLossless; }

// Whether colours kept in the Before's form and in the After's are read alike: the same form, or a
// Before kept as a palette and an After that stores its colours whole, with the same colour chunks.
// A palette's colours are whole colours, so an After that stores them whole shows them unmoved;
// only the other way may a picture's colours have been reduced to a palette's.
bool formsReadAlike(const std::string& before, const std::string& after) {
  return before == after || before == "palette" + after;
}

// Both stored without loss, and their colours kept and read alike (the same profile, or none, and
// the same colour form): a colour that moved was edited. Otherwise the colours shown move without
// an edit: by up to 7 units of CIE76 in dark greens when a gamma chunk of 1/2.2 is read in place of
// sRGB's curve, by far more under another profile, and by up to half a palette's spacing where a
// picture of many colours was reduced to a palette.
bool coloursComparable(const ImageDocument& a, const ImageDocument& b) {
  return bothLossless(a, b) && a.iccProfileHash == b.iccProfileHash && formsReadAlike(a.colourForm, b.colourForm);
}

// The windows of one background: the SSIM map, each window's shift of mean grey, its two means and
// its contrast (the larger standard deviation of its two sides).
struct WindowStats {
  std::vector<double> ssim;
  std::vector<double> luminanceShift;
  std::vector<double> meanA, meanB;
  std::vector<double> contrast;
  std::int64_t columns = 0;
  std::int64_t rows = 0;
};

WindowStats windowStats(const std::vector<double>& a, const std::vector<double>& b, std::int64_t width,
                        std::int64_t height) {
  const SSIM::Result r = SSIM::compute(a, b, width, height, kSSIMWindow);
  WindowStats out;
  out.ssim = r.map();
  out.luminanceShift = r.meanDiffMap();
  out.columns = r.windowColumns();
  out.rows = r.windowRows();
  out.meanA = windowMeans(a, width, height);
  out.meanB = windowMeans(b, width, height);
  const auto squareA = windowMeans(a, width, height, true);
  const auto squareB = windowMeans(b, width, height, true);
  out.contrast.resize(out.ssim.size());
  for (std::size_t i = 0; i < out.contrast.size(); ++i) {
    const double meanA = out.meanA[i];
    const double meanB = out.meanB[i];
    const double variance = std::max(squareA[i] - meanA * meanA, squareB[i] - meanB * meanB);
    out.contrast[i] = variance > 0 ? std::sqrt(variance) : 0.0;
  }
  return out;
}

// The view's map: cells of `cell` x `cell` preview pixels covering the whole preview, at most
// kMapCells a side. A cell with no changed pixel stays clear; a changed one shows the larger of
// its pixels' change and its window's.
void drawMap(ChangeMap& map, const std::vector<double>& pixelChange, std::int64_t width, std::int64_t height,
             const std::vector<double>& windows, const WindowStats& grid) {
  const std::int64_t cell = std::max<std::int64_t>(1, (std::max(width, height) + kMapCells - 1) / kMapCells);
  map.columns = (width + cell - 1) / cell;
  map.rows = (height + cell - 1) / cell;
  map.values.assign(static_cast<std::size_t>(map.columns * map.rows), 1.0);
  for (std::int64_t y = 0; y < height; ++y) {
    const std::int64_t windowRow = std::min(grid.rows - 1, y / kSSIMWindow);
    for (std::int64_t x = 0; x < width; ++x) {
      const double d = pixelChange[static_cast<std::size_t>(y * width + x)];
      if (d <= kChangedPixel) continue;
      const std::int64_t windowColumn = std::min(grid.columns - 1, x / kSSIMWindow);
      const double window = windows[static_cast<std::size_t>(windowRow * grid.columns + windowColumn)];
      double& value = map.values[static_cast<std::size_t>((y / cell) * map.columns + x / cell)];
      value = std::min({value, 1.0 - d, window});
    }
  }
}

ChangeMap changeMap(const ImageDocument& a, const ImageDocument& b, const image_internal::VisibleChange* visible) {
  const std::int64_t width = a.grayWidth;
  const std::int64_t height = a.grayHeight;
  const std::size_t previewSize = static_cast<std::size_t>(width * height);
  const bool transparent = hasTransparency(a) || hasTransparency(b);
  std::vector<WindowStats> backgrounds;
  backgrounds.push_back(windowStats(a.grayPreview, b.grayPreview, width, height));
  if (transparent) backgrounds.push_back(windowStats(overWhite(a), overWhite(b), width, height));
  const WindowStats& first = backgrounds.front();

  ChangeMap map;
  const bool haveColour = a.blueDifferencePreview.size() == previewSize && b.blueDifferencePreview.size() == previewSize &&
                          a.redDifferencePreview.size() == previewSize && b.redDifferencePreview.size() == previewSize;
  std::vector<double> colourShift(first.ssim.size(), 0.0);
  std::vector<double> blueA, blueB, redA, redB;
  if (haveColour) {
    blueA = windowMeans(a.blueDifferencePreview, width, height);
    blueB = windowMeans(b.blueDifferencePreview, width, height);
    redA = windowMeans(a.redDifferencePreview, width, height);
    redB = windowMeans(b.redDifferencePreview, width, height);
    for (std::size_t i = 0; i < colourShift.size(); ++i) {
      colourShift[i] = std::max(std::fabs(blueA[i] - blueB[i]), std::fabs(redA[i] - redB[i]));
    }
  }
  std::vector<double> windows(first.ssim.size(), 1.0);
  double total = 0;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    double value = 1.0 - colourShift[i];
    if (colourShift[i] > kClearColourShift) map.clearlyChanged = true;
    for (const WindowStats& w : backgrounds) {
      value = std::min(value, w.ssim[i]);
      if ((w.ssim[i] < kClearSSIM && w.contrast[i] > kClearContrast) || w.luminanceShift[i] > kClearLuminanceShift) {
        map.clearlyChanged = true;
      }
    }
    windows[i] = value;
    total += value;
  }
  if (!windows.empty()) map.mean = total / static_cast<double>(windows.size());

  // The pixels of the previews, or the full-size comparison in their place.
  if (visible != nullptr && visible->previewChange.size() == previewSize) {
    drawMap(map, visible->previewChange, width, height, windows, first);
    const double pixels = static_cast<double>(a.pixelWidth) * static_cast<double>(a.pixelHeight);
    map.changedFraction = pixels > 0 ? static_cast<double>(visible->changedPixels) / pixels : 0.0;
    map.clearlyChanged = visible->visiblePixels > 0;
    return map;
  }
  const std::vector<double>& whiteA = overWhite(a);
  const std::vector<double>& whiteB = overWhite(b);
  std::vector<double> pixelChange(previewSize, 0.0);
  std::size_t changedPixels = 0;
  double largest = 0;
  for (std::size_t i = 0; i < previewSize; ++i) {
    double d = std::max(std::fabs(a.grayPreview[i] - b.grayPreview[i]), std::fabs(whiteA[i] - whiteB[i]));
    if (haveColour) {
      d = std::max({d, std::fabs(a.blueDifferencePreview[i] - b.blueDifferencePreview[i]),
                    std::fabs(a.redDifferencePreview[i] - b.redDifferencePreview[i])});
    }
    pixelChange[i] = d;
    largest = std::max(largest, d);
    if (d > kChangedPixel) ++changedPixels;
  }
  if (previewSize > 0) map.changedFraction = static_cast<double>(changedPixels) / static_cast<double>(previewSize);

  // Where the windows cannot see a pixel's change, the pixels are compared themselves: a picture
  // narrower or lower than the 32 x 32 hash grid (the preview is then the picture itself), a
  // picture stored exactly on both sides whose preview is the picture itself, and a large picture
  // whose preview pixels each average many of its pixels (a re-encoding moves such an average far
  // less than an edit that covers it).
  const bool fullSize = a.pixelWidth == width && a.pixelHeight == height;
  const bool tiny = a.pixelWidth < kHashGrid || a.pixelHeight < kHashGrid;
  const bool exact = fullSize && bothLossless(a, b);
  const bool averaged = a.pixelWidth >= kAveragedScale * width && a.pixelHeight >= kAveragedScale * height;
  if ((tiny || exact || averaged) && largest > kClearPixelShift) map.clearlyChanged = true;

  drawMap(map, pixelChange, width, height, windows, first);
  return map;
}

struct PixelStory {
  AnyChange change;
  std::optional<ChangeMap> map;
};

// `visible`: the full-size comparison of pictures whose colours are read alike, when it was made.
PixelStory tellPixelStory(const ImageDocument& a, const ImageDocument& b,
                          const std::optional<image_internal::VisibleChange>& visible) {
  const bool sameSize = a.pixelWidth == b.pixelWidth && a.pixelHeight == b.pixelHeight;
  if (sameSize && a.pixelHash == b.pixelHash) return {Recompressed(true), std::nullopt};

  // Over black and over white: black shapes on a transparent background differ only over white.
  const int d = std::max(PerceptualHash::hammingDistance(a.dHash, b.dHash),
                         PerceptualHash::hammingDistance(a.dHashOverWhite, b.dHashOverWhite));
  // The DCT hash is only consulted when the difference hash already finds the pictures close.
  const bool looksSame = d < kDifferenceHashLimit && PerceptualHash::hammingDistance(a.pHash, b.pHash) <= kDCTHashLimit &&
                         PerceptualHash::hammingDistance(a.pHashOverWhite, b.pHashOverWhite) <= kDCTHashLimit;

  if (a.grayWidth == b.grayWidth && a.grayHeight == b.grayHeight) {
    ChangeMap map = changeMap(a, b, visible ? &*visible : nullptr);
    // Between pictures whose colours are read alike, what a person can see decides: a pixel that
    // moved visibly is an edit, and where none did the pair is not one, whatever the hashes say.
    if (visible) {
      if (!map.clearlyChanged) return {Recompressed(false), std::move(map)};
      const double fraction = map.changedFraction;
      const double mean = map.mean;
      return {PixelsChanged(mean, fraction), std::move(map)};
    }
    // The hashes see the picture as a whole and miss a local edit or a change of hue; a window or
    // pixel that differs clearly is a change of the pixels, whatever the hashes say.
    if (sameSize && looksSame && !map.clearlyChanged) return {Recompressed(false), std::move(map)};
    const double fraction = map.changedFraction;
    const double mean = map.mean;
    return {PixelsChanged(mean, fraction), std::move(map)};
  }
  if (looksSame) return {Recompressed(false), std::nullopt};
  return {PixelsChanged(0.0, std::min(static_cast<double>(d) / kHashDistanceDivisor, 1.0)), std::nullopt};
}

// Whether two later frames of an animation differ: another size, or not the same pixels and, where
// they were compared as the first pictures of colour-comparable files are (`visible`: whether a
// pixel moved visibly), a visible move, else a thumbnail cell that moved beyond what a re-encoding
// does.
bool framesDiffer(const ImageFrameFingerprint& a, const ImageFrameFingerprint& b, std::optional<bool> visible) {
  if (a.width != b.width || a.height != b.height) return true;
  if (a.pixelHash == b.pixelHash) return false;
  if (visible) return *visible;
  if (a.thumbnail.size() != b.thumbnail.size()) return true;
  for (std::size_t i = 0; i < a.thumbnail.size(); ++i) {
    if (std::abs(int{a.thumbnail[i]} - int{b.thumbnail[i]}) > kFrameThumbnailTolerance) return true;
  }
  return false;
}

// What the pictures after the first are: a TIFF's pages, an icon's images, else an animation's
// frames, as the side that has several says.
PictureSequence sequenceOf(const ImageDocument& a, const ImageDocument& b) {
  const std::string& identifier = a.frameCount > 1 || a.chainCut ? a.formatIdentifier : b.formatIdentifier;
  if (identifier == "public.tiff") return PictureSequence::pages;
  if (identifier == "com.microsoft.ico") return PictureSequence::iconImages;
  return PictureSequence::frames;
}

// The later pictures of a Before stored without loss, kept compact while the After is read so that
// each pair can be compared pixel by pixel as the first pictures are; and, per pair compared so,
// whether a pixel moved visibly. The pictures kept take at most kKeptLaterBytes, counted with the
// one that would be added; those that do not fit are judged by their thumbnails.
struct LaterPictures {
  std::vector<std::optional<image_internal::CompactFrame>> kept;
  std::size_t keptBytes = 0;
  std::vector<std::optional<bool>> visible;
};
constexpr std::size_t kKeptLaterBytes = std::size_t{256} << 20;

// The pictures after the first: their number, then each pair in order. A pair of which either
// could not be decoded was not compared, and is reported so: it may hide any change. Between
// colour-comparable files, a pair compared pixel by pixel (`later`) differs when a pixel moved
// visibly, as the first pictures do. A side whose chain of pictures broke off may hold more past
// the break: when it is the side with fewer, the other's pictures past them were not compared (the
// number did not change as far as can be told), which is said apart from the pictures that could
// not be decoded; when both hold as many, what may follow was not.
std::vector<AnyChange> compareLaterFrames(const ImageDocument& a, const ImageDocument& b, const LaterPictures& later) {
  const PictureSequence sequence = sequenceOf(a, b);
  const bool fewerCut = a.frameCount < b.frameCount ? a.chainCut : b.chainCut;
  if (a.frameCount != b.frameCount && !fewerCut) return {AnimationFramesChanged(a.frameCount, b.frameCount, 0, sequence)};
  const std::size_t n = std::min(a.laterFrames.size(), b.laterFrames.size());
  const auto unmatched = static_cast<std::int64_t>(std::max(a.laterFrames.size(), b.laterFrames.size()) - n);
  const bool behindBreak = a.frameCount != b.frameCount && unmatched > 0;
  std::int64_t differing = 0;
  std::int64_t notCompared = behindBreak ? 0 : unmatched;
  for (std::size_t i = 0; i < n; ++i) {
    if (a.laterFrames[i].pixelHash.empty() || b.laterFrames[i].pixelHash.empty()) {
      ++notCompared;
    } else if (framesDiffer(a.laterFrames[i], b.laterFrames[i],
                            coloursComparable(a, b) && i < later.visible.size() ? later.visible[i] : std::nullopt)) {
      ++differing;
    }
  }
  std::vector<AnyChange> out;
  if (differing > 0) out.push_back(AnimationFramesChanged(a.frameCount, b.frameCount, differing, sequence));
  if (notCompared > 0) out.push_back(AnimationFramesChanged(a.frameCount, b.frameCount, 0, sequence, notCompared));
  if (behindBreak) {
    out.push_back(AnimationFramesChanged::pastBreak(a.frameCount, b.frameCount));
  } else if (notCompared == 0 && (a.chainCut || b.chainCut)) {
    out.push_back(AnimationFramesChanged::breaksOff(a.frameCount));
  }
  return out;
}

// The largest image file that is read. Files are read whole, one side after the other; a
// larger one is refused by name before any of it is read.
constexpr std::uint64_t kMaximumFileBytes = std::uint64_t{1} << 30;

[[noreturn]] void refuseTooLarge(const ComparisonItem& item, bool before) {
  throw DrevalonError::unreadableItem(withItemAndSide(
      drevalonLocalized(image_bundle::resource("image.error.fileTooLarge",
                                               "The image file is too large to compare (more than 1 GiB)")),
      item, before));
}

std::vector<std::uint8_t> readImageFile(const ComparisonItem& item, bool before) {
  std::vector<std::uint8_t> bytes;
  ItemInspector::read(item, [&](ByteSource& source) {
    if (source.sizeHint() > kMaximumFileBytes) refuseTooLarge(item, before);
    bytes.resize(source.sizeHint() + 1);  // one more, to see a file that grew meanwhile
    std::size_t used = 0;
    for (std::size_t steps = 0;; ++steps) {
      if ((steps & 15) == 15) checkCancellation();
      if (used == bytes.size()) {
        if (bytes.size() > kMaximumFileBytes) refuseTooLarge(item, before);
        bytes.resize(std::min<std::size_t>(kMaximumFileBytes + 1, bytes.size() * 2));
      }
      const std::size_t want = std::min<std::size_t>(bytes.size() - used, std::size_t{16} << 20);
      const std::size_t got = source.fill(std::span<std::uint8_t>(bytes.data() + used, want));
      used += got;
      if (got < want) break;
    }
    bytes.resize(used);
  });
  return bytes;
}

// The reader's failure, with the file and the side it belongs to. With `losslessPixels`, the
// full-size frame of a picture stored without loss is kept there (see readImageDocument).
ImageDocument readImage(const ComparisonItem& item, bool before, std::vector<std::uint8_t> bytes,
                        image_internal::PixelBuffer* losslessPixels,
                        const image_internal::LaterPictureObserver& observe = {}) {
  try {
    return image_internal::readImageDocument(bytes, ImageReader::kMaximumPixelCount, losslessPixels, observe);
  } catch (const DrevalonError& e) {
    if (e.kind() != DrevalonError::Kind::unreadableItem) throw;
    throw DrevalonError::unreadableItem(withItemAndSide(e.reason(), item, before));
  }
}

// Whether a file's container says that its picture is stored without loss with a colour form read
// alike with the Before's `colourForm`: only then can it be colour-comparable with a Before of that form, and the
// Before's frame is kept for it.
bool mayCompareColours(std::span<const std::uint8_t> bytes, const std::string& colourForm) {
  const std::optional<image_internal::ContainerFormat> format = image_internal::sniffContainer(bytes);
  return format && image_internal::storedLossless(format->identifier, bytes) &&
         formsReadAlike(colourForm, image_internal::colourForm(format->identifier, bytes));
}

// Whether a file's container says that its pictures are stored without loss.
bool storedLosslessFile(std::span<const std::uint8_t> bytes) {
  const std::optional<image_internal::ContainerFormat> format = image_internal::sniffContainer(bytes);
  return format && image_internal::storedLossless(format->identifier, bytes);
}

// What is kept of the Before for the full-size comparison: its rows' digests, when it is read
// again as a PNG, or its frame kept compact.
struct BeforeKept {
  std::vector<std::uint64_t> digests;
  std::optional<image_internal::CompactFrame> compact;
  bool any() const { return !digests.empty() || compact.has_value(); }
};

// The Before's rows against the After's frame `b`. A Before kept as digests is read again with
// PNGRows, each row checked against the digest of the row the reader gave; when it cannot be read
// so (a row comes out otherwise than the reader gave it, or the file changed), it is decoded whole again as the reader
// decodes it, and compared only when its pixels are still those it was read with.
image_internal::VisibleChange compareAtFullSize(const ComparisonItem& item, const ImageDocument& before,
                                                const BeforeKept& kept, const image_internal::PixelBuffer& b) {
  if (kept.compact) {
    image_internal::CompactRows rows(*kept.compact);
    return image_internal::compareVisibly(rows, b, kVisibleColourDifference, kVisibleOpacityDifference);
  }
  std::optional<image_internal::VisibleChange> visible;
  try {
    ItemInspector::read(item, [&](ByteSource& source) {
      image_internal::PNGRows png(source, ImageReader::kMaximumPixelCount);
      if (png.width() != b.width || png.height() != b.height) return;
      // Past the last row whose digest differs from the After's, the Before need not be read; the
      // rows above the first are the After's own, taken from its frame while the Before's file is
      // only inflated through them.
      const std::vector<std::uint64_t> digestsB = image_internal::rowDigests(b);
      std::int64_t differing = static_cast<std::int64_t>(std::min(digestsB.size(), kept.digests.size()));
      while (differing > 0 && digestsB[static_cast<std::size_t>(differing - 1)] == kept.digests[static_cast<std::size_t>(differing - 1)]) {
        --differing;
      }
      std::int64_t same = 0;
      while (same < differing && digestsB[static_cast<std::size_t>(same)] == kept.digests[static_cast<std::size_t>(same)]) ++same;
      png.takeRowsFrom(b, same);
      image_internal::CheckedRows rows(png, kept.digests, same);
      visible = image_internal::compareVisibly(rows, b, kVisibleColourDifference, kVisibleOpacityDifference, differing);
    });
  } catch (const image_internal::CheckedRows::RowsDiffer&) {
    visible.reset();
  } catch (const DrevalonError& e) {
    if (e.kind() != DrevalonError::Kind::unreadableItem) throw;
    visible.reset();
  }
  if (visible) return std::move(*visible);
  image_internal::PixelBuffer again;
  const ImageDocument reread = readImage(item, true, readImageFile(item, true), &again);
  if (again.isNull() || reread.pixelHash != before.pixelHash) {
    throw DrevalonError::unreadableItem(withItemAndSide(
        drevalonLocalized(image_bundle::resource("image.error.changedWhileCompared", "The image changed while it was compared")),
        item, true));
  }
  image_internal::FrameRows rows(again);
  return image_internal::compareVisibly(rows, b, kVisibleColourDifference, kVisibleOpacityDifference);
}

}  // namespace

const ComparatorID& ImageComparator::id() {
  static const ComparatorID value("image");
  return value;
}

ImageComparator::ImageComparator() : descriptor_{id(), std::vector<UTType>{UTType::image()}, 0} {}

std::string ImageComparator::formatDisplayName(const std::string& identifier) {
  const std::optional<UTType> type = UTType::fromIdentifier(identifier);
  if (!type || type->isDynamic()) return identifier;
  const std::optional<std::string> extension = type->preferredFilenameExtension();
  if (!extension || extension->empty()) return identifier;
  std::string upper = *extension;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); });
  return upper;
}

CompareResult ImageComparator::compare(const ComparisonPair& pair, const ComparisonContext& context) const {
  const auto start = std::chrono::steady_clock::now();
  context.progress(image_bundle::resource("image.progress.decoding", "Decoding images\u2026"));

  // The summaries are read beside the pictures; the pictures one after the other, Before first, so
  // that only one file is in memory at a time and a broken Before is the failure reported.
  std::optional<ItemSummary> summaryA, summaryB;
  std::optional<ImageDocument> documentA, documentB;
  // Of pictures that may be colour-comparable, the Before is kept for the full-size comparison
  // while the After is read, and the After's frame until the two are compared. A PNG Before whose
  // rows PNGRows gives as the reader does keeps only its rows' digests, and is read again a few
  // rows at a time beside the After's frame; another Before keeps its frame compact.
  BeforeKept keptA;
  image_internal::PixelBuffer framePixelsB;
  LaterPictures later;
  {
    TaskGroup<void> group;
    const std::size_t summaryATask = group.add([&](std::stop_token) { summaryA = ItemInspector::summary(pair.a); });
    const std::size_t summaryBTask = group.add([&](std::stop_token) { summaryB = ItemInspector::summary(pair.b); });
    image_internal::PixelBuffer framePixelsA;
    std::vector<std::uint8_t> bytesA = readImageFile(pair.a, true);
    const bool readAgain = image_internal::PNGRows::readsAlike(bytesA);
    image_internal::LaterPictureObserver keepLater;
    if (storedLosslessFile(bytesA)) {
      keepLater = [&later](std::size_t index, const image_internal::PixelBuffer& pixels, const ImageFrameFingerprint&) {
        // The bound holds with the picture added: one that might not fit in what is left, at its
        // four bytes a pixel, is not made compact at all (that alone could take as much again as
        // the picture), and one whose compact form passes it is let go.
        const std::size_t room = kKeptLaterBytes - std::min(later.keptBytes, kKeptLaterBytes);
        if (pixels.width <= 0 || pixels.height <= 0 ||
            static_cast<std::uint64_t>(pixels.width) * static_cast<std::uint64_t>(pixels.height) > room / 4) {
          return;
        }
        image_internal::CompactFrame compact = image_internal::CompactFrame::of(pixels);
        if (compact.size() > room) return;
        if (later.kept.size() <= index) later.kept.resize(index + 1);
        later.keptBytes += compact.size();
        later.kept[index] = std::move(compact);
      };
    }
    documentA = readImage(pair.a, true, std::move(bytesA), &framePixelsA, keepLater);
    // What is kept of the Before is made before the After's file is read, so that the two frames
    // are never in memory together; it is dropped when the After cannot be colour-comparable.
    if (!framePixelsA.isNull()) {
      // A digest is 8 bytes a row: a picture only a few pixels wide is kept compact instead.
      if (readAgain && framePixelsA.width >= kLeastWidthReadAgain) {
        keptA.digests = image_internal::rowDigests(framePixelsA);
      } else {
        keptA.compact = image_internal::CompactFrame::of(framePixelsA);
      }
    }
    framePixelsA = {};
    std::vector<std::uint8_t> bytesB = readImageFile(pair.b, false);
    const bool comparable = mayCompareColours(bytesB, documentA->colourForm);
    if (keptA.any() && !comparable) keptA = {};
    if (!comparable) later = {};
    // Each later picture of the After is compared with the Before's as it is read, when their
    // pixels differ, and the Before's is let go.
    image_internal::LaterPictureObserver compareLater;
    if (!later.kept.empty()) {
      compareLater = [&later, &a = *documentA](std::size_t index, const image_internal::PixelBuffer& pixels,
                                               const ImageFrameFingerprint& print) {
        if (index >= later.kept.size() || !later.kept[index] || index >= a.laterFrames.size()) return;
        const image_internal::CompactFrame kept = std::move(*later.kept[index]);
        later.kept[index].reset();
        if (kept.width() != pixels.width || kept.height() != pixels.height ||
            print.pixelHash == a.laterFrames[index].pixelHash) {
          return;
        }
        if (later.visible.size() <= index) later.visible.resize(index + 1);
        later.visible[index] = image_internal::compareVisibly(kept, pixels, kVisibleColourDifference,
                                                              kVisibleOpacityDifference).visiblePixels > 0;
      };
    }
    documentB = readImage(pair.b, false, std::move(bytesB), keptA.any() ? &framePixelsB : nullptr, compareLater);
    later.kept.clear();
    group.await(summaryATask);
    group.await(summaryBTask);
    group.awaitAll();
  }
  checkCancellation();
  const ImageDocument& a = *documentA;
  const ImageDocument& b = *documentB;

  // Places are kept for the pixel story's change, which every result ends with, and the frames'
  // (those that changed, and those not compared).
  ChangeCollector changes(kMaximumChangeCount - 3);
  compareFacts(a, b, changes);
  context.partial(changes.changes());

  context.progress(image_bundle::resource("image.progress.pixels", "Comparing pixels\u2026"));
  // Between pictures whose colours are read alike, every pixel is compared at full size; the
  // frames are released as soon as that is done.
  std::optional<image_internal::VisibleChange> visible;
  if (keptA.any() && !framePixelsB.isNull() && coloursComparable(a, b) && a.pixelWidth == b.pixelWidth &&
      a.pixelHeight == b.pixelHeight && a.pixelHash != b.pixelHash) {
    visible = compareAtFullSize(pair.a, a, keptA, framePixelsB);
  }
  keptA = {};
  framePixelsB = {};
  PixelStory story = tellPixelStory(a, b, visible);
  std::vector<AnyChange> frames = compareLaterFrames(a, b, later);
  // The first frame's story speaks for the whole picture only when the later frames agree: when
  // they changed or were not compared, it speaks of the first frame; when they were re-encoded, it
  // cannot say that the pixels are identical.
  if (const Recompressed* resaved = story.change.as<Recompressed>()) {
    if (!frames.empty()) {
      story.change = Recompressed(resaved->exactPixels(), true, sequenceOf(a, b));
    } else if (resaved->exactPixels() && a.laterFrames != b.laterFrames) {
      story.change = Recompressed(false);
    }
  }
  std::vector<AnyChange> all = changes.take();
  all.push_back(std::move(story.change));
  for (AnyChange& change : frames) all.push_back(std::move(change));

  std::shared_ptr<ImageDiffPayload> payload;
  if (story.map) {
    payload = std::make_shared<ImageDiffPayload>(std::move(story.map->values), story.map->columns, story.map->rows,
                                                 story.map->mean, a.pixelWidth, a.pixelHeight, b.pixelWidth,
                                                 b.pixelHeight);
  } else {
    const bool exact = a.pixelHash == b.pixelHash;
    payload = std::make_shared<ImageDiffPayload>(std::vector<double>{}, 0, 0, exact ? 1.0 : 0.0, a.pixelWidth,
                                                 a.pixelHeight, b.pixelWidth, b.pixelHeight);
  }

  CompareResult result;
  result.comparatorID = descriptor_.id;
  result.items = ItemPairSummary{std::move(*summaryA), std::move(*summaryB)};
  result.identical = false;
  result.truncated = changes.truncated();
  result.changes = std::move(all);
  result.payload = std::move(payload);
  result.elapsed = std::chrono::steady_clock::now() - start;
  return result;
}

}  // namespace drevalon

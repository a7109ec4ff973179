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
#include "image/internal/image_bundle.h"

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
// A later animation frame differs when a cell of its 32 x 32 thumbnail moved by more than this in a
// colour channel (a byte value); a re-encoded frame stays within it.
constexpr int kFrameThumbnailTolerance = 32;

std::string sideName(bool before) { return before ? "Before" : "After"; }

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

// The change map of two previews of one size: per window, the SSIM of the grey previews, lowered
// to 1 minus the shift of the window's mean colour when that is lower, so that a change of hue
// shows on the map like a change of brightness.
struct ChangeMap {
  std::vector<double> values;
  std::int64_t columns = 0;
  std::int64_t rows = 0;
  double mean = 0;
  double changedFraction = 0;    // windows changed at the SSIM and luminance thresholds, or in colour
  bool clearlyChanged = false;   // some window differs beyond anything a re-encoding does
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

ChangeMap changeMap(const ImageDocument& a, const ImageDocument& b) {
  const SSIM::Result r = SSIM::compute(a.grayPreview, b.grayPreview, a.grayWidth, a.grayHeight, kSSIMWindow);
  ChangeMap map;
  map.columns = r.windowColumns();
  map.rows = r.windowRows();
  map.values = r.map();
  const std::size_t previewSize = static_cast<std::size_t>(a.grayWidth * a.grayHeight);
  const bool haveColour = a.blueDifferencePreview.size() == previewSize && b.blueDifferencePreview.size() == previewSize &&
                          a.redDifferencePreview.size() == previewSize && b.redDifferencePreview.size() == previewSize;
  std::vector<double> colourShift(map.values.size(), 0.0);
  if (haveColour) {
    const auto blueA = windowMeans(a.blueDifferencePreview, a.grayWidth, a.grayHeight);
    const auto blueB = windowMeans(b.blueDifferencePreview, b.grayWidth, b.grayHeight);
    const auto redA = windowMeans(a.redDifferencePreview, a.grayWidth, a.grayHeight);
    const auto redB = windowMeans(b.redDifferencePreview, b.grayWidth, b.grayHeight);
    for (std::size_t i = 0; i < colourShift.size(); ++i) {
      colourShift[i] = std::max(std::fabs(blueA[i] - blueB[i]), std::fabs(redA[i] - redB[i]));
    }
  }
  // The contrast of each window, the larger of its two sides'.
  std::vector<double> contrast(map.values.size(), 0.0);
  {
    const auto meanA = windowMeans(a.grayPreview, a.grayWidth, a.grayHeight);
    const auto meanB = windowMeans(b.grayPreview, b.grayWidth, b.grayHeight);
    const auto squareA = windowMeans(a.grayPreview, a.grayWidth, a.grayHeight, true);
    const auto squareB = windowMeans(b.grayPreview, b.grayWidth, b.grayHeight, true);
    for (std::size_t i = 0; i < contrast.size(); ++i) {
      const double variance = std::max(squareA[i] - meanA[i] * meanA[i], squareB[i] - meanB[i] * meanB[i]);
      contrast[i] = variance > 0 ? std::sqrt(variance) : 0.0;
    }
  }
  std::size_t changed = 0;
  double total = 0;
  for (std::size_t i = 0; i < map.values.size(); ++i) {
    const double ssim = map.values[i];
    const double luminanceShift = r.meanDiffMap()[i];
    map.values[i] = std::min(ssim, 1.0 - colourShift[i]);
    total += map.values[i];
    if (ssim < kSSIMThreshold || luminanceShift > kLuminanceThreshold || colourShift[i] > kLuminanceThreshold) ++changed;
    if ((ssim < kClearSSIM && contrast[i] > kClearContrast) || luminanceShift > kClearLuminanceShift ||
        colourShift[i] > kClearColourShift) {
      map.clearlyChanged = true;
    }
  }
  if (!map.values.empty()) {
    map.mean = total / static_cast<double>(map.values.size());
    map.changedFraction = static_cast<double>(changed) / static_cast<double>(map.values.size());
  }
  return map;
}

struct PixelStory {
  AnyChange change;
  std::optional<ChangeMap> map;
};

PixelStory tellPixelStory(const ImageDocument& a, const ImageDocument& b) {
  const bool sameSize = a.pixelWidth == b.pixelWidth && a.pixelHeight == b.pixelHeight;
  if (sameSize && a.pixelHash == b.pixelHash) return {Recompressed(true), std::nullopt};

  const int d = PerceptualHash::hammingDistance(a.dHash, b.dHash);
  // The DCT hash is only consulted when the difference hash already finds the pictures close.
  const bool looksSame = d < kDifferenceHashLimit && PerceptualHash::hammingDistance(a.pHash, b.pHash) <= kDCTHashLimit;

  if (a.grayWidth == b.grayWidth && a.grayHeight == b.grayHeight) {
    ChangeMap map = changeMap(a, b);
    // The hashes see the picture as a whole and miss a local edit or a change of hue; a window that
    // differs clearly is a change of the pixels, whatever the hashes say.
    if (sameSize && looksSame && !map.clearlyChanged) return {Recompressed(false), std::move(map)};
    const double fraction = map.changedFraction;
    const double mean = map.mean;
    return {PixelsChanged(mean, fraction), std::move(map)};
  }
  if (looksSame) return {Recompressed(false), std::nullopt};
  return {PixelsChanged(0.0, std::min(static_cast<double>(d) / kHashDistanceDivisor, 1.0)), std::nullopt};
}

// Whether two later frames of an animation differ: not the same pixels, and a thumbnail cell that
// moved beyond what a re-encoding does.
bool framesDiffer(const ImageFrameFingerprint& a, const ImageFrameFingerprint& b) {
  if (a.pixelHash == b.pixelHash) return false;
  if (a.thumbnail.size() != b.thumbnail.size()) return true;
  for (std::size_t i = 0; i < a.thumbnail.size(); ++i) {
    if (std::abs(int{a.thumbnail[i]} - int{b.thumbnail[i]}) > kFrameThumbnailTolerance) return true;
  }
  return false;
}

// The frames after the first: their number, then each pair in order.
std::optional<AnyChange> compareLaterFrames(const ImageDocument& a, const ImageDocument& b) {
  if (a.frameCount != b.frameCount) return AnimationFramesChanged(a.frameCount, b.frameCount, 0);
  const std::size_t n = std::min(a.laterFrames.size(), b.laterFrames.size());
  std::int64_t differing = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (framesDiffer(a.laterFrames[i], b.laterFrames[i])) ++differing;
  }
  if (differing == 0) return std::nullopt;
  return AnimationFramesChanged(a.frameCount, b.frameCount, differing);
}

// The largest image file that is read. Files are read whole, one side after the other; a
// larger one is refused by name before any of it is read.
constexpr std::uint64_t kMaximumFileBytes = std::uint64_t{1} << 30;

[[noreturn]] void refuseTooLarge(const ComparisonItem& item, bool before) {
  throw DrevalonError::unreadableItem("The image file is too large to compare (more than 1 GiB): " +
                                      displaySafeName(item.displayName()) + " (" + sideName(before) + ")");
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

// The reader's failure, with the file and the side it belongs to.
ImageDocument readImage(const ComparisonItem& item, bool before) {
  std::vector<std::uint8_t> bytes = readImageFile(item, before);
  try {
    return ImageReader().read(bytes);
  } catch (const DrevalonError& e) {
    if (e.kind() != DrevalonError::Kind::unreadableItem) throw;
    throw DrevalonError::unreadableItem(e.reason() + ": " + displaySafeName(item.displayName()) + " (" + sideName(before) + ")");
  }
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
  {
    TaskGroup<void> group;
    const std::size_t summaryATask = group.add([&](std::stop_token) { summaryA = ItemInspector::summary(pair.a); });
    const std::size_t summaryBTask = group.add([&](std::stop_token) { summaryB = ItemInspector::summary(pair.b); });
    documentA = readImage(pair.a, true);
    documentB = readImage(pair.b, false);
    group.await(summaryATask);
    group.await(summaryBTask);
    group.awaitAll();
  }
  checkCancellation();
  const ImageDocument& a = *documentA;
  const ImageDocument& b = *documentB;

  // Places are kept for the pixel story's change, which every result ends with, and the frames'.
  ChangeCollector changes(kMaximumChangeCount - 2);
  compareFacts(a, b, changes);
  context.partial(changes.changes());

  context.progress(image_bundle::resource("image.progress.pixels", "Comparing pixels\u2026"));
  PixelStory story = tellPixelStory(a, b);
  std::optional<AnyChange> frames = compareLaterFrames(a, b);
  std::vector<AnyChange> all = changes.take();
  all.push_back(std::move(story.change));
  if (frames) all.push_back(std::move(*frames));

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

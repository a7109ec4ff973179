#include "image/image_comparator.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <set>

#include "algorithms/perceptual_hash.h"
#include "algorithms/ssim.h"
#include "core/change_record.h"
#include "core/read_both_sides.h"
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

void compareFacts(const ImageDocument& a, const ImageDocument& b, ChangeCollector& changes) {
  if (a.pixelWidth != b.pixelWidth || a.pixelHeight != b.pixelHeight) {
    changes.append(DimensionsChanged(a.pixelWidth, a.pixelHeight, b.pixelWidth, b.pixelHeight));
  }
  if (a.formatIdentifier != b.formatIdentifier) {
    changes.append(ImageFormatChanged(ImageComparator::formatDisplayName(a.formatIdentifier),
                                      ImageComparator::formatDisplayName(b.formatIdentifier)));
  }
  if (a.orientation != b.orientation) changes.append(OrientationChanged(a.orientation.value_or(1), b.orientation.value_or(1)));
  if (a.dpi && b.dpi && std::fabs(*a.dpi - *b.dpi) > kDPITolerance) changes.append(DPIChanged(a.dpi, b.dpi));
  if (a.iccProfileHash != b.iccProfileHash) changes.append(ICCProfileChanged(a.iccProfileName, b.iccProfileName));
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

struct PixelStory {
  AnyChange change;
  std::optional<SSIM::Result> ssim;
};

PixelStory tellPixelStory(const ImageDocument& a, const ImageDocument& b) {
  const bool sameSize = a.pixelWidth == b.pixelWidth && a.pixelHeight == b.pixelHeight;
  if (sameSize && a.pixelHash == b.pixelHash) return {Recompressed(true), std::nullopt};

  const int d = PerceptualHash::hammingDistance(a.dHash, b.dHash);
  // The DCT hash is only consulted when the difference hash already finds the pictures close.
  const bool looksSame = d < kDifferenceHashLimit && PerceptualHash::hammingDistance(a.pHash, b.pHash) <= kDCTHashLimit;

  if (a.grayWidth == b.grayWidth && a.grayHeight == b.grayHeight) {
    SSIM::Result r = SSIM::compute(a.grayPreview, b.grayPreview, a.grayWidth, a.grayHeight, kSSIMWindow);
    if (sameSize && looksSame) return {Recompressed(false), std::move(r)};
    const double fraction = r.changedFraction(kSSIMThreshold, kLuminanceThreshold);
    return {PixelsChanged(r.mean(), fraction), std::move(r)};
  }
  if (looksSame) return {Recompressed(false), std::nullopt};
  return {PixelsChanged(0.0, std::min(static_cast<double>(d) / kHashDistanceDivisor, 1.0)), std::nullopt};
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

  auto sides = readBothSides<ImageDocument>(
      pair, [](std::span<const std::uint8_t> bytes) { return ImageReader().read(bytes); });
  const ImageDocument& a = sides.old;
  const ImageDocument& b = sides.new_;

  // One place is kept for the pixel story's change, which every result ends with.
  ChangeCollector changes(kMaximumChangeCount - 1);
  compareFacts(a, b, changes);
  context.partial(changes.changes());

  context.progress(image_bundle::resource("image.progress.pixels", "Comparing pixels\u2026"));
  PixelStory story = tellPixelStory(a, b);
  std::vector<AnyChange> all = changes.take();
  all.push_back(std::move(story.change));

  std::shared_ptr<ImageDiffPayload> payload;
  if (story.ssim) {
    payload = std::make_shared<ImageDiffPayload>(story.ssim->map(), story.ssim->windowColumns(),
                                                 story.ssim->windowRows(), story.ssim->mean(), a.pixelWidth,
                                                 a.pixelHeight, b.pixelWidth, b.pixelHeight);
  } else {
    const bool exact = a.pixelHash == b.pixelHash;
    payload = std::make_shared<ImageDiffPayload>(std::vector<double>{}, 0, 0, exact ? 1.0 : 0.0, a.pixelWidth,
                                                 a.pixelHeight, b.pixelWidth, b.pixelHeight);
  }

  CompareResult result;
  result.comparatorID = descriptor_.id;
  result.items = std::move(sides.items);
  result.identical = false;
  result.truncated = changes.truncated();
  result.changes = std::move(all);
  result.payload = std::move(payload);
  result.elapsed = std::chrono::steady_clock::now() - start;
  return result;
}

}  // namespace drevalon

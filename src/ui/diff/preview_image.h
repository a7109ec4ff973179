// Pictures for the difference views: an item's bytes decoded on a worker thread, scaled down for
// display when they are large, and handed back to the main thread.
//
//   loadImagePair(this, model->itemA(), model->itemB(), PreviewSplitView::canPreview,
//                 [this](ImageSide side, std::optional<PreviewImage> image) { ... });
//
// The engine's image decoder is tried first (so every format the comparison reads previews too),
// then Qt's image readers but its SVG reader: a drawing is drawn by the engine alone, without the
// files it names, whatever the file's name. A picture with more than kFullDecodePixelLimit pixels
// is read through Qt's scaled reading instead of being decoded at full size. Every failure gives
// no image.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include <QImage>
#include <QSize>

#include "core/comparison_item.h"

class QObject;

namespace drevalon {

struct PreviewImage {
  QImage image;     // at most kMaximumDisplaySide pixels on its longer side
  QSize pixelSize;  // the size of the picture in the file
};

enum class ImageSide { before, after, finished };

// The longest side of a decoded picture kept for display.
inline constexpr int kMaximumDisplaySide = 4096;
// Pictures above this many pixels are never decoded at full size.
inline constexpr std::int64_t kFullDecodePixelLimit = std::int64_t{64} << 20;
// Files larger than this are not read for a preview.
inline constexpr std::uintmax_t kMaximumPreviewFileSize = std::uintmax_t{1} << 30;

// Decodes the first picture of `bytes`; none when it is no picture or cannot be decoded.
std::optional<PreviewImage> decodePreviewImage(std::span<const std::uint8_t> bytes);
// Reads and decodes an item; none for no item, an item `accept` refuses, a read error or a
// picture that cannot be decoded.
std::optional<PreviewImage> loadPreviewImage(const std::optional<ComparisonItem>& item,
                                             const std::function<bool(const ComparisonItem&)>& accept = {});

// Loads the Before picture, then the After picture, on a worker thread. `deliver` runs on the main
// thread for each side as it is done (before, after), then once with `finished` and no image; it
// is not called once `receiver` is gone, and the reading stops then (a drawing's worker is killed).
void loadImagePair(QObject* receiver, std::optional<ComparisonItem> before, std::optional<ComparisonItem> after,
                   std::function<bool(const ComparisonItem&)> accept,
                   std::function<void(ImageSide, std::optional<PreviewImage>)> deliver);

}  // namespace drevalon

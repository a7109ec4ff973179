// What the image module and its SVG drawing worker (`drevalon-svg-worker`) say to each other, and
// the one rule both follow for a drawing's size in pixels (image/internal/svg_drawing.h). Included
// by the worker, which links no module of ours: this header needs nothing but the standard library.
//
// Request: four 64-bit numbers in the machine's byte order, then the drawing's bytes:
//   the drawing's length in bytes;
//   the processor time it may take in milliseconds, counted by the worker on its own clock;
//   the time in all (wall clock) after which the worker ends itself, in milliseconds: a backstop
//     for a worker left alone, the module kills it sooner;
//   the memory the drawing may take in bytes (its document included), above what the worker holds
//     when the request comes.
// Answer: three 32-bit numbers (status, width, height) and, when the status is `drawn`,
// width x height pixels of bytes R, G, B, A with premultiplied alpha, row after row.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace drevalon::image_internal::svg_worker {

enum Status : std::uint32_t {
  drawn = 0,
  // librsvg cannot read it, or it gives no size.
  notDrawable = 1,
  // librsvg stopped part-way (an element past its limits, a transform that cannot be inverted):
  // what was drawn is not the drawing.
  notDrawnWhole = 2,
  // It took all the processor time it may take.
  outOfTime = 3,
  // It needed more memory than it may take.
  outOfMemory = 4,
  // An inline picture it holds was not drawn: a loader librsvg asked for was not given, or did not
  // give the picture back whole (librsvg then leaves it out without a word), or a side of it is past
  // kLargestPictureSide.
  pictureNotDrawn = 5,
};

struct RequestHeader {
  std::uint64_t length;
  std::uint64_t processorMilliseconds;
  std::uint64_t wallMilliseconds;
  std::uint64_t memoryBytes;
};

struct AnswerHeader {
  std::uint32_t status;
  std::uint32_t width;
  std::uint32_t height;
};

// A drawing has no pixels of its own, and its nominal size says nothing about the work of drawing
// it: it is drawn at the size it asks for, scaled down to fit this many pixels and cairo's largest
// side.
constexpr std::int64_t kMaximumPixels = std::int64_t{4096} * 4096;
constexpr std::int64_t kLargestSide = 32767;  // cairo's limit on an image surface's width and height

// The longest side of an inline picture that is drawn. cairo (through pixman) silently draws nothing
// of a picture whose side, with the reach of the filter it is scaled down with, passes 32 767
// pixels: a picture 32 760 pixels wide drawn 100 pixels wide is left out. Within half of that, a
// picture is drawn at every scale down to a pixel across.
constexpr std::int64_t kLargestPictureSide = 16384;

struct DrawingSize {
  std::int64_t columns;
  std::int64_t rows;
};

// The pixels a drawing that asks for `width` x `height` (positive, finite) is drawn at: scaled
// down, keeping its proportions, until it fits both limits; each side rounded to the nearest pixel
// and at least 1, or rounded down when rounding to the nearest would pass kMaximumPixels. So the
// answer never has more than kMaximumPixels pixels nor a side past kLargestSide, which is all the
// module accepts.
inline DrawingSize fittedDrawingSize(double width, double height) {
  double scale = 1;
  const double area = width * height;
  if (area > static_cast<double>(kMaximumPixels)) scale = std::sqrt(static_cast<double>(kMaximumPixels) / area);
  scale = std::min({scale, static_cast<double>(kLargestSide) / width, static_cast<double>(kLargestSide) / height});
  const double w = width * scale;
  const double h = height * scale;
  const auto side = [](double value) { return std::clamp<std::int64_t>(std::llround(value), 1, kLargestSide); };
  DrawingSize size{side(w), side(h)};
  if (size.columns * size.rows > kMaximumPixels) {
    // floor(w) x floor(h) is at most w x h; a side below one pixel leaves the other within
    // kLargestSide, far below kMaximumPixels.
    const auto down = [](double value) { return std::clamp<std::int64_t>(static_cast<std::int64_t>(value), 1, kLargestSide); };
    size = {down(w), down(h)};
  }
  return size;
}

// The cleaning (image/backend/svg_cleaning.h) opens the document it writes, after its XML
// declaration, with processing instructions of a name and a number in decimal, for the module; the
// file's own instructions are all dropped:
//   the size in bytes of the file it cleaned: a drawing's time grows with the file's own bytes, not
//     with what its entities expand to nor with the comments the cleaning drops;
//   when the file's entities would expand it past what it may add (kMostEntityExpansion), that
//     bound in bytes, and then no element: the drawing is not drawn.
inline constexpr char kFileBytesInstruction[] = "drevalon-file-bytes";
inline constexpr char kEntitiesPastInstruction[] = "drevalon-entities-past";

// The characters a file of `fileBytes` may have its entities add to it, text or attributes, when
// it is read: as many as it holds bytes, at least 1 MiB and at most 16 MiB. What they add is held
// several times over while it is cleaned (as UTF-16, by Qt's reader, which holds a text whole).
constexpr std::uint64_t kLeastEntityExpansion = std::uint64_t{1} << 20;
constexpr std::uint64_t kMostEntityExpansion = std::uint64_t{16} << 20;
constexpr std::uint64_t entityExpansionBound(std::uint64_t fileBytes) {
  return std::clamp(fileBytes, kLeastEntityExpansion, kMostEntityExpansion);
}

// The number of the instruction `name` among those `document` opens with (after its XML
// declaration), or none.
inline bool leadingNumber(const char* document, std::size_t size, const char* name, std::uint64_t& number) {
  const auto at = [&](std::size_t i, const char* text) {
    for (std::size_t k = 0; text[k] != '\0'; ++k) {
      if (i + k >= size || document[i + k] != text[k]) return false;
    }
    return true;
  };
  std::size_t i = 0;
  if (at(0, "<?xml ")) {
    while (i + 1 < size && !(document[i] == '?' && document[i + 1] == '>')) ++i;
    i += 2;
  }
  while (at(i, "<?drevalon-")) {
    std::size_t end = i + 2;
    while (end < size && document[end] != ' ' && document[end] != '?') ++end;
    const bool named = end - (i + 2) == std::char_traits<char>::length(name) && at(i + 2, name);
    std::size_t k = end + 1;
    std::uint64_t value = 0;
    const std::size_t digits = k;
    while (k < size && document[k] >= '0' && document[k] <= '9' && k - digits < 18) {
      value = value * 10 + static_cast<std::uint64_t>(document[k++] - '0');
    }
    if (end >= size || document[end] != ' ' || k == digits || !at(k, "?>")) return false;
    if (named) {
      number = value;
      return true;
    }
    i = k + 2;
  }
  return false;
}

// Whether an answer's size is one the rule above can give.
constexpr bool fitsTheLimits(std::int64_t columns, std::int64_t rows) {
  return columns >= 1 && rows >= 1 && columns <= kLargestSide && rows <= kLargestSide &&
         columns * rows <= kMaximumPixels;
}

}  // namespace drevalon::image_internal::svg_worker

// A PNG file decoded a few rows at a time (zlib's inflate, then each row's filter undone) into the rows the reader's decoder gives
// for it (sRGB, bytes R, G, B, A premultiplied), for the full-size comparison: the Before is read
// again beside the After's frame instead of being kept in memory while the After is read.
//
//   if (PNGRows::readsAlike(bytes)) ...                 // at the first reading, from the whole file
//   PNGRows rows(source, ImageReader::kMaximumPixelCount);  // source: the file's ByteSource
//   rows.takeRowsFrom(after, 100);                       // rows 0...99 are the After's (optional)
//   rows.read(0, 8, out);                                // rows 0...7
//
// Only PNGs whose pixels are their own sRGB bytes are read so: 8 bits a sample, not interlaced,
// grey, grey with alpha, RGB, RGB with alpha or a palette (its transparency included), with no
// chunk that gives their colours another meaning (gamma, chromaticities, sRGB intent, a profile,
// coding points) and no transparent colour outside a palette. The caller checks every row against
// the digest of the row the reader gave (CheckedRows): so the chunks' CRCs and the stream's
// checksum, checked by that first reading, are not worked out again, and a row read otherwise
// (a palette index past the palette, say) is caught there.
//
// The file is hostile: its size is refused beyond `maximumPixelCount` as the reader refuses it,
// before a row is decoded, and a file that is not such a PNG, cut short or damaged throws
// DrevalonError::unreadableItem; an error of the source (a read, a cancellation) is thrown as it is.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <span>

#include "core/byte_source.h"
#include "image/internal/row_supply.h"

namespace drevalon::image_internal {

class PNGRows final : public RowSource {
 public:
  // Whether a PNG file (its bytes from the start, at least up to its image data) is one read so.
  static bool readsAlike(std::span<const std::uint8_t> file);

  PNGRows(ByteSource& source, std::int64_t maximumPixelCount);
  ~PNGRows() override;
  PNGRows(const PNGRows&) = delete;
  PNGRows& operator=(const PNGRows&) = delete;

  std::int64_t width() const override { return width_; }
  std::int64_t height() const override { return height_; }
  // The rows must be asked for in order.
  void read(std::int64_t first, std::int64_t last, std::uint8_t* out) override;
  // Rows [0, count) are the rows of `frame` (the caller's digests say that they are these rows):
  // read gives them from it, and inflates the file's rows only through. Their filters are undone
  // only from the last of them whose stored bytes its row in `frame` tells on (grey, RGB, an
  // opaque row with alpha, a palette whose colours differ): each row below needs the row above it
  // as it was stored. Called before the first read; `frame` outlives the reads.
  void takeRowsFrom(const PixelBuffer& frame, std::int64_t count);

  struct State;

 private:
  std::unique_ptr<State> state_;
  std::int64_t width_ = 0;
  std::int64_t height_ = 0;
  std::int64_t next_ = 0;
  bool premultiply_ = false;
  const PixelBuffer* known_ = nullptr;  // rows [0, knownRows_) come from it
  std::int64_t knownRows_ = 0;
  std::int64_t restart_ = -1;  // the known row whose stored bytes were told by its pixels; -1: none
};

}  // namespace drevalon::image_internal

// Where the full-size comparison gets the Before's rows from, in increasing order: the rows of a
// whole frame, of a frame kept compact (CompactFrame), or of a PNG file decoded again a few rows at a
// time (PNGRows). Each hands out the rows the reader's decoder gave (sRGB, bytes R, G, B, A
// premultiplied).
//
//   RowSource& a = ...;
//   a.read(first, last, out);        // rows [first, last), each width * 4 bytes, one after another
//
// A row source that is decoded again is checked against the digests of the rows the reader gave
// (rowDigests, taken while that frame was in memory): a row that differs, from a file that changed
// in between or a decoder that reads it otherwise, is an error and never a row compared.
#pragma once

#include <cstdint>
#include <vector>

#include "image/internal/pixel_buffer.h"

namespace drevalon::image_internal {

class RowSource {
 public:
  virtual ~RowSource() = default;
  virtual std::int64_t width() const = 0;
  virtual std::int64_t height() const = 0;
  // Writes rows [first, last) to `out`. The calls ask for the rows in order, each from where the
  // last one stopped.
  virtual void read(std::int64_t first, std::int64_t last, std::uint8_t* out) = 0;
};

// The rows of a frame in memory.
class FrameRows final : public RowSource {
 public:
  explicit FrameRows(const PixelBuffer& frame) : frame_(frame) {}
  std::int64_t width() const override { return frame_.width; }
  std::int64_t height() const override { return frame_.height; }
  void read(std::int64_t first, std::int64_t last, std::uint8_t* out) override;

 private:
  const PixelBuffer& frame_;
};

// A digest of each row's bytes (64 bits, keyed with a key drawn once per process, so that rows
// cannot be made to collide from outside), computed on a few threads for a large frame.
std::vector<std::uint64_t> rowDigests(const PixelBuffer& frame);
std::uint64_t rowDigest(const std::uint8_t* row, std::int64_t width);

// The rows of `source`, each checked against its digest; a row that differs throws
// RowsDiffer. Rows above `checkedFrom` are not checked: the source gives them from a frame whose
// rows have these digests (PNGRows::takeRowsFrom).
class CheckedRows final : public RowSource {
 public:
  struct RowsDiffer {
    std::int64_t row;
  };
  CheckedRows(RowSource& source, const std::vector<std::uint64_t>& digests, std::int64_t checkedFrom = 0)
      : source_(source), digests_(digests), checkedFrom_(checkedFrom) {}
  std::int64_t width() const override { return source_.width(); }
  std::int64_t height() const override { return source_.height(); }
  void read(std::int64_t first, std::int64_t last, std::uint8_t* out) override;

 private:
  RowSource& source_;
  const std::vector<std::uint64_t>& digests_;
  std::int64_t checkedFrom_;
};

}  // namespace drevalon::image_internal

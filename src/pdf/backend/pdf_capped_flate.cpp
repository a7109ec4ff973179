// Compiled as C++17 with the other file that includes qpdf (see pdf_qpdf_structure.h).
#include "pdf/internal/pdf_capped_flate.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFStreamFilter.hh>

namespace drevalon::pdf_internal {

namespace {

// Passes bytes on until the total would pass the cap, then fails the decode.
class CapPipeline final : public Pipeline {
 public:
  CapPipeline(Pipeline* next, std::size_t cap) : Pipeline("inflate cap", next), cap_(cap) {}
  void write(unsigned char const* data, size_t len) override {
    // The check compares len with the room left rather than written_ + len with cap_, so no sum
    // can wrap. Since written_ stays at or below cap_, the subtraction cannot wrap either. With a
    // cap of 100 and 90 written, 10 more bytes pass and 11 throw.
    if (len > cap_ - written_) throw std::runtime_error("stream inflates past the limit");
    written_ += len;
    getNext()->write(data, len);
  }
  void finish() override { getNext()->finish(); }

 private:
  std::size_t cap_;
  std::size_t written_ = 0;
};

// Undoes a PNG (10..15) or TIFF (2) predictor row by row.
class PredictorPipeline final : public Pipeline {
 public:
  PredictorPipeline(Pipeline* next, int predictor, std::size_t columns, int colors, int bitsPerComponent)
      : Pipeline("predictor", next), png_(predictor >= 10) {
    // Example: 100 columns of 3 colours at 8 bits are 2400 bits, so 300 bytes, or 301 with the PNG
    // filter byte, at 3 bytes per pixel. One colour at 1 bit still counts as 1 byte per pixel.
    const std::size_t bits = columns * static_cast<std::size_t>(colors) * static_cast<std::size_t>(bitsPerComponent);
    rowBytes_ = (bits + 7) / 8;
    bytesPerPixel_ = std::max<std::size_t>(1, (static_cast<std::size_t>(colors) * bitsPerComponent + 7) / 8);
    if (png_) ++rowBytes_;  // each PNG row starts with its filter type
    row_.reserve(rowBytes_);
    // The row above the first is all zeros, so Up, Average and Paeth read 0 on the first row.
    previous_.assign(rowBytes_, 0);
  }

  void write(unsigned char const* data, size_t len) override {
    for (size_t i = 0; i < len; ++i) {
      row_.push_back(data[i]);
      if (row_.size() == rowBytes_) flushRow();
    }
  }
  void finish() override {
    if (!row_.empty()) {
      // A short last row is padded with zeros so it is still unfiltered and sent on.
      row_.resize(rowBytes_, 0);
      flushRow();
    }
    getNext()->finish();
  }

 private:
  void flushRow() {
    if (png_) {
      const unsigned char type = row_[0];
      for (std::size_t i = 1; i < rowBytes_; ++i) {
        // Index 0 holds the filter byte, so left and upper-left neighbours exist only once i is
        // more than one pixel past it; before that they count as 0.
        const unsigned left = i > bytesPerPixel_ ? row_[i - bytesPerPixel_] : 0;
        const unsigned up = previous_[i];
        const unsigned upLeft = i > bytesPerPixel_ ? previous_[i - bytesPerPixel_] : 0;
        unsigned add = 0;
        switch (type) {
          case 1: add = left; break;
          case 2: add = up; break;
          case 3: add = (left + up) / 2; break;
          case 4: {
            const int p = static_cast<int>(left) + static_cast<int>(up) - static_cast<int>(upLeft);
            const int pa = std::abs(p - static_cast<int>(left)), pb = std::abs(p - static_cast<int>(up)),
                      pc = std::abs(p - static_cast<int>(upLeft));
            // Paeth picks the neighbour closest to left + up - upLeft, with ties going to left,
            // then to up.
            add = (pa <= pb && pa <= pc) ? left : (pb <= pc ? up : upLeft);
            break;
          }
          default: break;
        }
        row_[i] = static_cast<unsigned char>(row_[i] + add);
      }
      getNext()->write(row_.data() + 1, rowBytes_ - 1);
    } else {
      // The TIFF predictor adds the byte one pixel back. getDecodePipeline allows it only at 8
      // bits, where each byte is one component.
      for (std::size_t i = bytesPerPixel_; i < rowBytes_; ++i) {
        row_[i] = static_cast<unsigned char>(row_[i] + row_[i - bytesPerPixel_]);
      }
      getNext()->write(row_.data(), rowBytes_);
    }
    previous_ = row_;
    row_.clear();
  }

  bool png_;
  std::size_t rowBytes_ = 1;
  std::size_t bytesPerPixel_ = 1;
  std::vector<unsigned char> row_;
  std::vector<unsigned char> previous_;
};

// An absent or non-integer entry gives the fallback. An integer outside lowest to highest gives
// -1, which setDecodeParms turns into a refusal.
int intParameter(QPDFObjectHandle parms, const char* key, int fallback, int lowest, int highest) {
  QPDFObjectHandle v = parms.getKey(key);
  if (!v.isInteger()) return fallback;
  const long long n = v.getIntValue();
  if (n < lowest || n > highest) return -1;
  return static_cast<int>(n);
}

class CappedFlateFilter final : public QPDFStreamFilter {
 public:
  bool setDecodeParms(QPDFObjectHandle parms) override {
    if (parms.isNull()) return true;
    if (!parms.isDictionary()) return false;
    predictor_ = intParameter(parms, "/Predictor", 1, 1, 15);
    columns_ = intParameter(parms, "/Columns", 1, 1, 1 << 20);
    colors_ = intParameter(parms, "/Colors", 1, 1, 32);
    bitsPerComponent_ = intParameter(parms, "/BitsPerComponent", 8, 1, 16);
    if (predictor_ < 0 || columns_ < 0 || colors_ < 0 || bitsPerComponent_ < 0) return false;
    // Predictor 1 is none, 2 is TIFF, and 10 to 15 are PNG; 3 to 9 are refused.
    return predictor_ == 1 || predictor_ == 2 || predictor_ >= 10;
  }

  // Data runs through inflate, then the cap, then the predictor if any, then next, so the cap
  // counts inflated bytes including PNG filter bytes. The filter owns every stage and must outlive
  // the returned pipeline.
  Pipeline* getDecodePipeline(Pipeline* next) override {
    Pipeline* tail = next;
    if (predictor_ >= 2) {
      if (predictor_ == 2 && bitsPerComponent_ != 8) throw std::runtime_error("unsupported TIFF predictor");
      predictorStage_ = std::make_unique<PredictorPipeline>(tail, predictor_, static_cast<std::size_t>(columns_),
                                                            colors_, bitsPerComponent_);
      tail = predictorStage_.get();
    }
    cap_ = std::make_unique<CapPipeline>(tail, kMaximumInflatedStreamBytes);
    inflate_ = std::make_unique<Pl_Flate>("capped inflate", cap_.get(), Pl_Flate::a_inflate);
    return inflate_.get();
  }

 private:
  int predictor_ = 1, columns_ = 1, colors_ = 1, bitsPerComponent_ = 8;
  std::unique_ptr<PredictorPipeline> predictorStage_;
  std::unique_ptr<CapPipeline> cap_;
  std::unique_ptr<Pl_Flate> inflate_;
};

}  // namespace

// Registers the capped filter once per process under /FlateDecode and /Fl. The factory makes a new
// filter on each call, so each stream gets its own parameters and stages.
void installCappedFlateDecode() {
  static std::once_flag once;
  std::call_once(once, [] {
    auto factory = [] { return std::make_shared<CappedFlateFilter>(); };
    QPDF::registerStreamFilter("/FlateDecode", factory);
    QPDF::registerStreamFilter("/Fl", factory);
  });
}

}  // namespace drevalon::pdf_internal

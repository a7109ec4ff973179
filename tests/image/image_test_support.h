// Pictures made in code for the image tests: QImage patterns encoded by Qt, metadata written with
// Exiv2 into the encoded bytes (the pixels stay as they are), and raw JPEG segments spliced in.
#pragma once

#include <cstdint>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>

#include <exiv2/exiv2.hpp>

#include "test_support/byte_patterns.h"

namespace drevalon::image_test {

using Bytes = std::vector<std::uint8_t>;

// A smooth picture with some structure, so that hashes and SSIM have something to look at.
inline QImage pattern(int width, int height, int seed = 0) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const int r = (x * 255) / std::max(1, width - 1);
      const int g = (y * 255) / std::max(1, height - 1);
      const int b = ((x / std::max(1, width / 8) + y / std::max(1, height / 8) + seed) % 2) * 200;
      row[x] = qRgb(r, g, b);
    }
  }
  return image;
}

// Shapes on a soft background, like a simple photo: neighbouring areas differ clearly, so the
// perceptual hashes are stable under a good re-encoding.
inline QImage scene(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, height);
  sky.setColorAt(0, QColor(40, 90, 160));
  sky.setColorAt(1, QColor(220, 210, 180));
  painter.fillRect(image.rect(), sky);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(250, 230, 90));
  painter.drawEllipse(QRectF(width * 0.65, height * 0.1, width * 0.2, width * 0.2));
  painter.setBrush(QColor(30, 100, 40));
  painter.drawRect(QRectF(0, height * 0.7, width, height * 0.3));
  painter.setBrush(QColor(120, 60, 30));
  painter.drawRect(QRectF(width * 0.15, height * 0.35, width * 0.25, height * 0.4));
  return image;
}

inline QImage filled(int width, int height, QColor color) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(color);
  return image;
}

inline Bytes encode(const QImage& image, const char* format, int quality = 95) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  writer.setQuality(quality);
  if (!writer.write(image)) throw std::runtime_error("cannot encode test image: " + writer.errorString().toStdString());
  return Bytes(data.begin(), data.end());
}

// Rewrites the metadata of an encoded picture with Exiv2; the image data is copied as it is.
inline Bytes withMetadata(const Bytes& bytes, const std::function<void(Exiv2::Image&)>& edit) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  std::unique_ptr<Exiv2::Image> image(Exiv2::ImageFactory::open(bytes.data(), static_cast<long>(bytes.size())).release());
#pragma GCC diagnostic pop
  image->readMetadata();
  edit(*image);
  image->writeMetadata();
  Exiv2::BasicIo& io = image->io();
  io.open();
  io.seek(0, Exiv2::BasicIo::beg);
  Exiv2::DataBuf buf = io.read(static_cast<long>(io.size()));
  io.close();
  return Bytes(buf.pData_, buf.pData_ + buf.size_);
}

// Inserts one marker segment right after a JPEG's start-of-image marker.
inline Bytes withSegment(const Bytes& jpeg, std::uint8_t marker, const std::string& payload) {
  const std::size_t length = payload.size() + 2;
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  out.push_back(0xFF);
  out.push_back(marker);
  out.push_back(static_cast<std::uint8_t>(length >> 8));
  out.push_back(static_cast<std::uint8_t>(length & 0xFF));
  out.insert(out.end(), payload.begin(), payload.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// An animated GIF of `frames` (each width x height palette indices, 0 to 3) over a four-colour
// palette: black, red, green, blue. The image data is LZW with a clear code before every pixel,
// which keeps every code 3 bits wide: plain, and valid. With `transparentIndex` (0 to 3) that
// colour is transparent; with a `canvas`, the frames lie at its top-left corner.
struct GIFCanvas {
  int width = 0;
  int height = 0;
};
inline Bytes animatedGIF(int width, int height, const std::vector<std::vector<std::uint8_t>>& frames,
                         int transparentIndex = -1, GIFCanvas canvas = {}) {
  Bytes out{'G', 'I', 'F', '8', '9', 'a'};
  auto u16 = [&](int v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  u16(canvas.width > 0 ? canvas.width : width);
  u16(canvas.height > 0 ? canvas.height : height);
  out.insert(out.end(), {0xF1, 0x00, 0x00});  // global table of 4 colours
  out.insert(out.end(), {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255});
  for (const auto& frame : frames) {
    // 0.1 s, no disposal, and the transparent colour if any.
    out.insert(out.end(), {0x21, 0xF9, 0x04, static_cast<std::uint8_t>(transparentIndex >= 0 ? 0x01 : 0x00), 0x0A, 0x00,
                           static_cast<std::uint8_t>(transparentIndex >= 0 ? transparentIndex : 0), 0x00});
    out.push_back(0x2C);
    u16(0);
    u16(0);
    u16(width);
    u16(height);
    out.push_back(0x00);
    out.push_back(2);  // minimum code size
    Bytes packed;
    std::uint32_t bits = 0;
    int count = 0;
    auto code = [&](std::uint32_t c) {
      bits |= c << count;
      count += 3;
      while (count >= 8) {
        packed.push_back(static_cast<std::uint8_t>(bits & 0xFF));
        bits >>= 8;
        count -= 8;
      }
    };
    for (std::uint8_t index : frame) {
      code(4);  // clear
      code(index);
    }
    code(5);  // end
    if (count > 0) packed.push_back(static_cast<std::uint8_t>(bits & 0xFF));
    for (std::size_t at = 0; at < packed.size(); at += 255) {
      const std::size_t n = std::min<std::size_t>(255, packed.size() - at);
      out.push_back(static_cast<std::uint8_t>(n));
      out.insert(out.end(), packed.begin() + static_cast<std::ptrdiff_t>(at), packed.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    out.push_back(0x00);
  }
  out.push_back(0x3B);
  return out;
}

// A PNG chunk (length, type, data, CRC-32) inserted right after the IHDR chunk.
inline Bytes withPNGChunk(const Bytes& png, const std::string& type, const Bytes& data) {
  auto be32 = [](Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
  };
  Bytes chunk;
  be32(chunk, static_cast<std::uint32_t>(data.size()));
  Bytes typed(type.begin(), type.end());
  typed.insert(typed.end(), data.begin(), data.end());
  chunk.insert(chunk.end(), typed.begin(), typed.end());
  be32(chunk, test_support::crc32(typed));
  const std::size_t afterHeader = 8 + 12 + 13;  // signature, then IHDR's 13 bytes with its frame
  // Copied into a vector of its final size: GCC 12 at -O3 misreads the growth of an insert here.
  Bytes out(png.size() + chunk.size());
  const auto split = png.begin() + static_cast<std::ptrdiff_t>(afterHeader);
  auto at = std::copy(png.begin(), split, out.begin());
  at = std::copy(chunk.begin(), chunk.end(), at);
  std::copy(split, png.end(), at);
  return out;
}

inline Bytes textBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline std::string xmpPacket(const std::string& body) {
  return std::string("http://ns.adobe.com/xap/1.0/\0", 29) +
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">" +
         body + "</rdf:RDF></x:xmpmeta>";
}

}  // namespace drevalon::image_test

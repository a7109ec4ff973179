// The lcms2 colour handling (color.h and convertImageToSRGB), built into the backend
// drevalon_image_codecs.so.
#include "image/backend/decoded_image.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <QColorSpace>

#include <lcms2.h>

namespace drevalon::image_codecs {

namespace {

// Deleters that let lcms2 profile and transform handles be released on every return path, held as
// `void` pointers.
struct ProfileCloser {
  void operator()(void* p) const { cmsCloseProfile(p); }
};
struct TransformDeleter {
  void operator()(void* t) const { cmsDeleteTransform(t); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;
using Transform = std::unique_ptr<void, TransformDeleter>;

Profile openProfile(std::span<const std::uint8_t> icc) {
  // lcms2 takes the size as a 32-bit count, so larger data, like empty data, gives no profile;
  // lcms2 may also return null for data it rejects.
  if (icc.empty() || icc.size() > UINT32_MAX) return nullptr;
  return Profile(cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size())));
}

// Runs `transform` over the rows of `image` in place, split over a few threads for large frames.
// lcms2 transforms made without a cache may be used from several threads at once.
void transformRows(cmsHTRANSFORM transform, const std::uint8_t* source, std::size_t sourceStride, QImage& target) {
  const int height = target.height();
  const int width = target.width();
  const std::int64_t pixels = std::int64_t{width} * height;
  // A frame under 1 << 20 pixels runs on the calling thread: 1000 × 1000 = 1,000,000 stays at one
  // band. Larger frames use the hardware thread count clamped to 1..4, and a reported 0 becomes 1.
  const int bands = pixels < (1 << 20) ? 1 : static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
  auto run = [&](int first, int last) {
    for (int y = first; y < last; ++y) {
      cmsDoTransform(transform, source + static_cast<std::size_t>(y) * sourceStride, target.scanLine(y),
                     static_cast<cmsUInt32Number>(width));
    }
  };
  if (bands == 1) {
    run(0, height);
    return;
  }
  std::vector<std::jthread> workers;
  // The step rounds up. Height 1000 with 3 bands gives 334, so workers take rows 334–668 and
  // 668–1000 and the calling thread takes 0–334. The `jthread`s join when `workers` is destroyed,
  // so every row is done before the function returns.
  const int step = (height + bands - 1) / bands;
  for (int b = 1; b < bands; ++b) {
    const int first = std::min(height, b * step);
    const int last = std::min(height, first + step);
    if (first < last) workers.emplace_back(run, first, last);
  }
  run(0, std::min(height, step));
}

}  // namespace

std::optional<std::string> profileName(std::span<const std::uint8_t> icc) {
  Profile profile = openProfile(icc);
  if (!profile) return std::nullopt;
  // A first call with no buffer asks only for the needed length, counting the terminating zero; 1
  // or less means an empty description.
  const cmsUInt32Number needed = cmsGetProfileInfoASCII(profile.get(), cmsInfoDescription, "en", "US", nullptr, 0);
  if (needed <= 1 || needed > 4096) return std::nullopt;
  std::string name(needed, '\0');
  cmsGetProfileInfoASCII(profile.get(), cmsInfoDescription, "en", "US", name.data(), needed);
  // Cuts the string at its first zero, dropping the terminator and anything after it.
  name.resize(std::strlen(name.c_str()));
  if (name.empty()) return std::nullopt;
  return name;
}

QImage convertImageToSRGB(QImage image, std::span<const std::uint8_t> icc) {
  Profile source = openProfile(icc);
  // Without a usable profile the space counts as RGB; both transform branches also require
  // `source`, so such an image only changes format.
  const cmsColorSpaceSignature space = source ? cmsGetColorSpace(source.get()) : cmsSigRgbData;
  Profile srgb(cmsCreate_sRGBProfile());
  const bool opaque = !image.hasAlphaChannel();

  // The gray profile is used only for an opaque grayscale image, expanded to four-byte RGBX so the
  // output matches TYPE_RGBA_8.
  if (source && space == cmsSigGrayData && image.isGrayscale() && !image.hasAlphaChannel()) {
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    QImage out(gray.width(), gray.height(), QImage::Format_RGBX8888);
    if (gray.isNull() || out.isNull()) return QImage();
    out.fill(Qt::black);  // opaque: the transform writes the colour channels only
    Transform t(cmsCreateTransform(source.get(), TYPE_GRAY_8, srgb.get(), TYPE_RGBA_8, INTENT_PERCEPTUAL,
                                   cmsFLAGS_NOCACHE));
    if (t) {
      transformRows(t.get(), gray.constBits(), static_cast<std::size_t>(gray.bytesPerLine()), out);
      image = std::move(out);
    }
  } else {
    // RGBX keeps four bytes per pixel, so both formats match TYPE_RGBA_8; with cmsFLAGS_COPY_ALPHA
    // the alpha byte passes through unconverted.
    image.convertTo(opaque ? QImage::Format_RGBX8888 : QImage::Format_RGBA8888);
    if (image.isNull()) return QImage();
    // Profiles of any other colour space leave the pixels as converted above.
    if (source && space == cmsSigRgbData) {
      Transform t(cmsCreateTransform(source.get(), TYPE_RGBA_8, srgb.get(), TYPE_RGBA_8, INTENT_PERCEPTUAL,
                                     cmsFLAGS_COPY_ALPHA | cmsFLAGS_NOCACHE));
      if (t) {
        const std::uint8_t* pixels = image.bits();  // detaches now, so the rows are converted in place
        transformRows(t.get(), pixels, static_cast<std::size_t>(image.bytesPerLine()), image);
      }
    }
  }
  // An opaque picture's bytes are already its premultiplied form; this pass only serves alpha.
  if (!opaque) image.convertTo(QImage::Format_RGBA8888_Premultiplied);
  if (image.isNull()) return QImage();
  image.setColorSpace(QColorSpace(QColorSpace::SRgb));
  return image;
}

}  // namespace drevalon::image_codecs

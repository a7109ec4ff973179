#include "image/internal/decoding.h"

#include <exception>
#include <memory>

#include <openssl/evp.h>

#include "core/drevalon_error.h"
#include "core/file_hasher.h"
#include "image/internal/container_facts.h"
#include "image/internal/image_bundle.h"
#include "image/internal/image_codecs.h"
#include "image/internal/svg_drawing.h"
#include "platform/logger.h"

namespace drevalon::image_internal {

namespace {

struct DigestDeleter {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

}  // namespace

std::string pixelDigest(const PixelBuffer& pixels) {
  std::unique_ptr<EVP_MD_CTX, DigestDeleter> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    throw DrevalonError::unreadableItem(drevalonLocalized(
        image_bundle::resource("image.error.bitmapContext", "Could not create bitmap context")));
  }
  const std::size_t rowBytes = static_cast<std::size_t>(pixels.width) * 4;
  for (std::int64_t y = 0; y < pixels.height; ++y) EVP_DigestUpdate(context.get(), pixels.row(y), rowBytes);
  SHA256Digest digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), digest.data(), &length);
  return FileHasher::hex(digest);
}

LocalizedStringResource picturesTooLargeReason(std::int64_t maximumPixelCount) {
  return image_bundle::resource("image.error.picturesTooLarge",
                                "The drawing is too large to compare: its inline pictures hold more than %lld pixels "
                                "together",
                                {maximumPixelCount});
}

SRGBFrame decodeToSRGB(std::span<const std::uint8_t> bytes, std::int64_t maximumPixelCount, bool laterFrames,
                       const LaterPictureObserver& observe) {
  std::optional<ContainerFormat> format = sniffContainer(bytes);
  if (!format) throwNotDecodable();
  // A PNG whose chunk lengths run past the file is refused before any decoder sees it.
  if (format->identifier == "public.png" && !pngChunksFit(bytes)) throwNotDecodable();
  // A GIF or BMP cut short is decoded with the missing part blank; it is not the file's picture.
  if (format->identifier == "com.compuserve.gif" && !gifBlocksComplete(bytes)) throwNotDecodable();
  if (format->identifier == "com.microsoft.bmp" && !bmpRowsPresent(bytes)) throwNotDecodable();

  SRGBFrame out;
  out.format = *format;
  // What goes wrong while a later picture is digested or observed is kept until the backend has
  // returned: its decoders hold libraries' state that an exception would leave behind.
  std::exception_ptr laterError;
  if (laterFrames) {
    out.laterPicture = [&](std::size_t index, const PixelBuffer& pixels, ImageFrameFingerprint& print) {
      if (laterError) return;
      try {
        print.pixelHash = pixelDigest(pixels);
        if (observe) observe(index, pixels, print);
      } catch (...) {
        laterError = std::current_exception();
      }
    };
  }
  // An SVG is made self-contained by the backend, then drawn by librsvg in a worker process of its
  // own (svg_drawing.h), the same for every caller: comparison, views and previews.
  std::string svgDocument;
  const image_codecs::DecodeOutcome outcome =
      format->decoder == Decoder::svg
          ? image_codecs::table().cleanSVG(bytes, maximumPixelCount, svgDocument)
          : image_codecs::table().decodeToSRGB(bytes, *format, maximumPixelCount, laterFrames, out);
  out.laterPicture = nullptr;
  if (laterError) std::rethrow_exception(laterError);
  // The decoders' warnings (a damaged stream, an unknown tag) belong in the log, not the terminal.
  if (!out.decoderMessages.empty()) {
    const Logger log("com.drevalon.image", "decoder");
    for (const std::string& message : out.decoderMessages) log.debug(message);
  }
  switch (outcome.status) {
    case image_codecs::DecodeStatus::ok: break;
    case image_codecs::DecodeStatus::tooLarge: throwTooLarge(outcome.width, outcome.height);
    case image_codecs::DecodeStatus::notDecodable: throwNotDecodable();
    case image_codecs::DecodeStatus::animationTooLarge:
      throwPagesTooLarge(format->identifier, outcome.frames, outcome.width, outcome.height);
    case image_codecs::DecodeStatus::picturesTooLarge:
      throw DrevalonError::unreadableItem(drevalonLocalized(picturesTooLargeReason(maximumPixelCount)));
  }
  if (format->decoder == Decoder::svg) {
    out.image = drawSVG(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(svgDocument.data()),
                                                      svgDocument.size()));
    svgDocument = std::string();
  }
  if (out.image.isNull()) throwNotDecodable();
  if (format->identifier == "public.jpeg") {
    const AuxiliaryLayers layers = jpegAuxiliaryLayers(bytes);
    out.hasDepthData = layers.depth;
    out.hasHDRGainMap = layers.hdrGainMap;
  }
  return out;
}

}  // namespace drevalon::image_internal

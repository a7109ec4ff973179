#include "image/internal/decoding.h"

#include "core/drevalon_error.h"
#include "image/internal/container_facts.h"
#include "image/internal/image_bundle.h"
#include "image/internal/image_codecs.h"
#include "platform/logger.h"

namespace drevalon::image_internal {

LocalizedStringResource picturesTooLargeReason(std::int64_t maximumPixelCount) {
  return image_bundle::resource("image.error.picturesTooLarge",
                                "The drawing is too large to compare: its inline pictures hold more than %lld pixels "
                                "together",
                                {maximumPixelCount});
}

SRGBFrame decodeToSRGB(std::span<const std::uint8_t> bytes, std::int64_t maximumPixelCount, bool laterFrames) {
  std::optional<ContainerFormat> format = sniffContainer(bytes);
  if (!format) throwNotDecodable();
  // A PNG whose chunk lengths run past the file is refused before any decoder sees it.
  if (format->identifier == "public.png" && !pngChunksFit(bytes)) throwNotDecodable();
  // A GIF or BMP cut short is decoded with the missing part blank; it is not the file's picture.
  if (format->identifier == "com.compuserve.gif" && !gifBlocksComplete(bytes)) throwNotDecodable();
  if (format->identifier == "com.microsoft.bmp" && !bmpRowsPresent(bytes)) throwNotDecodable();

  SRGBFrame out;
  out.format = *format;
  const image_codecs::DecodeOutcome outcome =
      image_codecs::table().decodeToSRGB(bytes, *format, maximumPixelCount, laterFrames, out);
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
  if (out.image.isNull()) throwNotDecodable();
  if (format->identifier == "public.jpeg") {
    const AuxiliaryLayers layers = jpegAuxiliaryLayers(bytes);
    out.hasDepthData = layers.depth;
    out.hasHDRGainMap = layers.hdrGainMap;
  }
  return out;
}

}  // namespace drevalon::image_internal

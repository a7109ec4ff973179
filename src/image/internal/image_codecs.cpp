// The module's side of the codec backend: finding its table, and color.h and metadata.h answered
// through it.
#include "image/internal/image_codecs.h"

#include "core/drevalon_error.h"
#include "image/internal/color.h"
#include "image/internal/image_bundle.h"
#include "platform/backend_library.h"
#include "platform/logger.h"

namespace drevalon {

namespace image_codecs {

// Opens the backend by library name and entry symbol at kInterfaceVersion, and accepts the table
// only if each of its six function pointers is set; otherwise it returns nullptr with the reason
// in `error`.
const Table* loadedTable(std::string& error) {
  return openBackendTable<Table>(
      kLibraryName, kEntrySymbol, kInterfaceVersion,
      [](const Table& t) {
        return t.decodeHEIF != nullptr && t.decodeToSRGB != nullptr && t.cleanSVG != nullptr && t.profileName != nullptr &&
               t.readMetadata != nullptr && t.readExifBlock != nullptr;
      },
      error);
}

const Table& table() {
  // A backend supplied through drevalon_image_codecs_backend takes the place of the library and is
  // asked again on each call.
  if (drevalon_image_codecs_backend != nullptr) return *drevalon_image_codecs_backend(kInterfaceVersion);
  // The static initialiser runs once, so a failed load is logged once, and every later call throws
  // without trying again.
  static const Table* const opened = [] {
    std::string error;
    const Table* loaded = loadedTable(error);
    if (loaded == nullptr) Logger("com.drevalon.image", "backend").error("The image codecs could not be loaded: " + error);
    return loaded;
  }();
  if (opened == nullptr) {
    throw DrevalonError::unreadableItem(drevalonLocalized(image_bundle::resource(
        "image.error.codecsMissing", "Not a decodable image: the image codecs are not installed")));
  }
  return *opened;
}

}  // namespace image_codecs

namespace image_internal {

// These forward to the backend table, so without the codecs they throw the codecsMissing error.
std::optional<std::string> profileName(std::span<const std::uint8_t> icc) { return image_codecs::table().profileName(icc); }

MetadataFacts readMetadata(std::span<const std::uint8_t> file) { return image_codecs::table().readMetadata(file); }

MetadataFacts readExifBlock(std::span<const std::uint8_t> tiff) { return image_codecs::table().readExifBlock(tiff); }

}  // namespace image_internal

}  // namespace drevalon

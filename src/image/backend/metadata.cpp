// The Exiv2 half of metadata.h, built into the backend drevalon_image_codecs.so.
#include "image/internal/image_codecs.h"

#include <charconv>
#include <memory>
#include <cmath>
#include <mutex>

#include <exiv2/exiv2.hpp>

namespace drevalon::image_codecs {

using image_internal::MetadataFacts;

namespace {

void initialiseExiv2() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The XMP toolkit must be set up once before threads use it; Exiv2's warnings about damaged
    // files are not ours to print.
    Exiv2::XmpParser::initialize();
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
  });
}

// Arrays longer than this are summarised by their byte count, so a hostile tag with millions of
// values cannot blow up one metadata text.
constexpr long kMaximumListedValues = 256;

std::string numberText(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string rationalText(std::int64_t numerator, std::int64_t denominator) {
  if (denominator == 0) return std::to_string(numerator) + "/0";
  if (numerator % denominator == 0) return std::to_string(numerator / denominator);
  return numberText(static_cast<double>(numerator) / static_cast<double>(denominator));
}

bool isIntegerType(Exiv2::TypeId type) {
  switch (type) {
    case Exiv2::unsignedByte:
    case Exiv2::signedByte:
    case Exiv2::unsignedShort:
    case Exiv2::signedShort:
    case Exiv2::unsignedLong:
    case Exiv2::signedLong:
      return true;
    default:
      return false;
  }
}

std::string elementText(const Exiv2::Value& value, long i) {
  const Exiv2::TypeId type = value.typeId();
  if (type == Exiv2::unsignedRational || type == Exiv2::signedRational) {
    const Exiv2::Rational r = value.toRational(i);
    return rationalText(r.first, r.second);
  }
  if (isIntegerType(type) || type == Exiv2::tiffIfd) return std::to_string(value.toLong(i));
  return value.toString(i);
}

std::string stripTrailingNULs(std::string text) {
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

std::string valueText(const Exiv2::Value& value) {
  switch (value.typeId()) {
    case Exiv2::asciiString:
    case Exiv2::string:
    case Exiv2::date:
    case Exiv2::time:
    case Exiv2::xmpText:
      return stripTrailingNULs(value.toString());
    case Exiv2::comment:
      if (const auto* comment = dynamic_cast<const Exiv2::CommentValue*>(&value)) {
        return stripTrailingNULs(comment->comment());
      }
      return stripTrailingNULs(value.toString());
    case Exiv2::undefined:
      return "<" + std::to_string(value.size()) + " bytes>";
    default:
      break;
  }
  const long count = value.count();
  if (count == 1) return elementText(value, 0);
  if (count > kMaximumListedValues) return "<" + std::to_string(value.size()) + " bytes>";
  std::string text = "[";
  for (long i = 0; i < count; ++i) {
    if (i > 0) text += ", ";
    text += elementText(value, i);
  }
  return text + "]";
}

// Tags of the first IFD and the Exif IFD that are pointers, offsets or embedded blobs.
bool isLeftOut(std::uint16_t tag) {
  switch (tag) {
    case 0x8769:  // ExifTag (pointer to the Exif IFD)
    case 0x8825:  // GPSTag
    case 0xa005:  // InteroperabilityTag
    case 0x014a:  // SubIFDs
    case 0x0111:  // StripOffsets
    case 0x0117:  // StripByteCounts
    case 0x0144:  // TileOffsets
    case 0x0145:  // TileByteCounts
    case 0x0120:  // FreeOffsets
    case 0x0121:  // FreeByteCounts
    case 0x0201:  // JPEGInterchangeFormat (thumbnail offset)
    case 0x0202:  // JPEGInterchangeFormatLength
    case 0x02bc:  // XMLPacket (XMP)
    case 0x8773:  // InterColorProfile (the profile is compared by itself)
    case 0x83bb:  // IPTCNAA (flattened as IPTC)
    case 0x8649:  // ImageResources (Photoshop blocks)
    case 0x927c:  // MakerNote
      return true;
    default:
      return false;
  }
}

// Tags of the first IFD that describe how the pixels are stored rather than the photo: canvas,
// sample layout, compression, strips and tiles, page numbers. A TIFF saved again by other software
// changes them with identical pixels; the canvas is compared by itself.
bool isImageStructure(std::uint16_t tag) {
  switch (tag) {
    case 0x00fe:  // NewSubfileType
    case 0x00ff:  // SubfileType
    case 0x0100:  // ImageWidth
    case 0x0101:  // ImageLength
    case 0x0102:  // BitsPerSample
    case 0x0103:  // Compression
    case 0x0106:  // PhotometricInterpretation
    case 0x010a:  // FillOrder
    case 0x0115:  // SamplesPerPixel
    case 0x0116:  // RowsPerStrip
    case 0x011c:  // PlanarConfiguration
    case 0x0124:  // T4Options
    case 0x0125:  // T6Options
    case 0x0129:  // PageNumber
    case 0x013d:  // Predictor
    case 0x0142:  // TileWidth
    case 0x0143:  // TileLength
    case 0x0152:  // ExtraSamples
    case 0x0153:  // SampleFormat
    case 0x015b:  // JPEGTables
    case 0x0212:  // YCbCrSubSampling
    case 0x0213:  // YCbCrPositioning
      return true;
    default:
      return false;
  }
}

void flattenExif(const Exiv2::ExifData& exif, MetadataFacts& facts) {
  std::optional<double> xResolution;
  std::int64_t resolutionUnit = 2;  // inches unless the file says otherwise
  for (const Exiv2::Exifdatum& datum : exif) {
    const std::string group = datum.groupName();
    std::string key;
    if (group == "Image") {
      key = "TIFF.";
    } else if (group == "Photo") {
      key = "EXIF.";
    } else if (group == "GPSInfo") {
      key = "GPS.";
    } else {
      continue;  // maker notes, thumbnail (IFD1), sub-images, interoperability
    }
    if (isLeftOut(datum.tag()) || (group == "Image" && isImageStructure(datum.tag()))) continue;
    const Exiv2::Value& value = datum.value();
    std::string name = datum.tagName();
    if (group == "GPSInfo" && name.size() > 3 && name.compare(0, 3, "GPS") == 0) name.erase(0, 3);
    facts.metadata[key + name] = valueText(value);

    if (group != "Image" || value.count() < 1) continue;
    if (datum.tag() == 0x0112 && isIntegerType(value.typeId())) facts.orientation = value.toLong(0);
    if (datum.tag() == 0x011a &&
        (value.typeId() == Exiv2::unsignedRational || value.typeId() == Exiv2::signedRational)) {
      const Exiv2::Rational r = value.toRational(0);
      if (r.second != 0) xResolution = static_cast<double>(r.first) / static_cast<double>(r.second);
    }
    if (datum.tag() == 0x0128 && isIntegerType(value.typeId())) resolutionUnit = value.toLong(0);
  }
  if (xResolution && std::isfinite(*xResolution)) {
    if (resolutionUnit == 2) facts.exifDPI = *xResolution;
    if (resolutionUnit == 3) facts.exifDPI = *xResolution * 2.54;  // dots per centimetre
  }
}

void flattenIPTC(const Exiv2::IptcData& iptc, MetadataFacts& facts) {
  // Repeatable datasets (keywords, for one) become lists in the order they are stored.
  std::map<std::string, std::vector<std::string>> values;
  std::vector<std::string> order;
  for (const Exiv2::Iptcdatum& datum : iptc) {
    if (datum.recordName() != "Application2") continue;
    const std::string key = "IPTC." + datum.tagName();
    auto [it, inserted] = values.try_emplace(key);
    if (inserted) order.push_back(key);
    if (it->second.size() < static_cast<std::size_t>(kMaximumListedValues)) {
      it->second.push_back(valueText(datum.value()));
    }
  }
  for (const std::string& key : order) {
    const auto& list = values[key];
    if (list.size() == 1) {
      facts.metadata[key] = list.front();
      continue;
    }
    std::string text = "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i > 0) text += ", ";
      text += list[i];
    }
    facts.metadata[key] = text + "]";
  }
}

}  // namespace

MetadataFacts readMetadata(std::span<const std::uint8_t> file) {
  initialiseExiv2();
  MetadataFacts facts;
  try {
    // Exiv2 0.27 hands images out as std::auto_ptr; ownership moves to a unique_ptr at once.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    std::unique_ptr<Exiv2::Image> image(
        Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(file.data()), static_cast<long>(file.size()))
            .release());
#pragma GCC diagnostic pop
    if (image.get() == nullptr) return facts;
    image->readMetadata();
    flattenExif(image->exifData(), facts);
    flattenIPTC(image->iptcData(), facts);
    if (image->iccProfileDefined()) {
      const Exiv2::DataBuf* profile = image->iccProfile();
      if (profile != nullptr && profile->pData_ != nullptr && profile->size_ > 0) {
        facts.iccProfile.assign(profile->pData_, profile->pData_ + profile->size_);
      }
    }
  } catch (...) {
    // A damaged or unsupported metadata block is no error of the picture: it has no metadata.
    return MetadataFacts{};
  }
  return facts;
}

MetadataFacts readExifBlock(std::span<const std::uint8_t> tiff) {
  initialiseExiv2();
  MetadataFacts facts;
  if (tiff.size() < 8 || tiff.size() > UINT32_MAX) return facts;
  try {
    Exiv2::ExifData exif;
    Exiv2::ExifParser::decode(exif, reinterpret_cast<const Exiv2::byte*>(tiff.data()),
                              static_cast<std::uint32_t>(tiff.size()));
    flattenExif(exif, facts);
  } catch (...) {
    return MetadataFacts{};
  }
  return facts;
}

}  // namespace drevalon::image_codecs

// The mappings of av_media.h that need FFmpeg's own codes and helpers; they live in the FFmpeg
// backend with the reader that uses them.
#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/display.h>
}

#include "av/internal/av_media.h"

namespace drevalon::av_internal {

namespace {

// The code a track of this codec usually carries in an MP4/QuickTime sample entry.
const char* usualFourCC(AVCodecID id) {
  // Codecs without a case give nullptr, which sends codecText on to FFmpeg's own codec name.
  switch (id) {
    case AV_CODEC_ID_H264: return "avc1";
    case AV_CODEC_ID_HEVC: return "hvc1";
    case AV_CODEC_ID_MPEG4: return "mp4v";
    case AV_CODEC_ID_MPEG1VIDEO: return "mp1v";
    case AV_CODEC_ID_MPEG2VIDEO: return "mp2v";
    case AV_CODEC_ID_H263: return "h263";
    case AV_CODEC_ID_VP8: return "vp08";
    case AV_CODEC_ID_VP9: return "vp09";
    case AV_CODEC_ID_AV1: return "av01";
    case AV_CODEC_ID_PRORES: return "apcn";
    case AV_CODEC_ID_MJPEG: return "jpeg";
    case AV_CODEC_ID_PNG: return "png ";
    case AV_CODEC_ID_THEORA: return "theo";
    case AV_CODEC_ID_AAC: return "aac ";
    case AV_CODEC_ID_MP3: return ".mp3";
    case AV_CODEC_ID_MP2: return ".mp2";
    case AV_CODEC_ID_AC3: return "ac-3";
    case AV_CODEC_ID_EAC3: return "ec-3";
    case AV_CODEC_ID_OPUS: return "opus";
    case AV_CODEC_ID_VORBIS: return "vorb";
    case AV_CODEC_ID_FLAC: return "flac";
    case AV_CODEC_ID_ALAC: return "alac";
    case AV_CODEC_ID_PCM_S16LE:
    case AV_CODEC_ID_PCM_S16BE:
    case AV_CODEC_ID_PCM_S24LE:
    case AV_CODEC_ID_PCM_S24BE:
    case AV_CODEC_ID_PCM_S32LE:
    case AV_CODEC_ID_PCM_S32BE:
    case AV_CODEC_ID_PCM_F32LE:
    case AV_CODEC_ID_PCM_F32BE:
    case AV_CODEC_ID_PCM_F64LE:
    case AV_CODEC_ID_PCM_F64BE:
    case AV_CODEC_ID_PCM_U8:
    // Every integer and float PCM layout maps to one code, so the sample format alone does not
    // change the text when the tag is zero.
    case AV_CODEC_ID_PCM_S8: return "lpcm";
    case AV_CODEC_ID_MOV_TEXT: return "tx3g";
    case AV_CODEC_ID_EIA_608: return "c608";
    default: return nullptr;
  }
}

}  // namespace

std::string codecText(std::uint32_t codecTag, int codecID, bool hasParameters) {
  // A stream with neither a codec ID nor a tag reads "?".
  if (!hasParameters) return "?";
  // The tag is split low byte first, so its lowest byte becomes the first character of the code.
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(codecTag & 0xff), static_cast<std::uint8_t>((codecTag >> 8) & 0xff),
                                 static_cast<std::uint8_t>((codecTag >> 16) & 0xff),
                                 static_cast<std::uint8_t>((codecTag >> 24) & 0xff)};
  bool anyHigh = false, allPrintable = true;
  for (std::uint8_t b : bytes) {
    if (b > 127) anyHigh = true;
    if (b < 32 || b > 126) allPrintable = false;
  }
  // A tag with a byte above 127 is shown as a number, its bytes read in reverse so the first is
  // most significant: tag 0x80000001 gives bytes 01 00 00 80 and the text "16777344".
  if (codecTag != 0 && anyHigh) {
    const std::uint32_t code = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
                               (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
    return std::to_string(code);
  }
  // A tag whose four bytes are all printable is the code itself; a zero tag or one with control
  // bytes falls back to the codec ID.
  if (codecTag != 0 && allPrintable) return std::string(reinterpret_cast<const char*>(bytes), 4);
  const auto id = static_cast<AVCodecID>(codecID);
  if (const char* usual = usualFourCC(id)) return usual;
  if (id == AV_CODEC_ID_NONE) return "?";
  return avcodec_get_name(id);
}

// Subtitle codecs are told apart, yet trackKind counts all three of their types as subtitles; data
// tracks other than timecode, and every other media type, become "meta", which counts as other.
std::string mediaTypeIdentifier(int mediaType, int codecID, std::uint32_t codecTag) {
  const auto id = static_cast<AVCodecID>(codecID);
  switch (static_cast<AVMediaType>(mediaType)) {
    case AVMEDIA_TYPE_VIDEO: return "vide";
    case AVMEDIA_TYPE_AUDIO: return "soun";
    case AVMEDIA_TYPE_SUBTITLE:
      if (id == AV_CODEC_ID_EIA_608) return "clcp";
      if (id == AV_CODEC_ID_TEXT) return "text";
      return "sbtl";
    case AVMEDIA_TYPE_DATA:
      if (codecTag == MKTAG('t', 'm', 'c', 'd')) return "tmcd";
      return "meta";
    default: return "meta";
  }
}

std::pair<int, bool> displayOrientation(const std::int32_t matrix[9]) {
  const double determinant = static_cast<double>(matrix[0]) * matrix[4] - static_cast<double>(matrix[1]) * matrix[3];
  // A negative determinant of the upper-left 2 × 2 part means the picture is mirrored.
  const bool mirror = determinant < 0;
  // A mirroring matrix is a rotation followed by a left-right flip of the result: undo the flip
  // (FFmpeg's horizontal flip negates the first column) to read the rotation.
  std::int32_t rotation[9];
  for (int i = 0; i < 9; ++i) rotation[i] = matrix[i];
  if (mirror) {
    // INT32_MIN has no positive int32 counterpart, so it becomes INT32_MAX instead of overflowing.
    for (int i = 0; i < 9; i += 3) rotation[i] = rotation[i] == INT32_MIN ? INT32_MAX : -rotation[i];
  }
  const double counterClockwise = av_display_rotation_get(rotation);
  // A matrix from which FFmpeg reads no finite angle counts as unturned and unmirrored.
  if (!std::isfinite(counterClockwise)) return {0, false};
  // The angle is made clockwise and rounded to quarter turns, then wrapped into 0–3: 90 degrees
  // counterclockwise gives turns -1 and result 3.
  const long turns = std::lround(-counterClockwise / 90.0);
  return {static_cast<int>(((turns % 4) + 4) % 4), mirror};
}

}  // namespace drevalon::av_internal

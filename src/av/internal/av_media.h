// The plain mappings behind the movie reader, kept apart from FFmpeg's objects so they can be
// tested on their own: codec codes, media types, common metadata keys, the rotation of small grey
// images and their reduction to the 9×8 grid the frame fingerprints are made of. The three that
// need FFmpeg's codes (codecText, mediaTypeIdentifier, displayOrientation) are built into the
// FFmpeg backend (backend/ffmpeg_codes.cpp); the others are the module's own.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace drevalon::av_internal {

// The codec text of a track. `codecTag` is FFmpeg's `codec_tag` (first character in the low byte).
// A tag of four printable ASCII bytes is that text ("avc1"); a tag with a byte above 127 is the
// decimal value of the code read first character most significant; otherwise (no tag, or a
// numeric format tag such as AVI's) the usual code of `codecID` (an AVCodecID), else FFmpeg's
// codec name. "?" when `hasParameters` is false.
std::string codecText(std::uint32_t codecTag, int codecID, bool hasParameters);

// The four-character media type of a stream of FFmpeg media type `mediaType` (an AVMediaType).
std::string mediaTypeIdentifier(int mediaType, int codecID, std::uint32_t codecTag);

// The common metadata key of a container tag (FFmpeg's lower-case key), or nothing when the tag is
// bookkeeping of the container or not a common field.
std::optional<std::string> commonMetadataKey(const std::string& tagKey);

// Maps container tags, in order, to common keys; a later tag of the same common key wins.
std::map<std::string, std::string> commonMetadata(const std::vector<std::pair<std::string, std::string>>& tags);

// A grey image, one byte per pixel, rows top first without padding.
struct GrayImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};

// Turns `image` clockwise by `quarterTurns` × 90°, then mirrors it left to right when `mirror`.
GrayImage orient(const GrayImage& image, int quarterTurns, bool mirror);

// The clockwise quarter turns and mirroring that show a frame as its display matrix asks
// (FFmpeg's 3×3 matrix of 16.16 and 2.30 fixed-point values).
std::pair<int, bool> displayOrientation(const std::int32_t matrix[9]);

// The whole image drawn into 9 × 8 cells by area averaging, each value in 0…1, top row first.
// An image of zero width or height gives nothing.
std::optional<std::array<double, 72>> gray9x8(const GrayImage& image);

}  // namespace drevalon::av_internal

// MovieReader: reads one movie or sound file into a MovieModel with FFmpeg.
//
//   MovieModel model = MovieReader().read("/videos/holiday.mp4");
//
// What is read: the container's duration, one record per track (media type, codec code, stored
// frame size before display rotation, nominal frame rate), the common metadata (container
// bookkeeping such as brands, handler names and the muxing tool is left out, so a file that was
// only re-packaged keeps the same metadata), and, when there is a picture track and a positive
// duration, fingerprints of the frames at 0.1, 0.3, 0.5, 0.7 and 0.9 of the duration. Each frame is
// found by seeking to a key frame near its time and decoding forward only until a frame within
// half a second of it appears; a frame that cannot be found or decoded within that window is left
// out, so a model may hold fewer than five samples.
//
// The file is reached only through the reader's own input, never by FFmpeg opening paths: no
// external data references, playlists or concatenation lists are ever followed, and only the
// demuxers of the usual movie and sound containers (MP4/QuickTime family, Matroska/WebM, AVI,
// MPEG-TS/PS, WAVE, MP3, FLAC, AIFF, Ogg, ADTS) are accepted. Anything else — including a playlist
// renamed to .mp4 — fails before any of it is interpreted.
//
// Failures are DrevalonError::unreadableItem whose reason names the file and carries FFmpeg's
// text ("clip.mp4: cannot be read as a movie: Invalid data found when processing input (moov atom
// not found)"). A cancelled read throws CancellationError; cancellation is checked before each
// frame sample and inside FFmpeg's reads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "av/movie_model.h"

namespace drevalon {

class MovieReader {
 public:
  MovieReader() = default;

  // Reads the regular file at `url` (FIFOs, devices and folders are refused). A `role` ("Before",
  // "After") follows the file's name in error texts: "clip.mp4 (After): cannot be read ...".
  MovieModel read(const std::filesystem::path& url, const std::string& role = {}) const;

  // Reads a movie held in memory; `nameHint` stands for the file name in error texts and in the
  // container detection. Used by the fuzz target.
  MovieModel read(std::span<const std::uint8_t> bytes, const std::string& nameHint) const;
};

}  // namespace drevalon

// MovieModel: what the movie comparator knows of one movie file — its duration, one record per
// track, its common metadata as texts, and up to five fingerprints of sampled frames. Plain values
// that hold nothing of the file once the read has finished.
//
//   MovieModel m = MovieReader().read("/videos/holiday.mp4");
//   m.durationSeconds;                 // 12.5; NaN when the container does not know it
//   m.tracks[0].mediaType;             // "vide"
//   m.tracks[0].codec;                 // "avc1"
//   m.metadata.at("title");            // "Holiday"
//   m.frameSamples.size();             // 5, fewer when a frame could not be sampled
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace drevalon {

struct MovieModel {
  // One track. Media types are four-character identifiers: "vide", "soun", "text", "sbtl",
  // "clcp", "tmcd", "meta".
  struct Track {
    std::string mediaType;
    // The four-character code of the track's sample entry ("avc1", "mp4a"); the decimal value of
    // the code when a byte of it is above 127; "?" when the track has no codec parameters.
    std::string codec;
    // The stored frame size, before any display rotation; 0 for tracks without pictures.
    std::int64_t width = 0;
    std::int64_t height = 0;
    // Nominal frames per second; 0 when unknown or not a picture track.
    double frameRate = 0;

    friend bool operator==(const Track&, const Track&) = default;
  };

  // The fingerprint of one sampled frame: the difference hash of its 9×8 grey rendering and the
  // mean of those 72 grey values (each in 0…1).
  struct FrameSample {
    std::uint64_t dHash = 0;
    double meanLuminance = 0;

    friend bool operator==(const FrameSample&, const FrameSample&) = default;
  };

  double durationSeconds = 0;
  std::vector<Track> tracks;
  // Common key ("title", "artist", "creationDate", ...) → text value.
  std::map<std::string, std::string> metadata;
  // In the order of their sampling times (0.1, 0.3, 0.5, 0.7, 0.9 of the duration).
  std::vector<FrameSample> frameSamples;
  // The file ends before the data its own index lists: it was cut off or damaged, and the frames
  // past the cut cannot be read.
  bool incomplete = false;
};

// The media type of picture tracks.
inline constexpr const char* kVideoMediaType = "vide";

}  // namespace drevalon

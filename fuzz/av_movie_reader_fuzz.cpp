// libFuzzer target for the movie reader on in-memory data (its own AVIOContext, no file). The first
// input byte picks the file name the container detection sees; the rest is the file. A read must
// end with a model or DrevalonError; a model holds at most five samples whose mean luminance lies
// in 0…1, and a picture-less or duration-less model holds none.
//
//   build-fuzz/bin/av_movie_reader_fuzz -max_total_time=600 -rss_limit_mb=4096 corpus-av/ fuzz/seeds/av_movie_reader/
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "av/movie_reader.h"
#include "core/drevalon_error.h"

namespace {

constexpr const char* kNames[] = {"clip.mp4", "clip.mov", "clip.mkv", "clip.webm", "clip.avi", "clip.ts",
                                  "clip.mpg", "clip.wav", "clip.mp3", "clip.flac", "clip.aiff", "clip.ogg",
                                  "clip.aac", "clip.m4a", "clip.3gp", "clip"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const char* name = kNames[data[0] % std::size(kNames)];
  try {
    const drevalon::MovieModel model = drevalon::MovieReader().read(std::span<const std::uint8_t>(data + 1, size - 1), name);
    if (model.frameSamples.size() > 5) std::abort();
    bool hasVideo = false;
    for (const auto& track : model.tracks) {
      if (track.mediaType == drevalon::kVideoMediaType) hasVideo = true;
      if (track.width < 0 || track.height < 0 || track.codec.empty()) std::abort();
    }
    if ((!hasVideo || !(model.durationSeconds > 0)) && !model.frameSamples.empty()) std::abort();
    for (const auto& sample : model.frameSamples) {
      if (!(sample.meanLuminance >= 0.0 && sample.meanLuminance <= 1.0)) std::abort();
    }
  } catch (const drevalon::DrevalonError&) {
  }
  return 0;
}

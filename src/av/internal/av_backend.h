// The boundary between the movie module and its FFmpeg backend (drevalon_av_ffmpeg.so), which is
// loaded only when a movie is first read. Both sides are built together from this header; the
// table's version and size guard against a stale backend left beside a newer program.
//
// Only plain values cross it: the backend reports what FFmpeg found (tracks, raw tags, small grey
// pictures of the sampled frames with their display orientation) and the module turns that into
// a MovieModel, builds error texts and throws. Nothing of the module's own state (localisation,
// cancellation scopes, logging) is reached from the backend: cancellation is asked through the
// callback in the request.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "av/internal/av_media.h"
#include "av/movie_model.h"

namespace drevalon::av_backend {

inline constexpr std::uint32_t kInterfaceVersion = 2;

struct ReadRequest {
  // Either an open regular file (read with pread, never closed by the backend) of `fileSize`
  // bytes, or, when `fd` is negative, the bytes in memory.
  int fd = -1;
  std::int64_t fileSize = 0;
  std::span<const std::uint8_t> bytes;
  // The name the container detection sees (the file's path or the caller's name hint).
  std::string probeName;
  // Asked before each step and inside FFmpeg's reads; true stops the read.
  bool (*cancelled)(void* context) = nullptr;
  void* cancelContext = nullptr;
};

// One sampled frame: the frame reduced to grey (at most 64 × 64, aspect kept), not yet turned,
// and the turn its display matrix asks for.
struct SampledFrame {
  av_internal::GrayImage image;
  int quarterTurns = 0;
  bool mirror = false;
};

enum class ReadStatus { ok, cancelled, unreadable, outOfMemory };

struct ReadOutcome {
  ReadStatus status = ReadStatus::unreadable;
  // For `unreadable`: the reason ("Invalid data found when processing input") and FFmpeg's last
  // error line, as raw bytes (they may quote the file).
  std::string reason;
  std::string logLine;

  double durationSeconds = 0;
  std::vector<MovieModel::Track> tracks;
  // The container's tags in order, values as raw bytes.
  std::vector<std::pair<std::string, std::string>> tags;
  std::vector<SampledFrame> frames;
  // The container's index lists data past the end of the file (see MovieModel::incomplete).
  bool incomplete = false;
};

struct Table {
  std::uint32_t version = kInterfaceVersion;
  std::uint32_t size = sizeof(Table);
  void (*read)(const ReadRequest& request, ReadOutcome& outcome) = nullptr;
};

inline constexpr const char* kLibraryName = "drevalon_av_ffmpeg";
inline constexpr const char* kEntrySymbol = "drevalon_av_ffmpeg_backend";

}  // namespace drevalon::av_backend

namespace drevalon::av_internal {

// Opens the backend library and takes its table; null (and `error` set) when it is missing, broken
// or of another version. Each call opens it anew: the reader keeps the first result.
const av_backend::Table* loadedBackendTable(std::string& error);

}  // namespace drevalon::av_internal

// The backend's only exported symbol: its table when it speaks `version`, else null. Weak, so that
// a program which does not link the backend's code sees a null address and opens the library.
extern "C" __attribute__((weak)) const drevalon::av_backend::Table* drevalon_av_ffmpeg_backend(std::uint32_t version);

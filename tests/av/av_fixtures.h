// Small movies for the movie module's tests, made with the `ffmpeg` command from its synthetic
// sources and kept in <working directory>/av-fixtures, so the test processes of one build share
// them. Each is written under a temporary name and renamed into place, so concurrent tests never
// see half a file.
//
//   std::filesystem::path clip = av_fixtures::movie("base.mp4");
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace drevalon::av_fixtures {

inline std::filesystem::path directory() {
  const auto dir = std::filesystem::current_path() / "av-fixtures";
  std::filesystem::create_directories(dir);
  return dir;
}

// Runs `ffmpeg -v error -nostdin -y <arguments> <output>`; throws when it fails.
inline void runFFmpeg(const std::vector<std::string>& arguments, const std::filesystem::path& output) {
  std::vector<std::string> all{"ffmpeg", "-v", "error", "-nostdin", "-y"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  all.push_back(output.string());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("cannot start ffmpeg");
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("ffmpeg failed for " + output.string());
}


// The recipes, by file name.
inline const std::map<std::string, std::vector<std::string>>& recipes() {
  static const std::map<std::string, std::vector<std::string>> all{
      // 3 s of a moving test pattern with a tone; a key frame every second.
      {"base.mp4",
       {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-f", "lavfi", "-i", "sine=frequency=440", "-t", "3",
        "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "25", "-c:a", "aac"}},
      // The same streams in a QuickTime container.
      {"base.mov", {"@base.mp4", "-c", "copy"}},
      // The same streams with a title.
      {"titled.mp4", {"@base.mp4", "-c", "copy", "-metadata", "title=Holiday"}},
      {"retitled.mp4", {"@base.mp4", "-c", "copy", "-metadata", "title=Trip"}},
      // Different pictures of the same length.
      {"other.mp4",
       {"-f", "lavfi", "-i", "mandelbrot=size=320x240:rate=25", "-f", "lavfi", "-i", "sine=frequency=440", "-t", "3",
        "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "25", "-c:a", "aac"}},
      // The same pictures stored turned a quarter counter-clockwise, and stored upright with a
      // display matrix that turns them so (what ffmpeg's "rotate=90" tag asks of a player).
      {"turned.mp4", {"@other.mp4", "-vf", "transpose=2", "-an", "-c:v", "libx264", "-g", "25"}},
      {"rotate-flagged.mp4", {"@other.mp4", "-c", "copy", "-an", "-metadata:s:v", "rotate=90"}},
      // Sound only.
      {"tone.mp4", {"-f", "lavfi", "-i", "sine=frequency=440", "-t", "3", "-c:a", "aac"}},
      {"tone2.mp4", {"-f", "lavfi", "-i", "sine=frequency=880", "-t", "3", "-c:a", "aac"}},
      // Other containers of the base pictures.
      {"base.mkv", {"@base.mp4", "-c", "copy"}},
      {"base.ts", {"@base.mp4", "-c", "copy"}},
      // The base streams with the index at the front, so that a cut copy still opens.
      {"faststart.mp4", {"@base.mp4", "-c", "copy", "-movflags", "+faststart"}},
      // The base pictures without their sound, and with their sound twice.
      {"silent.mp4", {"@base.mp4", "-c", "copy", "-an"}},
      {"two-tones.mp4", {"@base.mp4", "-map", "0", "-map", "0:a", "-c", "copy"}},
      // A twentieth of a second of sound in one small track.
      {"blip.mp4", {"-f", "lavfi", "-i", "sine=frequency=440", "-t", "0.05", "-c:a", "aac"}},
  };
  return all;
}

// The fixture `name`, made on first use.
inline std::filesystem::path movie(const std::string& name) {
  const auto path = directory() / name;
  if (std::filesystem::exists(path)) return path;
  const auto it = recipes().find(name);
  if (it == recipes().end()) throw std::runtime_error("no recipe for " + name);
  std::vector<std::string> arguments;
  for (const auto& a : it->second) {
    if (!a.empty() && a[0] == '@') {
      arguments.push_back("-i");
      arguments.push_back(movie(a.substr(1)).string());
    } else {
      arguments.push_back(a);
    }
  }
  const auto temporary = directory() / ("tmp-" + std::to_string(getpid()) + "-" + name);
  runFFmpeg(arguments, temporary);
  std::filesystem::rename(temporary, path);
  return path;
}

}  // namespace drevalon::av_fixtures

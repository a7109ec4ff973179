// DMGMounter: attaches a disk image read-only through the system's disk-image tool and detaches
// it again. Nothing in the application calls it; it is kept for tools that compare mounted
// volumes.
//
//   auto mounted = DMGMounter::mount("/tmp/My Image.dmg");
//   // ... read files under mounted.mountPoint ...
//   DMGMounter::detach(mounted);
//
// The tool runs with an argument list and no shell (a path with spaces or a leading "-" stays one
// argument), its standard output is read to the end while it runs and parsed with our
// property-list reader. Tests pass the path of a stand-in tool.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace drevalon {

struct DMGMounter {
  DMGMounter() = delete;

  static inline const std::filesystem::path kDefaultToolPath{"/usr/bin/hdiutil"};
  // The most output of the tool that is kept; a longer output cannot be a property list of
  // attached volumes and is refused as unreadable.
  static constexpr std::size_t kMaximumOutputSize = 16 * 1024 * 1024;

  struct Mounted {
    std::filesystem::path mountPoint;
    std::string devEntry;
  };

  // Runs `attach <path> -readonly -nobrowse -plist -mountrandom <temporary directory>`. Fails with
  // std::system_error when the tool cannot be started, and with DrevalonError "hdiutil attach
  // failed" (non-zero exit), "hdiutil output unreadable" or "No mount point in hdiutil output".
  // The mounter never detaches on failure.
  static Mounted mount(const std::filesystem::path& image, const std::filesystem::path& tool = kDefaultToolPath);

  // Runs `detach <devEntry> -quiet` and waits; never fails and ignores the exit status.
  static void detach(const Mounted& mounted, const std::filesystem::path& tool = kDefaultToolPath);

  // The first system entity of an attach output that has both a text "mount-point" and a text
  // "dev-entry". Fails with "hdiutil output unreadable" or "No mount point in hdiutil output".
  static Mounted parseAttachOutput(std::span<const std::uint8_t> output);
};

}  // namespace drevalon

// AppBundleReader: one application, as a bundle folder (.app, with or without a "Contents"
// folder) or as an app archive (.ipa, a ZIP archive holding "Payload/<name>.app/"), read into an
// `AppBundle`: the identity and version keys of its Info.plist, the CPU architectures of its main
// executable, its localisations, its embedded frameworks and one fingerprint per file.
//
//   AppBundle app = AppBundleReader().readAppDirectory("/tmp/Demo.app");
//   app.shortVersion;                 // "1.1"
//   app.architectures;                // {"x86_64", "arm64"}
//   app.files.at("Contents/Resources/Base.lproj/Main.nib");   // "size:1234"
//   if (AppBundleReader::looksLikeIPA("/tmp/Demo.ipa")) {
//     AppBundle ipa = AppBundleReader().readIPA("/tmp/Demo.ipa");
//     ipa.files.at("Demo");           // "crc:3735928559:52000"
//   }
//
// Only metadata is read: file sizes from the folder listing or CRC-32 and sizes from the
// archive's directory, the whole Info.plist (at most kMaximumInfoPlistSize bytes) and the first
// 4096 bytes of the executable. Inside a bundle folder nothing is followed: symbolic links are
// listed as files of their own size, and every file the reader opens is reached one component at
// a time without following a link, so a link or a hostile executable name in the Info.plist
// never leads outside the bundle. FIFOs and devices are never opened.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace drevalon {

struct AppBundle {
  std::optional<std::string> bundleIdentifier;  // CFBundleIdentifier
  std::optional<std::string> shortVersion;      // CFBundleShortVersionString
  std::optional<std::string> buildNumber;       // CFBundleVersion
  std::optional<std::string> minimumOSVersion;  // MinimumOSVersion, else LSMinimumSystemVersion
  std::optional<std::string> executableName;    // CFBundleExecutable
  std::set<std::string> localizations;          // "en", "de", "Base"
  std::set<std::string> frameworks;             // "Kit.framework"
  std::vector<std::string> architectures;       // CPU names in the executable's header order
  // Relative path ("/"-separated, no leading or trailing "/") to fingerprint: "size:<bytes>" in a
  // folder, "crc:<crc32>:<size>" in an archive.
  std::map<std::string, std::string> files;
  // An Info.plist is there but could not be read as a property list (not a regular file, too
  // large, damaged or refused): its fields stay absent, and the comparison says why.
  bool infoPlistUnreadable = false;
  // An archive whose directory is damaged: the entry (from 0, in directory order) at which the
  // listing stopped. Entries from there on are unknown, not missing.
  std::optional<std::uint64_t> damagedAt;

  friend bool operator==(const AppBundle&, const AppBundle&) = default;
};

class AppBundleReader {
 public:
  // The most bytes of an Info.plist that are read; a longer one is treated as missing.
  static constexpr std::uint64_t kMaximumInfoPlistSize = 8 * 1024 * 1024;
  // The head of the executable that its architectures are read from.
  static constexpr std::size_t kExecutableHeadSize = 4096;

  // Reads any folder (the extension is not checked); paths are relative to the folder itself,
  // so a macOS-layout app's begin with "Contents/". Throws DrevalonError "Cannot enumerate
  // bundle" when the folder cannot be listed, std::filesystem::filesystem_error naming an item
  // whose attributes cannot be read, and CancellationError (checked once per item). A missing or
  // unreadable Info.plist or executable is no failure: the fields stay absent or empty (an
  // Info.plist that is there but unreadable sets `infoPlistUnreadable`).
  AppBundle readAppDirectory(const std::filesystem::path& url) const;

  // True when the file opens as a ZIP archive with an entry under "Payload/" whose path holds
  // ".app/". Never throws (cancellation aside).
  static bool looksLikeIPA(const std::filesystem::path& url);

  // Reads the first app of the archive (the first entry under "Payload/" with ".app/" gives its
  // root). Throws the ZIP reader's errors when the archive cannot be opened, DrevalonError "No
  // Payload/*.app inside the archive", and CancellationError (checked once per entry). A
  // damaged, missing or oversized Info.plist or executable entry is no failure (a damaged or
  // oversized Info.plist sets `infoPlistUnreadable`). A damaged directory ends the listing with
  // the entries before the damage and sets `damagedAt`.
  AppBundle readIPA(const std::filesystem::path& url) const;
};

}  // namespace drevalon

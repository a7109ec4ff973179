#include "bundle/app_bundle_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "archive/zip_archive.h"
#include "bundle/internal/app_directory.h"
#include "bundle/internal/info_plist.h"
#include "bundle/internal/mach_o.h"
#include "core/drevalon_error.h"
#include "folder/internal/open_below.h"
#include "platform/cancellation.h"

namespace drevalon {

namespace {

constexpr std::string_view kLproj = ".lproj";

// Closes a descriptor on every exit; an error while closing a read-only descriptor is of no
// consequence.
struct Descriptor {
  int fd = -1;
  explicit Descriptor(int f) : fd(f) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Opens the regular file `components` below the folder `base`, following no link on any part of
// the path; -1 when any component is empty, "." or "..", is a link, is missing, or the file is not
// a regular file (a FIFO or device is never read).
int openRegularBelow(const std::filesystem::path& base, const std::vector<std::string>& components) {
  if (components.empty()) return -1;
  std::string relative;
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (components[i].find('/') != std::string::npos) return -1;
    if (i > 0) relative += '/';
    relative += components[i];
  }
  const Descriptor folder(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.fd < 0) return -1;
  const int fd = folder_internal::openBelow(folder.fd, relative, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Up to `limit` bytes from the start of `fd`; nullopt when a read fails.
std::optional<std::vector<std::uint8_t>> readUpTo(int fd, std::size_t limit) {
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[65536];
  while (bytes.size() < limit) {
    const std::size_t want = std::min(sizeof buffer, limit - bytes.size());
    const ssize_t n = ::read(fd, buffer, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  return bytes;
}

std::vector<std::string> splitPath(std::string_view path) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    out.emplace_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

std::string lastComponent(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string withoutEveryLproj(std::string name) {
  for (std::size_t at = name.find(kLproj); at != std::string::npos; at = name.find(kLproj, at)) {
    name.erase(at, kLproj.size());
  }
  return name;
}

// The text after the last `marker` in `path`, up to its first "/".
std::string componentAfterLast(std::string_view path, std::string_view marker) {
  std::string_view rest = path.substr(path.rfind(marker) + marker.size());
  return std::string(rest.substr(0, rest.find('/')));
}

std::string trimSlashes(std::string_view path) {
  const std::size_t first = path.find_first_not_of('/');
  if (first == std::string_view::npos) return {};
  const std::size_t last = path.find_last_not_of('/');
  return std::string(path.substr(first, last - first + 1));
}

// "Payload/Demo.app/" for an entry under it, nullopt for any other entry.
std::optional<std::string> appRootOf(std::string_view entryPath) {
  if (!entryPath.starts_with("Payload/")) return std::nullopt;
  const std::size_t app = entryPath.find(".app/");
  if (app == std::string_view::npos) return std::nullopt;
  return std::string(entryPath.substr(0, app + 5));
}

}  // namespace

namespace bundle_internal {

AppDirectoryListing readAppDirectoryListing(const std::filesystem::path& url) {
  AppDirectoryListing out;
  AppBundle& bundle = out.bundle;

  // The macOS layout keeps everything in "Contents"; the flat layout of iOS apps has none.
  struct stat contents {};
  const bool macLayout = ::lstat((url / "Contents").c_str(), &contents) == 0;
  std::vector<std::string> root;
  if (macLayout) root.push_back("Contents");

  std::vector<std::string> infoPlist = root;
  infoPlist.push_back("Info.plist");
  bool infoPlistRead = false;
  if (Descriptor file(openRegularBelow(url, infoPlist)); file.fd >= 0) {
    // One byte past the cap tells an oversized list from one that fits exactly.
    const auto bytes = readUpTo(file.fd, AppBundleReader::kMaximumInfoPlistSize + 1);
    infoPlistRead = bytes && bytes->size() <= AppBundleReader::kMaximumInfoPlistSize &&
                    bundle_internal::parseInfoPlist(*bytes, bundle);
  }

  // Every item at every depth, hidden ones included and no name ignored; links are not followed.
  ComparisonOptions everything;
  everything.ignoredNames.clear();
  everything.includeHiddenFiles = true;
  try {
    out.tree = FolderReader().read(url, everything);
  } catch (const DrevalonError&) {
    throw DrevalonError::unreadableItem("Cannot enumerate bundle");
  }

  // A list that is there (whatever it is: a FIFO, a link, a file too large or refused) but gave
  // nothing is unreadable, which differs from having none.
  std::string infoPlistPath = macLayout ? "Contents/Info.plist" : "Info.plist";
  bundle.infoPlistUnreadable = !infoPlistRead && out.tree.entries.count(infoPlistPath) > 0;

  for (const auto& [key, entry] : out.tree.entries) {
    checkCancellation();
    const std::string& path = entry.relativePath;
    if (entry.isDirectory) {
      if (path.ends_with(kLproj)) bundle.localizations.insert(withoutEveryLproj(lastComponent(path)));
      continue;
    }
    bundle.files[path] = "size:" + std::to_string(entry.size);
    if (path.find("Frameworks/") != std::string::npos) bundle.frameworks.insert(componentAfterLast(path, "Frameworks/"));
  }

  if (bundle.executableName) {
    const std::vector<std::string> name = splitPath(*bundle.executableName);
    std::vector<std::string> inMacOS = root;
    inMacOS.push_back("MacOS");
    inMacOS.insert(inMacOS.end(), name.begin(), name.end());
    for (const auto& candidate : {inMacOS, name}) {
      Descriptor file(openRegularBelow(url, candidate));
      if (file.fd < 0) continue;
      const auto head = readUpTo(file.fd, AppBundleReader::kExecutableHeadSize);
      if (!head || head->empty()) continue;
      bundle.architectures = machOArchitectures(*head);
      break;
    }
  }
  return out;
}

}  // namespace bundle_internal

AppBundle AppBundleReader::readAppDirectory(const std::filesystem::path& url) const {
  return bundle_internal::readAppDirectoryListing(url).bundle;
}

bool AppBundleReader::looksLikeIPA(const std::filesystem::path& url) {
  try {
    const ZipArchive zip = ZipArchive::open(url);
    // The central directory alone answers "no" for every ordinary archive: the checked walk below
    // delivers a part of what it lists, so an application found by neither is found by none.
    bool listed = false;
    zip.forEachListedEntry([&](const ZipEntry& entry) {
      listed = appRootOf(entry.path).has_value();
      return !listed;
    });
    if (!listed) return false;
    bool found = false;
    zip.forEachEntry([&](const ZipEntry& entry) {
      found = appRootOf(entry.path).has_value();
      return !found;
    });
    return found;
  } catch (const CancellationError&) {
    throw;
  } catch (const std::exception&) {
    return false;
  }
}

AppBundle AppBundleReader::readIPA(const std::filesystem::path& url) const {
  const ZipArchive zip = ZipArchive::open(url);

  std::optional<std::string> root;
  zip.forEachEntry([&](const ZipEntry& entry) {
    root = appRootOf(entry.path);
    return !root;
  });
  if (!root) throw DrevalonError::unreadableItem("No Payload/*.app inside the archive");

  AppBundle bundle;
  ZipArchive::WalkEnd end;
  zip.forEachEntry([&](const ZipEntry& entry) {
    checkCancellation();
    if (!entry.path.starts_with(*root)) return true;
    const std::string path = trimSlashes(std::string_view(entry.path).substr(root->size()));
    if (path.empty()) return true;  // the app's own folder
    if (entry.isDirectory()) {
      if (path.ends_with(kLproj)) bundle.localizations.insert(withoutEveryLproj(lastComponent(path)));
      return true;
    }
    bundle.files[path] = "crc:" + std::to_string(entry.crc32) + ":" + std::to_string(entry.uncompressedSize);
    if (path.starts_with("Frameworks/")) bundle.frameworks.insert(componentAfterLast(path, "Frameworks/"));
    if (const std::size_t lproj = path.find(".lproj/"); lproj != std::string::npos) {
      bundle.localizations.insert(lastComponent(std::string_view(path).substr(0, lproj)));
    }
    return true;
  }, end);
  if (end.damage != ZipArchive::WalkEnd::Damage::none) bundle.damagedAt = end.index;

  // Damage, a failed CRC-32 check or an entry past the cap leave the bytes read until then.
  if (const std::optional<ZipEntry> info = zip.entry(*root + "Info.plist")) {
    std::vector<std::uint8_t> bytes;
    bool extracted = true;
    try {
      zip.extract(*info, kMaximumInfoPlistSize, [&](std::span<const std::uint8_t> chunk) {
        bytes.insert(bytes.end(), chunk.begin(), chunk.end());
        return true;
      });
    } catch (const DrevalonError&) {
      extracted = false;
    }
    // What was read before the damage or the cap is still parsed, but the list counts as
    // unreadable unless it came out whole.
    const bool parsed = bundle_internal::parseInfoPlist(bytes, bundle);
    bundle.infoPlistUnreadable = !(extracted && parsed);
  }

  if (bundle.executableName) {
    if (const std::optional<ZipEntry> executable = zip.entry(*root + *bundle.executableName)) {
      std::vector<std::uint8_t> head;
      try {
        // Stopped by the consumer once the head is held, so the cap is never reached.
        zip.extract(*executable, std::numeric_limits<std::uint64_t>::max(), [&](std::span<const std::uint8_t> chunk) {
          head.insert(head.end(), chunk.begin(), chunk.end());
          return head.size() < kExecutableHeadSize;
        });
      } catch (const DrevalonError&) {
      }
      bundle.architectures = bundle_internal::machOArchitectures(head);
    }
  }
  return bundle;
}

}  // namespace drevalon

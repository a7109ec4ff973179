#include "folder/folder_reader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <limits>
#include <set>
#include <system_error>
#include <vector>

#include "core/drevalon_error.h"
#include "platform/cancellation.h"
#include "platform/unicode.h"

namespace drevalon {

namespace {

// Closes a descriptor or a directory stream on every exit.
struct FdCloser {
  int fd = -1;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};
struct DirCloser {
  DIR* dir = nullptr;
  ~DirCloser() {
    if (dir != nullptr) ::closedir(dir);
  }
};

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Opens the folder `relative` below `rootFd` without following links. A path too long for one
// system call is opened one component at a time, so depth alone never makes a folder unlistable.
int openDirectoryBelow(int rootFd, const std::string& relative) {
  if (relative.size() < PATH_MAX - 1) return ::openat(rootFd, relative.c_str(), kDirectoryFlags);
  int current = ::dup(rootFd);
  std::size_t start = 0;
  while (current >= 0 && start < relative.size()) {
    std::size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    const std::string component = relative.substr(start, end - start);
    const int next = ::openat(current, component.c_str(), kDirectoryFlags);
    ::close(current);
    current = next;
    start = end + 1;
  }
  return current;
}

std::chrono::system_clock::time_point timeOf(const struct timespec& ts) {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(ts.tv_sec) +
                                                                      std::chrono::nanoseconds(ts.tv_nsec)));
}

FolderEntry::FileType fileTypeOf(mode_t mode) {
  if (S_ISREG(mode)) return FolderEntry::FileType::regular;
  if (S_ISDIR(mode)) return FolderEntry::FileType::directory;
  if (S_ISLNK(mode)) return FolderEntry::FileType::symbolicLink;
  return FolderEntry::FileType::other;
}

std::string joined(const std::string& parent, std::string_view component) {
  if (parent.empty()) return std::string(component);
  std::string out;
  out.reserve(parent.size() + 1 + component.size());
  out += parent;
  out += '/';
  out += component;
  return out;
}

// A folder waiting to be listed: its path in the three spellings the tree keeps.
struct PendingFolder {
  std::string disk;     // bytes on disk
  std::string display;  // valid UTF-8
  std::string key;      // NFC per component
};

}  // namespace

std::string parentOfRelativePath(const std::string& relativePath) {
  const std::size_t slash = relativePath.rfind('/');
  return slash == std::string::npos ? std::string() : relativePath.substr(0, slash);
}

std::string FolderEntry::name() const {
  const std::size_t slash = relativePath.rfind('/');
  return slash == std::string::npos ? relativePath : relativePath.substr(slash + 1);
}

std::string FolderEntry::parent() const { return parentOfRelativePath(relativePath); }

bool operator==(const FolderEntry& a, const FolderEntry& b) {
  return a.isDirectory == b.isDirectory && a.size == b.size && a.modificationDate == b.modificationDate &&
         unicode::canonicallyEqual(a.relativePath, b.relativePath);
}

std::int64_t FolderTree::fileCount() const {
  std::int64_t count = 0;
  for (const auto& [key, entry] : entries) {
    if (!entry.isDirectory) ++count;
  }
  return count;
}

std::int64_t FolderTree::totalSize() const {
  std::int64_t total = 0;
  for (const auto& [key, entry] : entries) {
    if (entry.isDirectory) continue;
    if (entry.size > std::numeric_limits<std::int64_t>::max() - total) return std::numeric_limits<std::int64_t>::max();
    total += entry.size;
  }
  return total;
}

std::string folderKey(std::string_view relativePath) {
  std::string key;
  key.reserve(relativePath.size());
  std::size_t start = 0;
  while (true) {
    const std::size_t end = relativePath.find('/', start);
    const std::string_view component = relativePath.substr(start, end == std::string_view::npos ? end : end - start);
    key += unicode::isValidUTF8(component) ? unicode::nfc(component) : std::string(component);
    if (end == std::string_view::npos) break;
    key += '/';
    start = end + 1;
  }
  return key;
}

FolderTree FolderReader::read(const std::filesystem::path& url, const ComparisonOptions& options) const {
  FolderTree tree;
  tree.root = url;

  FdCloser root{::open(url.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (root.fd < 0) throw DrevalonError::unreadableItem("Cannot enumerate " + displayNameForPath(url));

  std::set<std::string> ignored;
  for (const std::string& name : options.ignoredNames) ignored.insert(unicode::nfc(name));

  std::vector<PendingFolder> pending;
  pending.push_back(PendingFolder{});
  bool first = true;
  while (!pending.empty()) {
    PendingFolder folder = std::move(pending.back());
    pending.pop_back();

    const int fd = first ? ::dup(root.fd) : openDirectoryBelow(root.fd, folder.disk);
    DirCloser dir{fd >= 0 ? ::fdopendir(fd) : nullptr};
    if (dir.dir == nullptr) {
      if (fd >= 0) ::close(fd);
      // The folder itself must be listable; a subfolder that is not is passed over.
      if (first) throw DrevalonError::unreadableItem("Cannot enumerate " + displayNameForPath(url));
      continue;
    }
    first = false;

    while (true) {
      errno = 0;
      const struct dirent* item = ::readdir(dir.dir);
      if (item == nullptr) break;  // the end, or an error of the listing, which only ends this folder
      const std::string_view name(item->d_name);
      if (name == "." || name == "..") continue;
      checkCancellation();

      if (!options.includeHiddenFiles && name.front() == '.') continue;

      const bool valid = unicode::isValidUTF8(name);
      const std::string keyComponent = valid ? unicode::nfc(name) : std::string(name);
      const bool isIgnored = valid && !ignored.empty() && ignored.count(keyComponent) > 0;

      if (isIgnored) {
        // Passed over before its attributes are read; a folder is still entered.
        bool isFolder = item->d_type == DT_DIR;
        if (item->d_type == DT_UNKNOWN) {
          struct stat st {};
          isFolder = ::fstatat(::dirfd(dir.dir), item->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        if (isFolder) {
          const std::string displayComponent = valid ? std::string(name) : unicode::sanitizeUTF8(name);
          pending.push_back(PendingFolder{joined(folder.disk, name), joined(folder.display, displayComponent),
                                          joined(folder.key, keyComponent)});
        }
        continue;
      }

      struct stat st {};
      if (::fstatat(::dirfd(dir.dir), item->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        const std::error_code ec(errno, std::generic_category());
        throw std::filesystem::filesystem_error("Cannot read the attributes of an item", url / joined(folder.disk, name),
                                                ec);
      }

      FolderEntry entry;
      const std::string displayComponent = valid ? std::string(name) : unicode::sanitizeUTF8(name);
      std::string disk = joined(folder.disk, name);
      entry.relativePath = joined(folder.display, displayComponent);
      if (disk != entry.relativePath) entry.diskRelativePath = disk;
      entry.fileType = fileTypeOf(st.st_mode);
      entry.isDirectory = S_ISDIR(st.st_mode);
      entry.size = entry.isDirectory ? 0 : static_cast<std::int64_t>(st.st_size);
      entry.modificationDate = timeOf(st.st_mtim);
      std::string key = joined(folder.key, keyComponent);

      if (entry.isDirectory) {
        pending.push_back(PendingFolder{std::move(disk), entry.relativePath, key});
      }
      tree.entries.insert_or_assign(std::move(key), std::move(entry));
    }
  }
  return tree;
}

}  // namespace drevalon

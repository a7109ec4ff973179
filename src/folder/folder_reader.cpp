#include "folder/folder_reader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <limits>
#include <memory>
#include <unordered_map>
#include <set>
#include <system_error>
#include <vector>

#include "core/drevalon_error.h"
#include "folder/internal/error_text.h"
#include "folder/internal/open_below.h"
#include "platform/cancellation.h"
#include "platform/unicode.h"

namespace drevalon {

namespace {

// Closes a directory stream on every exit.
struct DirCloser {
  DIR* dir = nullptr;
  ~DirCloser() {
    if (dir != nullptr) ::closedir(dir);
  }
};

// An open folder that the folders below it are opened relative to. Shared by the pending folders
// that use it and closed when the last of them is gone, so only the anchors on the way to the
// folders still waiting stay open.
struct Anchor {
  int fd = -1;
  explicit Anchor(int f) : fd(f) {}
  Anchor(const Anchor&) = delete;
  Anchor& operator=(const Anchor&) = delete;
  ~Anchor() {
    if (fd >= 0) ::close(fd);
  }
};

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

// A folder waiting to be listed: its item in the listing, and where to open it from.
struct PendingFolder {
  std::size_t index = FolderListing::noParent;  // noParent for the folder itself
  std::shared_ptr<Anchor> anchor;
  std::string fromAnchor;  // bytes on disk relative to the anchor; always short enough to open
  int stepsFromAnchor = 0;  // its components
};

// How far a folder may lie below its anchor: each open walks every component from the anchor, so
// the walk stays short, while one descriptor per this many levels keeps deep trees well inside the
// process's limit on open descriptors.
constexpr int kStepsPerAnchor = 32;

struct Listed {
  std::string name;
  unsigned char type;
};

// Whether a listed item is a folder, without following a link.
bool isFolderItem(DIR* dir, const Listed& item) {
  if (item.type != DT_UNKNOWN) return item.type == DT_DIR;
  struct stat st {};
  return ::fstatat(::dirfd(dir), item.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// Whether the open descriptor is the item the listing saw.
bool isListedItem(int fd, const FolderListing::Item& item) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_dev) == item.device &&
         static_cast<std::uint64_t>(st.st_ino) == item.inode;
}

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

ListedFolder::~ListedFolder() {
  if (fd_ >= 0) ::close(fd_);
}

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

namespace {

// An item's path: the component `part` gives of it and of each folder above it, joined by "/".
template <typename Part>
std::string pathOf(const std::vector<FolderListing::Item>& items, std::size_t index, Part part) {
  std::size_t length = 0;
  std::size_t count = 0;
  for (std::size_t at = index; at != FolderListing::noParent; at = items[at].parent) {
    length += part(items[at]).size();
    ++count;
  }
  if (count == 0) return {};
  std::string out(length + count - 1, '/');
  std::size_t end = out.size();
  for (std::size_t at = index; at != FolderListing::noParent; at = items[at].parent) {
    const std::string& component = part(items[at]);
    end -= component.size();
    out.replace(end, component.size(), component);
    if (end > 0) --end;
  }
  return out;
}

}  // namespace

std::string FolderListing::keyPath(std::size_t index) const {
  return pathOf(items, index, [](const Item& item) -> const std::string& { return item.key(); });
}

std::string FolderListing::displayPath(std::size_t index) const {
  return pathOf(items, index, [](const Item& item) -> const std::string& { return item.display(); });
}

std::string FolderListing::diskPath(std::size_t index) const {
  return pathOf(items, index, [](const Item& item) -> const std::string& { return item.name; });
}

FolderTree FolderListing::tree() const {
  FolderTree tree;
  tree.root = root;
  tree.folder = folder;
  tree.entries.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Item& item = items[i];
    if (item.role != Role::entry) continue;
    FolderEntry entry;
    entry.relativePath = displayPath(i);
    std::string disk = diskPath(i);
    if (disk != entry.relativePath) entry.diskRelativePath = std::move(disk);
    entry.fileType = item.fileType;
    entry.isDirectory = item.isDirectory;
    entry.size = item.size;
    entry.modificationDate = item.modificationDate;
    entry.device = item.device;
    entry.inode = item.inode;
    entry.nodeType = item.nodeType;
    entry.nodeDevice = item.nodeDevice;
    tree.entries.insert_or_assign(keyPath(i), std::move(entry));
  }
  for (const std::size_t i : unreadableFolders) {
    tree.unreadableFolders.push_back(FolderTree::UnreadableFolder{keyPath(i), displayPath(i)});
  }
  for (const std::size_t i : collidingNames) tree.collidingNames.push_back(displayPath(i));
  for (const std::size_t i : hiddenItems) {
    tree.hiddenItems.push_back(FolderTree::HiddenItem{keyPath(i), displayPath(i), items[i].isDirectory});
  }
  tree.ignoredNamesFound = ignoredNamesFound;
  return tree;
}

FolderTree FolderReader::read(const std::filesystem::path& url, const ComparisonOptions& options) const {
  return list(url, options).tree();
}

FolderListing FolderReader::list(const std::filesystem::path& url, const ComparisonOptions& options) const {
  FolderListing listing;
  listing.root = url;

  const int rootFd = ::open(url.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (rootFd < 0) folder_internal::throwCannotEnumerate(url);
  listing.folder = std::make_shared<const ListedFolder>(rootFd);

  std::set<std::string> ignored;
  for (const std::string& name : options.ignoredNames) ignored.insert(unicode::nfc(name));

  std::vector<PendingFolder> pending;
  pending.push_back(PendingFolder{FolderListing::noParent, std::make_shared<Anchor>(::dup(rootFd)), {}, 0});
  bool first = true;
  std::vector<Listed> listed;
  std::unordered_map<std::string, int> keyUses;
  while (!pending.empty()) {
    PendingFolder folder = std::move(pending.back());
    pending.pop_back();

    // No link is followed on the way from the anchor: a folder on it swapped for a link fails to
    // open, as one that vanished does.
    const int fd = folder.fromAnchor.empty() ? ::dup(folder.anchor->fd)
                                             : folder_internal::openFolderBelow(folder.anchor->fd, folder.fromAnchor);
    if (fd >= 0 && folder.index != FolderListing::noParent && !isListedItem(fd, listing.items[folder.index])) {
      ::close(fd);
      folder_internal::throwChanged(url / listing.diskPath(folder.index));
    }
    DirCloser dir{fd >= 0 ? ::fdopendir(fd) : nullptr};
    if (dir.dir == nullptr) {
      if (fd >= 0) ::close(fd);
      // The folder itself must be listable; a subfolder that is not is recorded, so that its
      // items are not taken for missing ones.
      if (first) folder_internal::throwCannotEnumerate(url);
      listing.unreadableFolders.push_back(folder.index);
      continue;
    }
    first = false;

    // The whole folder is listed before any key is made, so two names of one NFC form are seen
    // together and each keeps its own bytes as its key.
    listed.clear();
    while (true) {
      errno = 0;
      const struct dirent* item = ::readdir(dir.dir);
      if (item == nullptr) {
        if (errno != 0) {
          // A listing that breaks off leaves the folder's items unknown, like one never opened.
          if (folder.index == FolderListing::noParent) {
            folder_internal::throwCannotEnumerate(url);
          }
          listing.unreadableFolders.push_back(folder.index);
        }
        break;
      }
      const std::string_view name(item->d_name);
      if (name == "." || name == "..") continue;
      listed.push_back(Listed{std::string(name), item->d_type});
    }
    keyUses.clear();
    for (const Listed& item : listed) {
      if (unicode::isValidUTF8(item.name)) ++keyUses[unicode::nfc(item.name)];
    }

    // The folders below this one are opened relative to it once they would lie too far below the
    // current anchor (kStepsPerAnchor levels, or a path too long for one system call).
    std::shared_ptr<Anchor> here;
    for (const Listed& item : listed) {
      const std::string& name = item.name;
      checkCancellation();

      const bool valid = unicode::isValidUTF8(name);
      std::string keyComponent = valid ? unicode::nfc(name) : name;
      const bool colliding = valid && keyUses[keyComponent] > 1;
      const bool isIgnored = valid && !ignored.empty() && ignored.count(keyComponent) > 0;
      if (colliding) keyComponent = name;
      const bool isHidden = !options.includeHiddenFiles && name.front() == '.';

      // The item as listed, stored by its name under this folder.
      const auto add = [&](FolderListing::Role role) {
        FolderListing::Item stored;
        stored.parent = folder.index;
        stored.name = name;
        if (keyComponent != name) stored.keyName = keyComponent;
        if (!valid) stored.displayName = unicode::sanitizeUTF8(name);
        stored.role = role;
        listing.items.push_back(std::move(stored));
        return listing.items.size() - 1;
      };
      const auto pendingChild = [&](std::size_t index) {
        std::string fromAnchor = joined(folder.fromAnchor, name);
        std::shared_ptr<Anchor> anchor = folder.anchor;
        int steps = folder.stepsFromAnchor + 1;
        if (fromAnchor.size() >= PATH_MAX - 2 || steps > kStepsPerAnchor) {
          if (!here) here = std::make_shared<Anchor>(::dup(::dirfd(dir.dir)));
          anchor = here;
          fromAnchor = name;
          steps = 1;
        }
        pending.push_back(PendingFolder{index, std::move(anchor), std::move(fromAnchor), steps});
      };

      if (isIgnored) {
        // Passed over before its attributes are read; a folder is still entered, unless it is
        // also hidden.
        listing.ignoredNamesFound.insert(name);
        struct stat st {};
        if (!isHidden && isFolderItem(dir.dir, item) &&
            ::fstatat(::dirfd(dir.dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
          const std::size_t index = add(FolderListing::Role::ignoredFolder);
          listing.items[index].fileType = FolderEntry::FileType::directory;
          listing.items[index].isDirectory = true;
          listing.items[index].device = static_cast<std::uint64_t>(st.st_dev);
          listing.items[index].inode = static_cast<std::uint64_t>(st.st_ino);
          pendingChild(index);
        }
        continue;
      }
      if (isHidden) {
        // Left out, and a folder not entered; kept by name so that a comparison can say so.
        const bool isFolder = isFolderItem(dir.dir, item);
        const std::size_t index = add(FolderListing::Role::hidden);
        listing.items[index].isDirectory = isFolder;
        if (isFolder) listing.items[index].fileType = FolderEntry::FileType::directory;
        listing.hiddenItems.push_back(index);
        continue;
      }

      struct stat st {};
      if (::fstatat(::dirfd(dir.dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        const std::error_code ec(errno, std::generic_category());
        const std::string parentDisk =
            folder.index == FolderListing::noParent ? std::string() : listing.diskPath(folder.index);
        throw std::filesystem::filesystem_error("Cannot read the attributes of an item", url / joined(parentDisk, name),
                                                ec);
      }

      const std::size_t index = add(FolderListing::Role::entry);
      FolderListing::Item& stored = listing.items[index];
      stored.fileType = fileTypeOf(st.st_mode);
      stored.isDirectory = S_ISDIR(st.st_mode);
      stored.size = stored.isDirectory ? 0 : static_cast<std::int64_t>(st.st_size);
      stored.modificationDate = timeOf(st.st_mtim);
      stored.device = static_cast<std::uint64_t>(st.st_dev);
      stored.inode = static_cast<std::uint64_t>(st.st_ino);
      if (stored.fileType == FolderEntry::FileType::other) {
        stored.nodeType = static_cast<std::uint32_t>(st.st_mode & S_IFMT);
        if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) stored.nodeDevice = static_cast<std::uint64_t>(st.st_rdev);
      }
      if (colliding) listing.collidingNames.push_back(index);
      if (stored.isDirectory) pendingChild(index);
    }
  }
  return listing;
}

}  // namespace drevalon

// FolderReader: one folder on disk read into a flat table of everything below it, keyed by the
// path of each item relative to the folder. Metadata only: no file is ever opened.
//
//   ComparisonOptions options;                          // default ignored names, no hidden items
//   FolderTree tree = FolderReader().read("/home/me/photos", options);
//   for (const auto& [key, entry] : tree.entries) std::cout << entry.relativePath << "\n";
//   tree.diskPath(entry);                               // the item's real path, for I/O
//   FolderListing listing = FolderReader().list("/home/me/photos", options);  // one name per item
//
// How items are found, on Linux:
// - symbolic links are listed as links and never followed (their size is the link's own length);
//   FIFOs, sockets and device nodes are listed with their kind and device numbers and never
//   opened; no folder is reached through a link at any part of its path, so a folder swapped for a
//   link while it is listed is not entered;
// - hidden items are those whose name begins with "."; unless included they are left out, and a
//   hidden folder is not entered; the items left out are listed in `hiddenItems`, so a comparison
//   can say what it did not compare;
// - an ignored name (compared under canonical equivalence) leaves out that item only: an ignored
//   folder is still entered and its items are listed. An ignored name is not also taken as hidden.
//   The ignored names met are kept in `ignoredNamesFound`;
// - a subfolder that cannot be listed (or whose listing breaks off) is recorded in
//   `unreadableFolders`; whatever it holds is missing from the tree, so a comparison must not take
//   its absence for a removal;
// - keys are the NFC form of each path component (case matters), so the precomposed and the
//   decomposed spelling of a name match across two trees. When one folder holds two names of one
//   NFC form (Linux allows it), each of them keeps its own bytes as its key component, so neither
//   hides the other; they are listed in `collidingNames`. A name that is not UTF-8 keeps its bytes
//   in the key and shows U+FFFD in `relativePath`;
// - folders are opened relative to an open ancestor, so a path of any depth is listed in time
//   linear in the number of items, whatever the system's path-length limit;
// - each entry keeps its own bytes on disk, so I/O opens the item that was listed, whatever its
//   spelling on the other side of a comparison;
// - each item keeps its device and inode, and the listing holds the folder itself open, so a
//   reader opens an item below the folder that was listed and can tell whether it is still the
//   item listed. A subfolder that is no longer the folder listed fails the listing ("... changed
//   while it was being compared").
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/comparison_item.h"

namespace drevalon {

struct FolderEntry {
  // What the item is on disk; the listing never opens anything but folders.
  enum class FileType { regular, directory, symbolicLink, other };

  // Components joined by "/", no leading or trailing "/"; valid UTF-8 (bytes that are not UTF-8
  // show as U+FFFD).
  std::string relativePath;
  bool isDirectory = false;
  std::int64_t size = 0;  // 0 for folders
  // Nanosecond precision, compared exactly.
  std::optional<std::chrono::system_clock::time_point> modificationDate;

  FileType fileType = FileType::regular;
  // The path's bytes on disk relative to the root, when they differ from `relativePath`.
  std::string diskRelativePath;
  // Which item it was on disk when listed; both 0 when not known (an entry not made by a listing).
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  // For an item of type `other`, what it is (the file-type bits of its mode: a FIFO, a socket, a
  // character or a block device) and, for a device, the device it stands for (its st_rdev); both 0
  // for any other item. Such an item has no content to read: these are what it is compared by.
  std::uint32_t nodeType = 0;
  std::uint64_t nodeDevice = 0;

  // The last component of `relativePath`.
  std::string name() const;
  // `relativePath` without its last component; empty at the top of the folder.
  std::string parent() const;
  // The bytes to append to the root for I/O.
  const std::string& diskRelative() const { return diskRelativePath.empty() ? relativePath : diskRelativePath; }

  // Over the four listed fields; paths compare under canonical equivalence.
  friend bool operator==(const FolderEntry& a, const FolderEntry& b);
};

// The parent of a relative path: the text before the last "/", or the empty text.
std::string parentOfRelativePath(const std::string& relativePath);

// The folder a listing was made of, held open for as long as any listing or tree made from it
// lives, so that its items are read below this very folder whatever becomes of its path.
class ListedFolder {
 public:
  explicit ListedFolder(int fd) : fd_(fd) {}
  ~ListedFolder();
  ListedFolder(const ListedFolder&) = delete;
  ListedFolder& operator=(const ListedFolder&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

struct FolderTree {
  // The folder as the caller passed it.
  std::filesystem::path root;
  // The folder listed, open; empty for a tree not made by a listing (its root is then opened by
  // its path when an item is read).
  std::shared_ptr<const ListedFolder> folder;
  // Keyed by the NFC form of each component of the relative path (see above for two names of
  // one NFC form).
  std::unordered_map<std::string, FolderEntry> entries;

  // A folder below the root whose items could not be listed.
  struct UnreadableFolder {
    std::string key;           // its key in `entries`
    std::string relativePath;  // as shown
    friend bool operator==(const UnreadableFolder&, const UnreadableFolder&) = default;
  };
  std::vector<UnreadableFolder> unreadableFolders;
  // The relative paths of items keyed by their own bytes because a sibling's name has the same
  // NFC form, in the order found.
  std::vector<std::string> collidingNames;

  // An item left out of `entries` for being hidden (its name begins with "."), when hidden items
  // are not included. A hidden folder is not entered, so only the folder itself is here.
  struct HiddenItem {
    std::string key;           // as in `entries`
    std::string relativePath;  // as shown
    bool isDirectory = false;
    friend bool operator==(const HiddenItem&, const HiddenItem&) = default;
  };
  std::vector<HiddenItem> hiddenItems;
  // The names of the items passed over for being ignored, each once, in code-point order.
  std::set<std::string> ignoredNamesFound;

  // Entries that are not directories (files, links and other items).
  std::int64_t fileCount() const;
  // Sum of their sizes; saturates rather than overflowing.
  std::int64_t totalSize() const;
  // root / the entry's own bytes on disk.
  std::filesystem::path diskPath(const FolderEntry& entry) const { return root / entry.diskRelative(); }
};

// The key under which a relative path (components joined by "/") is stored: each UTF-8
// component in NFC, any other component as its bytes.
std::string folderKey(std::string_view relativePath);

// The same listing as a FolderTree, with each item's path stored once: every item keeps its own
// name and the index of the folder that holds it, so a chain of folders costs memory linear in
// its depth (a FolderTree keeps each item's whole path, which is quadratic). Paths are built on
// demand for the items a caller needs.
struct FolderListing {
  static constexpr std::size_t noParent = static_cast<std::size_t>(-1);

  // What an item is to the comparison.
  enum class Role {
    entry,          // an entry of the tree
    ignoredFolder,  // a folder with an ignored name: not an entry, but entered
    hidden,         // left out for being hidden (a hidden folder is not entered)
  };

  struct Item {
    std::size_t parent = noParent;  // index in `items` of the folder holding it; noParent at the top
    std::string name;               // its bytes on disk
    // The key component (NFC, or the bytes of a name that is not UTF-8 or collides with a
    // sibling's) and the shown component (valid UTF-8), each empty when equal to `name`.
    std::string keyName;
    std::string displayName;
    Role role = Role::entry;
    FolderEntry::FileType fileType = FolderEntry::FileType::regular;
    bool isDirectory = false;
    std::int64_t size = 0;  // 0 for folders
    std::optional<std::chrono::system_clock::time_point> modificationDate;
    // Which item it was on disk; 0 for a hidden item, which is never read.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    // As FolderEntry's: what an item of type `other` is, and the device it stands for.
    std::uint32_t nodeType = 0;
    std::uint64_t nodeDevice = 0;

    const std::string& key() const { return keyName.empty() ? name : keyName; }
    const std::string& display() const { return displayName.empty() ? name : displayName; }
  };

  std::filesystem::path root;
  // The folder listed, open.
  std::shared_ptr<const ListedFolder> folder;
  // Every item met; a folder comes before the items it holds.
  std::vector<Item> items;
  // Folders (indices in `items`) whose items could not be listed, in the order found.
  std::vector<std::size_t> unreadableFolders;
  // Entries (indices in `items`) keyed by their own bytes, in the order found.
  std::vector<std::size_t> collidingNames;
  // Items (indices in `items`) left out for being hidden, in the order found.
  std::vector<std::size_t> hiddenItems;
  std::set<std::string> ignoredNamesFound;

  // The relative path of an item in each of the spellings FolderTree keeps: its key, as shown,
  // and its bytes on disk. Linear in the item's depth.
  std::string keyPath(std::size_t index) const;
  std::string displayPath(std::size_t index) const;
  std::string diskPath(std::size_t index) const;

  // The listing as a FolderTree (paths kept per entry).
  FolderTree tree() const;
};

class FolderReader {
 public:
  // The folder's listing, each item stored by its name under its parent. Reads the same options
  // and fails in the same ways as read().
  FolderListing list(const std::filesystem::path& url, const ComparisonOptions& options) const;

  // Reads `ignoredNames` and `includeHiddenFiles` of the options. Throws DrevalonError
  // ("Cannot enumerate <name>") when the folder itself cannot be listed,
  // std::filesystem::filesystem_error naming the item when an item's attributes cannot be read,
  // and CancellationError (checked once per item). Nothing is returned on failure.
  // The listing of list() as a FolderTree.
  FolderTree read(const std::filesystem::path& url, const ComparisonOptions& options) const;
};

}  // namespace drevalon
